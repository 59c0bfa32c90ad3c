// The filter as a host sees it: the module's entry points, object identity, aggregation and
// reference counts.
#include <atomic>

#include <gtest/gtest.h>

#include "FilterModule.h"

using namespace kvtest;

namespace {

// The tests share one loaded module through this accessor, so its object and lock counts carry
// over from test to test. A reference left behind by one test makes a later canUnloadNow check
// fail.
FilterModule& Module() { return FilterModule::Get(); }

// An outer object that aggregates the filter and counts the references it is given.
class Outer : public IUnknown {
public:
    // Answers IUnknown itself, because the identity of an aggregate is its outer object. Other
    // interfaces come from the inner object's non-delegating unknown; asking its delegating one
    // would lead straight back here and recurse.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Everything else is the inner object's.
        return inner != nullptr ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // Both return the new count and Release never deletes: the tests keep an Outer on the stack
    // and compare the count with its starting value.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }

    // The starting 1 stands for the test's own reference, so a count of 1 later means that
    // whatever the filter handed out has come back.
    std::atomic<LONG> refs{1};
    // It holds a reference on the inner object itself, which is not part of refs. It has to be
    // released directly, and that release is what destroys the filter.
    IUnknown* inner = nullptr;  // the inner object's non-delegating unknown
};

}  // namespace

TEST(Module, ExportsOnlyTheEntryPoints) {
    // The loader's message is streamed only if the assertion fails, which tells a missing
    // dependency from a wrong path.
    ASSERT_TRUE(Module().Loaded()) << dlerror();
    EXPECT_NE(Module().canUnloadNow, nullptr);
    EXPECT_NE(Module().registerServer, nullptr);
    EXPECT_NE(Module().unregisterServer, nullptr);
    // The module's own platform layer is private to it.
    EXPECT_EQ(Module().Symbol("CoTaskMemAlloc"), nullptr);
    // g_Templates is the class table that the DirectShow base classes expect a module to define. A
    // lookup by name must fail, so that nothing outside can bind to it.
    EXPECT_EQ(Module().Symbol("g_Templates"), nullptr);
}

