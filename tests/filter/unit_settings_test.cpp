// Settings of the filter object: defaults, the rate fraction, the state rules and refusals.
#include <gtest/gtest.h>

#include "FilterObject.h"
#include "FilterTestTypes.h"

using namespace kvtest;

// Checks the settings of the filter object through its setters and getters, and also looks at
// fields that the interfaces do not show. Setting a frame duration stores a value and derives a
// rate fraction from it, so the tests look at both. Whether a setter is accepted depends on the
// filter state and, for rate and mode, on the timelineStarted flag, which the tests set by hand
// instead of streaming pictures. After a refusal the old values are read back to show that nothing
// changed.
TEST(Settings, NewObjectStartsFromTheDefaults) {
    // What the interfaces report is checked through the module; these fields are not visible there.
    FilterObject f;
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rateNumerator, 25000);
    EXPECT_EQ(f->rateDenominator, 1000);
    EXPECT_FALSE(f->conversionEnabled);
    EXPECT_EQ(f->field.fieldOrder, -1);
    EXPECT_FALSE(f->timeline.timelineStarted);
    EXPECT_EQ(f->held.heldSample, nullptr);
    EXPECT_EQ(f->copyFrame.load(), nullptr);
}

TEST(Settings, DurationGivesStoredValueAndRateFraction) {
    // Durations are in units of 100 ns and the rate is num/den. Ordinary values use 10^10 /
    // duration over 1000, rounded down: 416667 gives 23999.98, hence 23999. Values matching a
    // 1001-based rate get that exact fraction, so 333666 and 333667 both become 30000/1001. Zero
    // and negative input fall back to 333667.
    struct Case {
        REFERENCE_TIME in;
        REFERENCE_TIME stored;
        LONG num, den;
    } cases[] = {
        {400000, 400000, 25000, 1000},
        {416667, 416667, 23999, 1000},
        {166667, 166667, 59999, 1000},
        {166833, 166833, 60000, 1001},
        {417083, 417083, 24000, 1001},
        {333666, 333666, 30000, 1001},
        {333667, 333667, 30000, 1001},
        {667333, 667333, 15000, 1001},
        {0, 333667, 30000, 1001},
        {-5, 333667, 30000, 1001},
        // Targets the fraction cannot carry are brought into its range.
        {1, 5, 2000000000, 1000},
        {4, 5, 2000000000, 1000},
        {5, 5, 2000000000, 1000},
        {10000000000LL, 10000000000LL, 1, 1000},
        {10000000001LL, 10000000000LL, 1, 1000},
        {INT64_MAX, 10000000000LL, 1, 1000},
    };
    // At the short end 10^10 / 5 = 2000000000 still fits a LONG, while 10^10 / 4 does not, so 1
    // and 4 become 5. At the long end 10^10 gives a numerator of 1 and anything longer would round
    // to 0, so it is cut back to 10^10.
    for (const Case& c : cases) {
        FilterObject f;
        ASSERT_EQ(f->SetAvgTimePerFrame(c.in), S_OK) << c.in;
        REFERENCE_TIME d = 0;
        ASSERT_EQ(f->GetAvgTimePerFrame(&d), S_OK);
        EXPECT_EQ(d, c.stored) << c.in;
        EXPECT_EQ(f->rateNumerator, c.num) << c.in;
        EXPECT_EQ(f->rateDenominator, c.den) << c.in;
    }
}

TEST(Settings, GettersRefuseNullPointers) {
    FilterObject f;
    EXPECT_EQ(f->GetAvgTimePerFrame(nullptr), E_POINTER);
    EXPECT_EQ(f->GetConversionMode(nullptr), E_POINTER);
    EXPECT_EQ(f->GetConversionFlags(nullptr), E_POINTER);
    EXPECT_EQ(f->GetAutoConfig(nullptr), E_POINTER);
    EXPECT_EQ(f->GetPages(nullptr), E_POINTER);
}

