// The filter's property page: dirty state, Apply and what the filter accepts or refuses of it.
#include <gtest/gtest.h>

#include "PageFrame.h"
#include "StreamRig.h"

namespace kvtest {
namespace {

// Reads the filter's state back through the three interfaces the rig holds. The result's fields
// run duration, mode, flags, auto config, split screen, so {416667, 0, 0, TRUE, 1} is the Cinema
// duration, mode 0, no options and the last two switched on.
FilterSettings RigSettings(const StreamRig& rig) {
    return ReadSettings(rig.conversion.get(), rig.autoConfig.get(), rig.split.get());
}

StreamSettings RigStart(DWORD mode, DWORD flags) {
    StreamSettings s;
    s.mode = mode;
    s.flags = flags;
    return s;
}

// A filter between the graph's source and sink, running, with a page for it.
struct RigPage {
    RigPage(const CMediaType& type, DWORD mode, DWORD flags) : rig(type, RigStart(mode, flags)) {}
    // Connects the page and shows it.
    bool Open() { return rig.ok && frame.Connect(rig.filter.get()) == S_OK && frame.Show() == S_OK; }

    // Declared before the frame and so destroyed after it: the page lets go of the filter while
    // the rig still exists.
    StreamRig rig;
    PageFrame frame;
};

class PageApply : public ShownPageTest {};
// Needs a name of its own because googletest does not let one suite mix TEST and TEST_F, and
// PageApplyValues is used with TEST.
class PageApplyValuesShown : public ShownPageTest {};

TEST_F(PageApply, EveryUserActionMarksThePageDirty) {
    const struct {
        const char* what;
        void (*act)(PageFrame&);
    } actions[] = {
        {"rate button", [](PageFrame& f) { f.Click(IDC_NTSC); }},
        {"the checked rate button again", [](PageFrame& f) { f.Click(IDC_PAL); }},
        {"check box", [](PageFrame& f) { f.Click(IDC_HIGHSPEED); }},
        {"method", [](PageFrame& f) { f.Select(1); }},
        {"custom duration typed",
         [](PageFrame& f) {
             // Choosing Custom dirties the page by itself, so that is applied first and only the
             // typing can account for the final dirty state. A failed ASSERT here leaves just the
             // lambda; the checks after the call still run.
             f.Click(IDC_CUSTOM);
             ASSERT_EQ(f.page->Apply(), S_OK);
             ASSERT_FALSE(f.Dirty());
             f.Type(L"1");
         }},
    };
    for (const auto& a : actions) {
        ASSERT_EQ(frame.page->Apply(), S_OK) << a.what;
        ASSERT_FALSE(frame.Dirty()) << a.what;
        // The count is compared with its value before the action, and greater is enough: one
        // action may report more than once.
        const int reports = frame.site.dirtyReports;
        a.act(frame);
        EXPECT_TRUE(frame.Dirty()) << a.what;
        EXPECT_GT(frame.site.dirtyReports, reports) << a.what;
    }
}

TEST_F(PageApply, ChoicesReachTheFilter) {
    struct Case {
        const char* what;
        void (*act)(PageFrame&);
        FilterSettings expected;
    };
    // Durations are in 100 ns units, rounded to the nearest: 10000000 / 24 = 416666.67 gives
    // 416667, and 10000000 * 1001 / 30000 = 333666.67 gives 333667. Each row lists the complete
    // settings, so a choice that disturbs another setting fails too.
    const Case cases[] = {
        {"Cinema", [](PageFrame& f) { f.Click(IDC_CINEMA); }, {416667, 0, 0, FALSE, 0}},
        {"NTSC and Standard",
         [](PageFrame& f) {
             f.Click(IDC_NTSC);
             f.Select(1);
         },
         {333667, 1, 0, FALSE, 0}},
        {"Computer Monitor and Interpolate",
         [](PageFrame& f) {
             f.Click(IDC_MONITOR);
             f.Select(2);
         },
         {166667, 2, 0, FALSE, 0}},
        {"custom duration",
         [](PageFrame& f) {
             f.Click(IDC_CUSTOM);
             f.Type(L"500000");
         },
         {500000, 0, 0, FALSE, 0}},
        {"custom duration emptied",
         [](PageFrame& f) {
             f.Click(IDC_CUSTOM);
             // Text without a usable duration falls back to 333667, the NTSC duration, not to 0
             // and not to the 400000 the filter had.
             f.Type(L"");
         },
         {333667, 0, 0, FALSE, 0}},
        {"custom duration beyond 32 bits",
         [](PageFrame& f) {
             f.Click(IDC_CUSTOM);
             // 4294967296 is 2^32, one more than 32 bits hold. It takes the same fallback instead
             // of wrapping to 0.
             f.Type(L"4294967296");
         },
         {333667, 0, 0, FALSE, 0}},
        {"custom duration largest",
         [](PageFrame& f) {
             f.Click(IDC_CUSTOM);
             // 2^32 - 1 is still accepted and has to stay unsigned on its way to the filter; as a
             // signed 32-bit number it would be -1.
             f.Type(L"4294967295");
         },
         {4294967295, 0, 0, FALSE, 0}},
        {"custom duration pasted text",
         [](PageFrame& f) {
             f.Click(IDC_CUSTOM);
             // The edit's ES_NUMBER style holds back typed letters but not pasted ones, so the
             // page has to cope with them. The leading 25 is not taken as a number.
             ASSERT_TRUE(kv::ui::TypeText(f.dlg, IDC_CUSTOMRATE, L"25fps", true));
         },
         {333667, 0, 0, FALSE, 0}},
        {"options",
         [](PageFrame& f) {
             f.Click(IDC_ALIGNTIMELINE);
             f.Click(IDC_REALTIME);
         },
         {400000, 0, 0x9, FALSE, 0}},
        {"the other options",
         [](PageFrame& f) {
             f.Click(IDC_HIGHSPEED);
             f.Click(IDC_REFRESHRATE);
         },
         {400000, 0, 0x6, FALSE, 0}},
        {"adaptive conversion with interpolate",
         [](PageFrame& f) {
             f.Select(2);
             f.Click(IDC_ADAPTIVE);
         },
         {400000, 2, KVFR_FLAG_ADAPTIVE, FALSE, 0}},
        {"adaptive and highspeed together",
         [](PageFrame& f) {
             f.Click(IDC_ADAPTIVE);
             f.Click(IDC_HIGHSPEED);
         },
         {400000, 0, KVFR_FLAG_ADAPTIVE | KVFR_FLAG_HIGHSPEED, FALSE, 0}},
        {"auto config and split screen",
         [](PageFrame& f) {
             // Neither box is an option bit: the flags stay 0 and the two values arrive in fields
             // of their own.
             f.Click(IDC_AUTOCONFIG);
             f.Click(IDC_SPLITSCREEN);
         },
         {400000, 0, 0, TRUE, 1}},
    };
    for (const Case& c : cases) {
        ModuleFilter target;
        ASSERT_TRUE(target.Ok());
        PageFrame page;
        ASSERT_EQ(page.Connect(target.unknown.get()), S_OK);
        ASSERT_EQ(page.Show(), S_OK);
        c.act(page);
        // Guards the checks below: Apply on a clean page returns S_OK as well, but writes nothing.
        ASSERT_TRUE(page.Dirty()) << c.what;
        EXPECT_EQ(page.page->Apply(), S_OK) << c.what;
        EXPECT_FALSE(page.Dirty()) << c.what;
        EXPECT_EQ(target.Settings(), c.expected) << c.what;
    }
}

TEST(PageApplyValues, SplitScreenIsWrittenAsOneAndHigherOptionBitsAreDropped) {
    ModuleFilter filter;
    ASSERT_TRUE(filter.Ok());
    // 7 shows as a ticked box and comes back as 1. The flags 0x21 are 0x1 plus 0x20; Apply writes
    // only what the boxes stand for, so 0x1 stays and 0x20 goes.
    filter.split->SetSplitScreen(7);
    ASSERT_EQ(filter.conversion->SetConversionFlags(0x21), S_OK);  // 0x20: no box of the page
    PageFrame frame;
    ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
    ASSERT_EQ(frame.Show(), S_OK);
    EXPECT_TRUE(frame.Checked(IDC_SPLITSCREEN));
    frame.Click(IDC_AUTOCONFIG);
    frame.Click(IDC_AUTOCONFIG);  // back as it was: the page is dirty all the same
    ASSERT_EQ(frame.page->Apply(), S_OK);
    EXPECT_EQ(filter.Settings(), FilterSettings({400000, 0, 0x1, FALSE, 1}));
}

TEST_F(PageApplyValuesShown, ApplyAfterHidingWritesWhatThePageLastShowed) {
    frame.Click(IDC_NTSC);
    frame.Select(1);
    frame.Click(IDC_HIGHSPEED);
    frame.Click(IDC_SPLITSCREEN);
    // A frame may hide its pages before applying them.
    ASSERT_EQ(frame.Hide(), S_OK);
    ASSERT_TRUE(frame.Dirty());
    ASSERT_EQ(frame.page->Apply(), S_OK);
    EXPECT_EQ(filter.Settings(), FilterSettings({333667, 1, KVFR_FLAG_HIGHSPEED, FALSE, 1}));
}

TEST_F(PageApplyValuesShown, CleanPageAppliesNothing) {
    // 166833 is neither the 400000 the page shows nor one of its preset rates, so finding it
    // afterwards proves that Apply wrote no duration.
    ASSERT_EQ(filter.conversion->SetAvgTimePerFrame(166833), S_OK);  // changed behind the page's back
    EXPECT_EQ(frame.page->Apply(), S_OK);
    EXPECT_EQ(filter.Settings().duration, 166833);
}

TEST(PageFilterRefusals, InterpolateForYuy2InputFailsAndKeepsThePageDirty) {
    RigPage p(Yuy2(64, 48), KVFR_MODE_NONE, 0);
    StreamRig& rig = p.rig;
    PageFrame& frame = p.frame;
    ASSERT_TRUE(rig.ok);
    // Stopped, so that the refusal comes from the input's layout: a running conversion answers
    // VFW_E_WRONG_STATE, not E_FAIL.
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    ASSERT_TRUE(p.Open());
    frame.Select(2);
    frame.Click(IDC_CINEMA);
    frame.Click(IDC_ALIGNTIMELINE);
    frame.Click(IDC_AUTOCONFIG);
    frame.Click(IDC_SPLITSCREEN);
    EXPECT_EQ(frame.page->Apply(), E_FAIL);
    EXPECT_TRUE(frame.Dirty());

    // Everything written before the mode stays written.
    EXPECT_EQ(RigSettings(rig), FilterSettings({416667, 0, KVFR_FLAG_ALIGN_TIMELINE, TRUE, 1}));

    // Standard is accepted: the same page applies and turns clean.
    frame.Select(1);
    EXPECT_EQ(frame.page->Apply(), S_OK);
    EXPECT_FALSE(frame.Dirty());
    EXPECT_EQ(RigSettings(rig).mode, 1u);
}

TEST(PageFilterRefusals, RunningConversionTakesOnlyTheFreeSettings) {
    RigPage p(Yv12(64, 48), KVFR_MODE_STANDARD, KVFR_FLAG_HIGHSPEED);
    StreamRig& rig = p.rig;
    PageFrame& frame = p.frame;
    ASSERT_TRUE(rig.ok);
    // One picture gets the conversion under way. Paused before the first picture, the filter would
    // still take a new rate.
    ASSERT_EQ(rig.Push(16, 0, 400000), S_OK);
    ASSERT_TRUE(p.Open());
    frame.Select(0);
    frame.Click(IDC_NTSC);
    frame.Click(IDC_REALTIME);
    frame.Click(IDC_AUTOCONFIG);
    frame.Click(IDC_SPLITSCREEN);
    EXPECT_EQ(frame.page->Apply(), VFW_E_WRONG_STATE);
    EXPECT_TRUE(frame.Dirty());

    // Rate, mode and the Realtime option keep their starting values, while auto config and split
    // screen get through although Apply as a whole fails.
    EXPECT_EQ(RigSettings(rig), FilterSettings({400000, 1, KVFR_FLAG_HIGHSPEED, TRUE, 1}));
}

TEST(PageFilterRefusals, RefusedOptionChangeIsReportedButUnchangedOptionsAreNot) {
    RigPage p(Yv12(64, 48), KVFR_MODE_STANDARD, KVFR_FLAG_HIGHSPEED);
    StreamRig& rig = p.rig;
    PageFrame& frame = p.frame;
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    ASSERT_EQ(rig.graph.Pause(), S_OK);  // paused, no picture yet: rate and mode may change, options not
    ASSERT_TRUE(p.Open());
    frame.Click(IDC_CINEMA);
    EXPECT_EQ(frame.page->Apply(), S_OK);  // options as the filter has them: nothing refused
    EXPECT_FALSE(frame.Dirty());
    EXPECT_EQ(RigSettings(rig).duration, 416667);

    frame.Click(IDC_REFRESHRATE);
    EXPECT_EQ(frame.page->Apply(), VFW_E_WRONG_STATE);
    EXPECT_TRUE(frame.Dirty());
    EXPECT_EQ(RigSettings(rig).flags, static_cast<DWORD>(KVFR_FLAG_HIGHSPEED));
}

TEST(PageFilterRefusals, FailedReconnectionAfterARateChangeIsReported) {
    RigPage p(Yv12(64, 48), KVFR_MODE_STANDARD, 0);
    StreamRig& rig = p.rig;
    PageFrame& frame = p.frame;
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    // The downstream filter now takes nothing, so the stopped output cannot connect again.
    rig.sink->SetAcceptPredicate([](const CMediaType&) { return false; });
    ASSERT_TRUE(p.Open());
    frame.Click(IDC_NTSC);
    // Changing the rate makes the stopped filter connect its output anew, and that failure has to
    // come back through Apply. Only failure is checked, not a particular code.
    const HRESULT hr = frame.page->Apply();
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_TRUE(frame.Dirty());
}

TEST(PageConnection, ObjectWithoutTheSettingsInterfacesIsRefused) {
    PageFrame frame;
    ASSERT_EQ(frame.created, S_OK);
    // Serves as a COM object that lacks the settings interfaces and counts its references, so the
    // last check can show that the refused Connect kept none.
    FrameSite notAFilter;
    EXPECT_EQ(frame.Connect(&notAFilter), E_NOINTERFACE);
    EXPECT_EQ(frame.page->Apply(), E_UNEXPECTED);
    EXPECT_EQ(frame.Disconnect(), E_UNEXPECTED);
    EXPECT_EQ(frame.Disconnect(), E_UNEXPECTED);
    EXPECT_EQ(notAFilter.refs, 0);
}

TEST(PageConnection, LeavesNoReferenceOnTheFilter) {
    ModuleFilter filter;
    ASSERT_TRUE(filter.Ok());
    const ULONG before = filter.RefCount();
    {
        PageFrame frame;
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        // A connected page holds three references, as many as there are settings interfaces.
        EXPECT_EQ(filter.RefCount(), before + 3);
        ASSERT_EQ(frame.Disconnect(), S_OK);
        EXPECT_EQ(filter.RefCount(), before);
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        // A frame that connects again without disconnecting first.
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        // The second Connect has to drop what the first one took; before + 6 here would be a leak.
        EXPECT_EQ(filter.RefCount(), before + 3);
        ASSERT_EQ(frame.Show(), S_OK);
    }
    EXPECT_EQ(filter.RefCount(), before);

    // Released while still connected and shown.
    {
        PageFrame frame;
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        ASSERT_EQ(frame.Show(), S_OK);
        // Hide and Disconnect are left out on purpose of the case: the last release alone must
        // destroy the dialog and drop the filter. The frame's dialog handle is cleared first
        // because it dies with the page.
        frame.page->SetPageSite(nullptr);
        frame.dlg = nullptr;
        frame.page.reset();
        EXPECT_EQ(GetWindow(frame.window, GW_CHILD), nullptr);
    }
    EXPECT_EQ(filter.RefCount(), before);
}

TEST(PageConnection, EveryObjectIsGoneAfterTheFrameCloses) {
    {
        ModuleFilter filter;
        ASSERT_TRUE(filter.Ok());
        PageFrame frame;
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        ASSERT_EQ(frame.Show(), S_OK);
        frame.Click(IDC_CUSTOM);
        ASSERT_EQ(frame.page->Apply(), S_OK);
        // Closed by hand rather than by the destructor, because the site's count can only be read
        // while the frame exists.
        frame.Close();
        EXPECT_EQ(frame.site.refs, 0);
    }
    // Asked outside the block, once filter and frame are destroyed: S_OK means that the module has
    // no live object left.
    EXPECT_EQ(FilterModule::Get().canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace kvtest