TEST(Module, ClassObjectRefusals) {
    ASSERT_TRUE(Module().Loaded());
    // Starts as its own address, a value that is not null, so the null check after the first
    // refusal proves that the call cleared the pointer.
    IClassFactory* f = reinterpret_cast<IClassFactory*>(&f);
    EXPECT_EQ(Module().getClassObject(CLSID_KvFrameRate, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(Module().getClassObject(CLSID_KvFrameRate, IID_IPin, reinterpret_cast<void**>(&f)), E_NOINTERFACE);
    EXPECT_EQ(f, nullptr);
    // An interface id stands in the place of the class id: the module has no such class, which
    // gives a different code from a known class asked for a wrong interface.
    EXPECT_EQ(Module().getClassObject(IID_IPin, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(f, nullptr);
    kv::ComPtr<IUnknown> unk;
    EXPECT_EQ(Module().getClassObject(CLSID_KvFrameRate, IID_IUnknown, unk.putVoid()), S_OK);
}

TEST(Module, CanUnloadOnlyWithoutObjectsAndLocks) {
    ASSERT_TRUE(Module().Loaded());
    // Holds only if the tests that ran before gave back their objects and locks.
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
    {
        kv::ComPtr<IBaseFilter> filter;
        ASSERT_EQ(Module().Create(IID_IBaseFilter, filter.putVoid()), S_OK);
        EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
    kv::ComPtr<IClassFactory> factory;
    ASSERT_EQ(Module().Factory(CLSID_KvFrameRate, factory.put()), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // The factory is let go first, so the S_FALSE that follows can come only from the lock.
    factory.reset();
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    // The lock is undone through a newly fetched factory. That works because the lock count
    // belongs to the module and not to the factory that took it.
    ASSERT_EQ(Module().Factory(CLSID_KvFrameRate, factory.put()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

TEST(Module, RegistersAndUnregisters) {
    ASSERT_TRUE(Module().Loaded());
    kv::com::RegistrationStore& store = kv::com::ProcessRegistrationStore();
    // Entries from earlier activity in this process would make the lookups below succeed without
    // the call under test.
    store.Clear();
    EXPECT_EQ(Module().registerServer(), S_OK);
    auto server = store.FindServer(CLSID_KvFrameRate);
    ASSERT_TRUE(server.has_value());
    EXPECT_NE(server->modulePath.find("libkvframerate"), std::string::npos) << server->modulePath;
    EXPECT_EQ(server->threadingModel, L"Both");
    EXPECT_TRUE(store.HasServer(CLSID_KvFrameRateProp));
    auto filter = store.FindFilter(CLSID_KvFrameRate);
    ASSERT_TRUE(filter.has_value());
    // This merit keeps the filter out of automatic graph building; a host has to add it
    // explicitly.
    EXPECT_EQ(filter->merit, MERIT_DO_NOT_USE);
    EXPECT_EQ(filter->pins.size(), 2u);
    EXPECT_EQ(Module().unregisterServer(), S_OK);
    EXPECT_FALSE(store.HasServer(CLSID_KvFrameRate));
    EXPECT_FALSE(store.HasServer(CLSID_KvFrameRateProp));
    EXPECT_FALSE(store.HasFilter(CLSID_KvFrameRate));
    // Unregistering again with nothing left to remove still counts as success.
    EXPECT_EQ(Module().unregisterServer(), S_OK);
}

TEST(Module, PropertyPageClassCreatesThePage) {
    ASSERT_TRUE(Module().Loaded());
    kv::ComPtr<IClassFactory> factory;
    ASSERT_EQ(Module().Factory(CLSID_KvFrameRateProp, factory.put()), S_OK);
    kv::ComPtr<IUnknown> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, page.putVoid()), S_OK);
    ASSERT_TRUE(page);
    // Both pointers are reset by hand because they would otherwise live to the end of the test and
    // keep the module in use during the last check.
    page.reset();
    factory.reset();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

TEST(Filter, InterfacesShareOneIdentity) {
    ASSERT_TRUE(Module().Loaded());
    kv::ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Module().Create(IID_IBaseFilter, filter.putVoid()), S_OK);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KvFrameRate);

    kv::ComPtr<IUnknown> identity;
    // COM compares objects by their IUnknown pointer only. Pointers to other interfaces of the
    // same object may differ, so each one in the list is taken back to IUnknown before the
    // comparison.
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    const IID iids[] = {IID_IKvFramerateConversion,
                        IID_IKvFramerateAutoConfig,
                        IID_ISplitScreenEffect,
                        IID_ISpecifyPropertyPages,
                        IID_IMediaFilter,
                        IID_IPersist,
                        IID_IAMovieSetup};
    for (const IID& iid : iids) {
        kv::ComPtr<IUnknown> itf;
        ASSERT_EQ(filter->QueryInterface(iid, itf.putVoid()), S_OK);
        kv::ComPtr<IUnknown> back;
        ASSERT_EQ(itf->QueryInterface(IID_IUnknown, back.putVoid()), S_OK);
        EXPECT_EQ(back.get(), identity.get());
        // The way back to IBaseFilter must work from each interface too, since QueryInterface has
        // to be symmetric.
        kv::ComPtr<IBaseFilter> again;
        EXPECT_EQ(itf->QueryInterface(IID_IBaseFilter, again.putVoid()), S_OK);
    }
    void* none = &none;
    EXPECT_EQ(filter->QueryInterface(IID_IPin, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(filter->QueryInterface(IID_IPin, nullptr), E_POINTER);
}

TEST(Filter, PinsLiveAsLongAsTheFilter) {
    ASSERT_TRUE(Module().Loaded());
    // Raw pointers are used here because the test checks the counts that Release returns. Creation
    // gives 1 and the two FindPin calls raise it to 3, so releasing the filter pointer leaves 2.
    IBaseFilter* filter = nullptr;
    ASSERT_EQ(Module().Create(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    IPin* in = nullptr;
    ASSERT_EQ(filter->FindPin(L"In", &in), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(filter->FindPin(L"Out", &out), S_OK);
    // A pin's references are the filter's.
    EXPECT_EQ(filter->Release(), 2u);
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    // QueryPinInfo adds a reference through info.pFilter that the caller must release. The count
    // goes from 2 to 3 here and to 4 with pc; resetting pc and releasing pFilter bring it back to
    // 2, so the pins' own releases return 1 and 0.
    PIN_INFO info{};
    ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(std::wstring(info.achName), L"In");
    kv::ComPtr<IPinConnection> pc;
    EXPECT_EQ(in->QueryInterface(IID_IPinConnection, pc.putVoid()), S_OK);
    // Only the input pin offers IPinConnection; the output pin refuses it.
    kv::ComPtr<IPinConnection> none;
    EXPECT_EQ(out->QueryInterface(IID_IPinConnection, none.putVoid()), E_NOINTERFACE);
    pc.reset();
    info.pFilter->Release();
    EXPECT_EQ(in->Release(), 1u);
    EXPECT_EQ(out->Release(), 0u);
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

TEST(Filter, AggregatedInterfacesAnswerThroughTheOuterObject) {
    ASSERT_TRUE(Module().Loaded());
    Outer outer;
    void* p = &p;
    // While aggregating, only IUnknown may be requested at creation, because the outer object
    // needs the non-delegating unknown. Another interface is refused and the pointer is cleared.
    EXPECT_EQ(Module().Create(IID_IBaseFilter, &p, &outer), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(Module().Create(IID_IUnknown, reinterpret_cast<void**>(&outer.inner), &outer), S_OK);
    ASSERT_NE(outer.inner, nullptr);
    // Creation leaves no counted reference on the outer object. One kept by the inner object would
    // form a cycle, and neither could ever be freed.
    EXPECT_EQ(outer.refs.load(), 1);

    IKvFramerateConversion* conv = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IKvFramerateConversion, reinterpret_cast<void**>(&conv)), S_OK);
    // The reference went to the outer object, and so does every call on the inner interfaces.
    EXPECT_EQ(outer.refs.load(), 2);
    IUnknown* viaInner = nullptr;
    ASSERT_EQ(conv->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaInner)), S_OK);
    EXPECT_EQ(viaInner, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.refs.load(), 3);
    viaInner->Release();
    REFERENCE_TIME d = 0;
    EXPECT_EQ(conv->GetAvgTimePerFrame(&d), S_OK);
    // Durations are in units of 100 ns: 400000 is 40 ms, or 25 pictures a second.
    EXPECT_EQ(d, 400000);
    conv->Release();
    EXPECT_EQ(outer.refs.load(), 1);

    IPin* in = nullptr;
    IBaseFilter* bf = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&bf)), S_OK);
    ASSERT_EQ(bf->FindPin(L"In", &in), S_OK);
    // The filter pointer accounts for one reference and the pin for another, because a pin passes
    // its count to the filter, which passes it on to the outer object: 1 + 1 + 1 = 3.
    EXPECT_EQ(outer.refs.load(), 3);
    in->Release();
    bf->Release();
    EXPECT_EQ(outer.refs.load(), 1);

    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    // This is the non-delegating count, so it reaches 0 and destroys the filter while outer.refs
    // stays at 1.
    EXPECT_EQ(outer.inner->Release(), 0u);
    outer.inner = nullptr;
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

TEST(Filter, SettingsThroughTheInterfaces) {
    ASSERT_TRUE(Module().Loaded());
    kv::ComPtr<IKvFramerateConversion> conv;
    ASSERT_EQ(Module().Create(IID_IKvFramerateConversion, conv.putVoid()), S_OK);
    kv::ComPtr<IKvFramerateAutoConfig> autoConfig;
    ASSERT_EQ(conv->QueryInterface(IID_IKvFramerateAutoConfig, autoConfig.putVoid()), S_OK);
    kv::ComPtr<ISplitScreenEffect> split;
    ASSERT_EQ(conv->QueryInterface(IID_ISplitScreenEffect, split.putVoid()), S_OK);
    kv::ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(conv->QueryInterface(IID_ISpecifyPropertyPages, pages.putVoid()), S_OK);

    REFERENCE_TIME d = 0;
    // The odd starting values differ from the expected defaults, so a getter that returned S_OK
    // without writing would be noticed.
    DWORD mode = 9, flags = 9;
    BOOL on = 9;
    EXPECT_EQ(conv->GetAvgTimePerFrame(&d), S_OK);
    EXPECT_EQ(d, 400000);
    EXPECT_EQ(conv->GetConversionMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(conv->GetConversionFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(autoConfig->GetAutoConfig(&on), S_OK);
    EXPECT_EQ(on, FALSE);
    EXPECT_EQ(split->GetSplitScreen(), 0);

    // A negative duration is not refused but replaced by 333667, about 29.97 pictures a second.
    EXPECT_EQ(conv->SetAvgTimePerFrame(-1), S_OK);
    EXPECT_EQ(conv->GetAvgTimePerFrame(&d), S_OK);
    EXPECT_EQ(d, 333667);
    EXPECT_EQ(conv->SetConversionMode(2), S_OK);  // no input connected: any layout may follow
    // Modes run from 0 to 2. The refused 3 leaves the stored 2 in place, as the next read shows.
    EXPECT_EQ(conv->SetConversionMode(3), E_INVALIDARG);
    EXPECT_EQ(conv->GetConversionMode(&mode), S_OK);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(conv->SetConversionFlags(0xA), S_OK);
    EXPECT_EQ(conv->GetConversionFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0xAu);
    // Any nonzero value is meant to read back as TRUE: 5 goes in and 1 comes out.
    EXPECT_EQ(autoConfig->SetAutoConfig(5), S_OK);
    EXPECT_EQ(autoConfig->GetAutoConfig(&on), S_OK);
    EXPECT_EQ(on, TRUE);
    EXPECT_EQ(split->SetSplitScreen(7), S_OK);
    EXPECT_EQ(split->GetSplitScreen(), 7);

    CAUUID uuids{};
    ASSERT_EQ(pages->GetPages(&uuids), S_OK);
    ASSERT_EQ(uuids.cElems, 1u);
    EXPECT_EQ(uuids.pElems[0], CLSID_KvFrameRateProp);
    // GetPages hands over an array in task memory, and the caller has to free it.
    CoTaskMemFree(uuids.pElems);
}

// Through the module as well, every allocation on the way to an aggregated filter fails once:
// each failure is reported, the outer object gets its references back and the module can unload.
TEST(Filter, AllocationFailuresWhileAggregating) {
    ASSERT_TRUE(Module().Loaded());
    // Fetched before the loop, so the factory's own allocations are not among those made to fail.
    kv::ComPtr<IClassFactory> factory;
    ASSERT_EQ(Module().Factory(CLSID_KvFrameRate, factory.put()), S_OK);
    bool completed = false;
    int failures = 0;
    // Pass n makes allocation n fail. If creation needed five, passes 1 to 5 would fail and pass 6
    // would complete and end the loop; 200 only bounds it.
    for (uint32_t n = 1; n < 200 && !completed; ++n) {
        Outer outer;
        HRESULT hr;
        bool failed;
        {
            // The guard's scope covers creation alone. Whether it fired is read before it ends,
            // and the checks below then run with allocation working normally.
            kv::com::ScopedAllocationFailure fail(n);
            hr = factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner));
            failed = kv::com::AllocationFailureTriggered();
        }
        if (failed) {
            ++failures;
            EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
            EXPECT_EQ(outer.inner, nullptr);
        } else {
            ASSERT_EQ(hr, S_OK);
            ASSERT_NE(outer.inner, nullptr);
            IKvFramerateAutoConfig* ac = nullptr;
            ASSERT_EQ(outer.QueryInterface(IID_IKvFramerateAutoConfig, reinterpret_cast<void**>(&ac)), S_OK);
            EXPECT_EQ(ac->SetAutoConfig(TRUE), S_OK);
            ac->Release();
            EXPECT_EQ(outer.inner->Release(), 0u);
            outer.inner = nullptr;
            completed = true;
        }
        // Checked after failure and success alike: a half-built filter must not keep a reference
        // on the outer object.
        EXPECT_EQ(outer.refs.load(), 1) << "allocation " << n;
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(failures, 3);  // the object and its two pins at least
    factory.reset();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}