TEST(Settings, ModesAndInvalidMode) {
    FilterObject f;
    DWORD mode = 0;
    // Ends on 1, which is not the default, so the check after the refused modes can tell a kept
    // value from a reset one.
    const DWORD sequence[] = {2, 0, 1, 2, 1};
    for (DWORD m : sequence) {
        ASSERT_EQ(f->SetConversionMode(m), S_OK);
        ASSERT_EQ(f->GetConversionMode(&mode), S_OK);
        EXPECT_EQ(mode, m);
    }
    // 3 is the first value past the valid modes 0 to 2.
    EXPECT_EQ(f->SetConversionMode(3), E_INVALIDARG);
    EXPECT_EQ(f->SetConversionMode(0xFFFFFFFFu), E_INVALIDARG);
    ASSERT_EQ(f->GetConversionMode(&mode), S_OK);
    EXPECT_EQ(mode, 1u);
}

TEST(Settings, PlainStoresInEveryState) {
    FilterObject f;
    const FILTER_STATE states[] = {State_Stopped, State_Paused, State_Running};
    // One filter walks through the three states in turn, so each transition starts from the state
    // before it.
    for (FILTER_STATE st : states) {
        if (st == State_Paused) {
            ASSERT_EQ(f->Pause(), S_OK);
        }
        if (st == State_Running) {
            ASSERT_EQ(f->Run(0), S_OK);
        }
        // Set by hand to create the condition under which rate and mode would be refused; these
        // two settings must still be accepted.
        f->timeline.timelineStarted = true;
        // Any non-zero value is normalised: 5 goes in and TRUE comes out.
        EXPECT_EQ(f->SetAutoConfig(5), S_OK);
        BOOL on = FALSE;
        EXPECT_EQ(f->GetAutoConfig(&on), S_OK);
        EXPECT_EQ(on, TRUE);
        EXPECT_EQ(f->SetAutoConfig(FALSE), S_OK);
        EXPECT_EQ(f->GetAutoConfig(&on), S_OK);
        EXPECT_EQ(on, FALSE);
        // Unlike the automatic-configuration switch, this value is kept as given, negative numbers
        // included.
        EXPECT_EQ(f->SetSplitScreen(7), S_OK);
        EXPECT_EQ(f->GetSplitScreen(), 7);
        EXPECT_EQ(f->SetSplitScreen(-3), S_OK);
        EXPECT_EQ(f->GetSplitScreen(), -3);
    }
}

// The state rules: rate and mode are refused once a started stream has taken its first picture,
// the option bits whenever the filter is not stopped; a refusal changes nothing.
TEST(Settings, StateGatingMatrix) {
    enum Setter { kRate, kMode, kFlags };
    struct Case {
        FILTER_STATE state;
        bool started;
        Setter setter;
        HRESULT expected;
    };
    // Built from three states, two started flags and three setters, which makes 18 cases.
    std::vector<Case> cases;
    for (FILTER_STATE st : {State_Stopped, State_Paused, State_Running}) {
        for (bool started : {false, true}) {
            // Shared by rate and mode: both conditions are needed for a refusal, so a paused
            // filter without a first picture still accepts them. The option bits ignore the
            // started flag.
            const bool refusedRate = st != State_Stopped && started;
            cases.push_back({st, started, kRate, refusedRate ? VFW_E_WRONG_STATE : S_OK});
            cases.push_back({st, started, kMode, refusedRate ? VFW_E_WRONG_STATE : S_OK});
            cases.push_back({st, started, kFlags, st != State_Stopped ? VFW_E_WRONG_STATE : S_OK});
        }
    }
    for (const Case& c : cases) {
        // A new filter for each case, so the values read back are either the defaults or what this
        // one setter wrote.
        FilterObject f;
        if (c.state == State_Paused) {
            ASSERT_EQ(f->Pause(), S_OK);
        }
        if (c.state == State_Running) {
            ASSERT_EQ(f->Run(0), S_OK);
        }
        f->timeline.timelineStarted = c.started;
        // A start value that no case expects, so a setter that was not called cannot pass as a
        // success.
        HRESULT hr = E_UNEXPECTED;
        switch (c.setter) {
        case kRate:
            hr = f->SetAvgTimePerFrame(333667);
            break;
        case kMode:
            hr = f->SetConversionMode(1);
            break;
        case kFlags:
            hr = f->SetConversionFlags(0x5);
            break;
        }
        EXPECT_EQ(hr, c.expected) << "state " << c.state << " started " << c.started << " setter " << c.setter;
        REFERENCE_TIME d = 0;
        DWORD mode = 0, flags = 0;
        f->GetAvgTimePerFrame(&d);
        f->GetConversionMode(&mode);
        f->GetConversionFlags(&flags);
        // Each line below expects the new value only for the setter under test and only if it
        // succeeded; otherwise the default has to remain. This catches a refused call that stored
        // something, and a setter that touches a neighbouring setting.
        const bool applied = hr == S_OK;
        EXPECT_EQ(d, c.setter == kRate && applied ? 333667 : 400000);
        EXPECT_EQ(f->rateNumerator, c.setter == kRate && applied ? 30000 : 25000);
        EXPECT_EQ(mode, c.setter == kMode && applied ? 1u : 0u);
        EXPECT_EQ(flags, c.setter == kFlags && applied ? 0x5u : 0u);
        f->timeline.timelineStarted = false;
    }
}

