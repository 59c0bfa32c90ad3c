// The COM server linked in directly: registration data and allocation failures at every step of
// creating the filter.
#include <gtest/gtest.h>

#include "FilterObject.h"
#include "FilterTestTypes.h"

using namespace kvtest;

// Exercises the COM entry points in-process: registration is written to a process-wide store and
// read back, and objects are made through the class factory that DllGetClassObject returns. The
// registration tests share that store, so each one clears it before it starts. The factory tests
// compare the live-object count, and in one case the task-memory blocks too, with a baseline taken
// once the factory exists, so a lost reference shows up as a difference. The last test looks at
// the module handle and the thread notifications.
TEST(Registration, RoundTripThroughTheStore) {
    kv::com::RegistrationStore& store = kv::com::ProcessRegistrationStore();
    store.Clear();
    ASSERT_EQ(DllRegisterServer(), S_OK);

    auto filterServer = store.FindServer(CLSID_KvFrameRate);
    ASSERT_TRUE(filterServer.has_value());
    EXPECT_EQ(filterServer->name, L"Kova Framerate Converter");
    EXPECT_EQ(filterServer->threadingModel, L"Both");
    EXPECT_FALSE(filterServer->modulePath.empty());
    auto pageServer = store.FindServer(CLSID_KvFrameRateProp);
    ASSERT_TRUE(pageServer.has_value());
    EXPECT_EQ(pageServer->name, L"Kova Framerate Conversion Properties");
    EXPECT_EQ(pageServer->threadingModel, L"Both");
    // The property page is registered as a server but must not be listed as a filter.
    EXPECT_FALSE(store.HasFilter(CLSID_KvFrameRateProp));

    auto filter = store.FindFilter(CLSID_KvFrameRate);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->name, L"Kova Framerate Converter");
    EXPECT_EQ(filter->merit, 0x200000u);
    ASSERT_EQ(filter->pins.size(), 2u);
    const wchar_t* names[] = {L"Input", L"Output"};
    // Pin 0 is the input and pin 1 the output, so the output flag is TRUE only for i == 1; the
    // other flags are FALSE for both.
    for (int i = 0; i < 2; ++i) {
        const kv::com::PinEntry& pin = filter->pins[static_cast<size_t>(i)];
        EXPECT_EQ(pin.name, names[i]);
        EXPECT_EQ(pin.rendered, FALSE);
        EXPECT_EQ(pin.output, i == 1 ? TRUE : FALSE);
        EXPECT_EQ(pin.zero, FALSE);
        EXPECT_EQ(pin.many, FALSE);
        EXPECT_EQ(pin.connectsToFilter, GUID_NULL);
        EXPECT_EQ(pin.connectsToPin, L"");
        ASSERT_EQ(pin.mediaTypes.size(), 1u);
        EXPECT_EQ(pin.mediaTypes[0].major, GUID_NULL);
        EXPECT_EQ(pin.mediaTypes[0].minor, GUID_NULL);
    }

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(store.HasServer(CLSID_KvFrameRate));
    EXPECT_FALSE(store.HasServer(CLSID_KvFrameRateProp));
    EXPECT_FALSE(store.HasFilter(CLSID_KvFrameRate));
    // Unregistering again with nothing left in the store still succeeds, so the call can be
    // repeated.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(Registration, ObjectRegisterLeavesTheStoreAlone) {
    kv::com::RegistrationStore& store = kv::com::ProcessRegistrationStore();
    store.Clear();
    FilterObject f;
    IAMovieSetup* setup = nullptr;
    ASSERT_EQ(f->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    EXPECT_EQ(setup->Register(), S_FALSE);
    // This drops the reference the query added; it has to go before f leaves scope.
    setup->Release();
    EXPECT_TRUE(store.Servers().empty());
    EXPECT_TRUE(store.Filters().empty());
}

// Every allocation on the way to a new filter object fails once; each failure gives
// E_OUTOFMEMORY with no object and nothing left behind, and the first run without a failure
// gives a working filter.
TEST(Factory, EveryAllocationFailureIsReported) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_KvFrameRate, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Both baselines are read after the factory was obtained, so whatever it holds is already
    // included.
    const LONG baseline = CBaseObject::ObjectsActive();
    const int64_t blocks = kv::com::TaskMemBlocksOutstanding();
    bool completed = false;
    // Run n makes the n-th allocation fail. If creation needed 5 allocations, runs 1 to 5 would
    // fail and run 6 would complete and end the loop; 200 only bounds the search.
    for (uint32_t n = 1; n < 200 && !completed; ++n) {
        IBaseFilter* filter = nullptr;
        HRESULT hr;
        bool failed;
        {
            // The guard lives just for this block: the trigger flag is read while it is still in
            // force, and the checks below allocate normally.
            kv::com::ScopedAllocationFailure fail(n);
            hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
            failed = kv::com::AllocationFailureTriggered();
        }
        if (failed) {
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
            EXPECT_EQ(filter, nullptr);
            if (filter != nullptr) filter->Release();
        } else {
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(filter, nullptr);
            IPin* pin = nullptr;
            EXPECT_EQ(filter->FindPin(L"In", &pin), S_OK);
            if (pin != nullptr) pin->Release();
            EXPECT_EQ(filter->FindPin(L"Out", &pin), S_OK);
            if (pin != nullptr) pin->Release();
            // The filter must be gone before the counts below are compared, as those checks run
            // after failed and successful runs alike.
            filter->Release();
            completed = true;
        }
        EXPECT_EQ(CBaseObject::ObjectsActive(), baseline) << "allocation " << n;
        EXPECT_EQ(kv::com::TaskMemBlocksOutstanding(), blocks) << "allocation " << n;
    }
    // Without this check, a loop that failed on each run up to 199 would pass unnoticed.
    EXPECT_TRUE(completed);
    factory->Release();
}

TEST(Factory, PropertyPageObjectIsCreatedAndReleased) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_KvFrameRateProp, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    const LONG baseline = CBaseObject::ObjectsActive();
    IUnknown* page = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&page)), S_OK);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(CBaseObject::ObjectsActive(), baseline + 1);
    // A result of 0 shows that the factory handed out the sole reference, so this call destroys
    // the page.
    EXPECT_EQ(page->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), baseline);
    factory->Release();
}

extern "C" BOOL DllMain(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

TEST(Module, AttachedOnLoad) {
    // The module's load stands in for the loader's attach notification.
    EXPECT_NE(g_hInst, nullptr);
    // Thread notifications must also answer TRUE, with the module handle already set from the
    // load.
    EXPECT_EQ(DllMain(g_hInst, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(DllMain(g_hInst, DLL_THREAD_DETACH, nullptr), TRUE);
}