TEST(Settings, InvalidModeWhileStartedIsAStateError) {
    FilterObject f;
    ASSERT_EQ(f->Run(0), S_OK);
    f->timeline.timelineStarted = true;
    // Mode 7 would be invalid in any state, yet the state error wins: the state is tested before
    // the argument.
    EXPECT_EQ(f->SetConversionMode(7), VFW_E_WRONG_STATE);
    f->timeline.timelineStarted = false;
}

TEST(Settings, HigherOptionBitsAreKept) {
    FilterObject f;
    ASSERT_EQ(f->SetConversionFlags(0xFFFF00F3u), S_OK);
    DWORD flags = 0;
    ASSERT_EQ(f->GetConversionFlags(&flags), S_OK);
    // The setter neither masks nor rejects bits; the whole DWORD comes back unchanged.
    EXPECT_EQ(flags, 0xFFFF00F3u);
}

TEST(Settings, AutomaticConfigurationAppliesOnlyServableDurations) {
    FilterObject f;
    // Unlike SetAvgTimePerFrame, which moves 4 up to 5, automatic configuration refuses durations
    // outside 5 to 10^10 and leaves mode and duration as they were.
    EXPECT_FALSE(f->ApplyAutoConfiguration(4));
    EXPECT_FALSE(f->ApplyAutoConfiguration(10000000001LL));
    DWORD mode = 9;
    f->GetConversionMode(&mode);
    EXPECT_EQ(mode, 0u);
    REFERENCE_TIME d = 0;
    f->GetAvgTimePerFrame(&d);
    EXPECT_EQ(d, 400000);

    // An accepted duration switches the mode to 1 and sets the rate in the same call; 417083 is
    // one of the 1001-based values and gives 24000/1001.
    EXPECT_TRUE(f->ApplyAutoConfiguration(417083));
    f->GetConversionMode(&mode);
    EXPECT_EQ(mode, 1u);
    f->GetAvgTimePerFrame(&d);
    EXPECT_EQ(d, 417083);
    EXPECT_EQ(f->rateNumerator, 24000);
    EXPECT_EQ(f->rateDenominator, 1001);
}

TEST(PropertyPages, OneClassId) {
    FilterObject f;
    CAUUID pages{};
    ASSERT_EQ(f->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    ASSERT_NE(pages.pElems, nullptr);
    EXPECT_EQ(pages.pElems[0], CLSID_KvFrameRateProp);
    // The array belongs to the caller, who has to free it with CoTaskMemFree.
    CoTaskMemFree(pages.pElems);
}

TEST(PropertyPages, FailedAllocationGivesNoCountAndNoArray) {
    FilterObject f;
    // Starts with a false count and a junk pointer, so the test passes only if the failing call
    // clears both. A caller that frees or walks the array after an error then finds it empty.
    CAUUID pages{7, reinterpret_cast<GUID*>(&pages)};
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(f->GetPages(&pages), E_OUTOFMEMORY);
    }
    EXPECT_EQ(pages.cElems, 0u);
    EXPECT_EQ(pages.pElems, nullptr);
}

TEST(Setup, RegisterOnTheObjectDoesNothing) {
    FilterObject f;
    IAMovieSetup* setup = nullptr;
    ASSERT_EQ(f->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    // S_FALSE says that nothing was done, which is neither an error nor a registration.
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
    EXPECT_EQ(f->GetSetupData(), nullptr);
    setup->Release();
}
