// The class factory, the server entry points over the module's template table,
// DllCanUnloadNow and the registration round trip.
#include "platform/classfactory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/comalloc.h"

namespace {

// These ids differ in their last byte alone, so a lookup that compared less than the whole GUID
// would mix them up. CLSID_TestAbsent is kept out of the template table on purpose, to stand for
// an unknown class.
DEFINE_GUID(CLSID_TestWidget, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x01);
DEFINE_GUID(CLSID_TestFailing, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x02);
DEFINE_GUID(CLSID_TestNullSilent, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x03);
DEFINE_GUID(CLSID_TestNullReason, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x04);
DEFINE_GUID(CLSID_TestNoCreate, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x05);
DEFINE_GUID(CLSID_TestAbsent, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x06);
DEFINE_GUID(IID_IWidget, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x10);
DEFINE_GUID(IID_INotWidget, 0x3a7d0c41, 0x1e2f, 0x4b6a, 0x8c, 0x10, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0x11);

// Lets a test ask an object which outer unknown it was built with; null means it stands alone.
struct IWidget : public IUnknown {
    STDMETHOD_(LPUNKNOWN, Outer)() PURE;
};

// g_created counts constructor runs and g_alive the objects not yet destroyed. Together they tell
// an object that was made and then deleted from one that was not made.
int g_created = 0;
int g_alive = 0;

// The COM object the factory builds in these tests. It passes its outer to CUnknown, which makes
// it usable both alone and aggregated, and its static functions serve as the create functions of
// the template table, one for each outcome a factory must handle.
class CWidget : public CUnknown, public IWidget {
public:
    DECLARE_IUNKNOWN
    CWidget(LPUNKNOWN outer, HRESULT* phr) : CUnknown(NAME("Widget"), outer, phr), m_outer(outer) {
        ++g_created;
        ++g_alive;
    }
    ~CWidget() override { --g_alive; }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The cast selects the IWidget base, since the object holds more than one interface
        // pointer. Ids not known here go on to CUnknown.
        if (riid == IID_IWidget) return GetInterface(static_cast<IWidget*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(LPUNKNOWN) Outer() override { return m_outer; }

    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        // Allocation failure comes back as null and not as an exception, so the reason has to be
        // stored in phr by hand.
        auto* w = kv::com::NewNoThrow<CWidget>(outer, phr);
        if (w == nullptr) *phr = E_OUTOFMEMORY;
        return w;
    }
    // A constructor that fails part way: the object exists, hr says why.
    static CUnknown* CreateFailing(LPUNKNOWN outer, HRESULT* phr) {
        // The error is set after construction, so the caller receives both an object and a failure
        // code and has to delete the object itself.
        auto* w = new CWidget(outer, phr);
        *phr = E_ACCESSDENIED;
        return w;
    }
    // Leaves phr untouched, so the factory has to supply a reason of its own.
    static CUnknown* CreateNullSilent(LPUNKNOWN, HRESULT*) { return nullptr; }
    static CUnknown* CreateNullReason(LPUNKNOWN, HRESULT* phr) {
        *phr = E_ABORT;
        return nullptr;
    }

private:
    // Held without a reference: the outer owns the inner object, and a counted pointer back would
    // keep both alive for good.
    LPUNKNOWN m_outer;
};

int g_initLoads = 0;
int g_initUnloads = 0;
void CountInit(BOOL loading, const CLSID* clsid) {
    // Just one template names this routine, so a different class id here would mean the entry
    // point mixed up the table rows.
    EXPECT_EQ(*clsid, CLSID_TestFailing);
    ++(loading ? g_initLoads : g_initUnloads);
}

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&GUID_NULL, &GUID_NULL}};
// The flags are rendered, output, zero and many, in that order, so the second pin differs from the
// first in being an output.
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, L"", 1, kPinTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, L"", 1, kPinTypes},
};
const AMOVIESETUP_FILTER kWidgetSetup = {&CLSID_TestWidget, L"Test Widget", MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

// The module's table, as a filter library supplies it.
CFactoryTemplate g_Templates[] = {
    {L"Test Widget", &CLSID_TestWidget, CWidget::CreateInstance, nullptr, &kWidgetSetup},
    {L"Failing", &CLSID_TestFailing, CWidget::CreateFailing, CountInit, nullptr},
    {L"Null silent", &CLSID_TestNullSilent, CWidget::CreateNullSilent, nullptr, nullptr},
    {L"Null reason", &CLSID_TestNullReason, CWidget::CreateNullReason, nullptr, nullptr},
    {L"No create", &CLSID_TestNoCreate, nullptr, nullptr, nullptr},
};
// Taken from the array, so a new row is counted without further edits. The table and this count
// stay outside the unnamed namespace because the registration call above the tests is not handed
// them and has to find them by name.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

KV_DEFINE_CLASS_OBJECT_ENTRY_POINTS()
STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

namespace {

// Returns a reference the caller must release. A function with a result cannot use ASSERT, so a
// failure gives null and the callers check for it.
IClassFactory* GetFactory(REFCLSID clsid) {
    IClassFactory* cf = nullptr;
    EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    return cf;
}

TEST(ClassFactory, DllGetClassObjectRefusals) {
    struct Row {
        const CLSID* clsid;
        const IID* iid;
        bool nullOut;
        HRESULT expected;
    };
    // The rows fix the order of the checks: an absent class asked for with an unsupported
    // interface gives E_NOINTERFACE, so the interface is judged before the class. A template
    // without a create function counts as not available.
    const Row rows[] = {
        {&CLSID_TestWidget, &IID_IClassFactory, true, E_POINTER},
        {&CLSID_TestWidget, &IID_IWidget, false, E_NOINTERFACE},
        {&CLSID_TestAbsent, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_TestAbsent, &IID_IWidget, false, E_NOINTERFACE},
        {&CLSID_TestNoCreate, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
        {&GUID_NULL, &IID_IUnknown, false, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Row& r : rows) {
        // Starting from a non-null value proves that a refusal clears the caller's pointer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(DllGetClassObject(*r.clsid, *r.iid, r.nullOut ? nullptr : &out), r.expected);
        if (!r.nullOut) {
            EXPECT_EQ(out, nullptr);
        }
    }
    // No factory may have been left alive by a refusal.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, DllGetClassObjectHandsOutTheFactoryAsUnknownOrClassFactory) {
    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        IUnknown* unk = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_TestWidget, *iid, reinterpret_cast<void**>(&unk)), S_OK);
        IClassFactory* cf = nullptr;
        ASSERT_EQ(unk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(cf->QueryInterface(IID_IWidget, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        // Both pointers are references to one factory, so one is left after this release and none
        // after the next. The refused query in between must not have added a reference.
        EXPECT_EQ(cf->Release(), 1u);
        EXPECT_EQ(unk->Release(), 0u);
    }
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(ClassFactory, FactoryAllocationFailureIsOutOfMemory) {
    kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_TestWidget, IID_IClassFactory, &out), E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
    // Confirms that the error came from the armed failure and not from something else.
    EXPECT_TRUE(kv::com::AllocationFailureTriggered());
}

TEST(ClassFactory, CreateInstanceRefusals) {
    IClassFactory* cf = GetFactory(CLSID_TestWidget);
    ASSERT_NE(cf, nullptr);
    IUnknown* someOuter = cf;  // any unknown will do as an outer that is never called
    // The counter is shared by the whole program and earlier tests may have raised it.
    g_created = 0;

    EXPECT_EQ(cf->CreateInstance(nullptr, IID_IWidget, nullptr), E_POINTER);
    void* out = reinterpret_cast<void*>(1);
    // An aggregated object may be requested just as IUnknown, because that is how the outer gets
    // hold of the non-delegating interface. Asking for IWidget with an outer is therefore refused.
    EXPECT_EQ(cf->CreateInstance(someOuter, IID_IWidget, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_created, 0);  // refused before anything was made

    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(cf->CreateInstance(nullptr, IID_INotWidget, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Whether an interface is supported is known once the object exists, so one is built, queried
    // and destroyed again.
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(g_alive, 0);  // the unwanted object went away

    {
        // The inner block ends the armed failure before the factory is released.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(cf->CreateInstance(nullptr, IID_IWidget, &out), E_OUTOFMEMORY);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(cf->Release(), 0u);
}

TEST(ClassFactory, CreateFunctionFailuresReachTheCaller) {
    struct Row {
        const CLSID* clsid;
        HRESULT expected;
    };
    const Row rows[] = {
        {&CLSID_TestFailing, E_ACCESSDENIED},    // object made, then deleted
        {&CLSID_TestNullSilent, E_OUTOFMEMORY},  // no object and no reason
        {&CLSID_TestNullReason, E_ABORT},
    };
    for (const Row& r : rows) {
        IClassFactory* cf = GetFactory(*r.clsid);
        ASSERT_NE(cf, nullptr);
        // Taken while the factory is held, so the factory is part of the count and a leaked object
        // would show as a difference afterwards.
        const LONG before = CBaseObject::ObjectsActive();
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(cf->CreateInstance(nullptr, IID_IWidget, &out), r.expected);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(g_alive, 0);
        EXPECT_EQ(CBaseObject::ObjectsActive(), before);
        cf->Release();
    }
}

TEST(ClassFactory, CreatesStandAloneAndAggregatedObjects) {
    IClassFactory* cf = GetFactory(CLSID_TestWidget);
    ASSERT_NE(cf, nullptr);

    IWidget* widget = nullptr;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
    EXPECT_EQ(widget->Outer(), nullptr);
    // The one reference is the one handed to the caller; the factory must have dropped whatever it
    // held during creation.
    EXPECT_EQ(static_cast<CWidget*>(widget)->RefCount(), 1);

    // Aggregated: the outer asks for IUnknown and gets the non-delegating one.
    IUnknown* outer = widget;
    // This pointer controls the inner object's own lifetime, while interfaces queried from it
    // count their references on the outer.
    IUnknown* inner = nullptr;
    ASSERT_EQ(cf->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_NE(inner, outer);
    IWidget* innerWidget = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IWidget, reinterpret_cast<void**>(&innerWidget)), S_OK);
    EXPECT_EQ(innerWidget->Outer(), outer);
    // That reference went to the outer; give it back there.
    EXPECT_EQ(static_cast<CWidget*>(widget)->RefCount(), 2);
    // Has to come before the release of inner, which destroys the object innerWidget points into.
    // It takes the outer's count from 2 back to 1.
    innerWidget->Release();
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(widget->Release(), 0u);
    EXPECT_EQ(g_alive, 0);
    cf->Release();
}

TEST(ClassFactory, EntryPointRunsInitRoutinesOnAttachAndDetach) {
    // The handle is stored and compared here, so the address of a variable serves as a distinct
    // non-null value.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(&g_initLoads);
    g_initLoads = 0;
    g_initUnloads = 0;
    EXPECT_TRUE(DllEntryPoint(module, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(g_hInst, module);
    EXPECT_TRUE(DllEntryPoint(module, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(module, DLL_THREAD_DETACH, nullptr));
    // Checked after the thread notifications too, which shows that they do not run the init
    // routines again.
    EXPECT_EQ(g_initLoads, 1);
    EXPECT_EQ(g_initUnloads, 0);
    EXPECT_TRUE(DllEntryPoint(module, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(g_initLoads, 1);
    EXPECT_EQ(g_initUnloads, 1);
}

TEST(ClassFactory, CanUnloadNowCountsObjectsAndLocks) {
    // Objects are counted for the whole process, so a leftover from another test would make the
    // answers below meaningless.
    ASSERT_EQ(CBaseObject::ObjectsActive(), 0) << "another test left an object alive";
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    IClassFactory* cf = GetFactory(CLSID_TestWidget);
    ASSERT_NE(cf, nullptr);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a held factory is a live object

    IWidget* widget = nullptr;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IWidget, reinterpret_cast<void**>(&widget)), S_OK);
    // Two locks are taken so that a single unlock can be seen to leave one behind.
    EXPECT_EQ(cf->LockServer(TRUE), S_OK);
    EXPECT_EQ(cf->LockServer(TRUE), S_OK);
    cf->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    widget->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // locks alone keep the server

    // The locks were taken through a factory that is gone by now. A new one can undo them because
    // the count belongs to the server and not to a factory.
    cf = GetFactory(CLSID_TestWidget);
    EXPECT_EQ(cf->LockServer(FALSE), S_OK);
    EXPECT_EQ(CClassFactory::ServerLocks(), 1);
    EXPECT_EQ(cf->LockServer(FALSE), S_OK);
    EXPECT_EQ(cf->LockServer(FALSE), S_OK);  // an unmatched unlock is ignored
    EXPECT_EQ(CClassFactory::ServerLocks(), 0);
    // The lock count is back to 0, but cf itself is still a live object until the release below.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    cf->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

std::string SelfPath() {
    char buf[PATH_MAX];
    // readlink does not terminate its result, so the string is built from the returned length. A
    // failure gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(Registration, RoundTripThroughTheEntryPoints) {
    kv::com::RegistrationStore& store = kv::com::ProcessRegistrationStore();
    // The store is shared by the process, so entries from elsewhere would upset the counts below.
    store.Clear();

    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllRegisterServer(), S_OK);  // again: entries are replaced, not doubled
    const auto servers = store.Servers();
    // Two registrations of five templates must leave five servers, not ten.
    ASSERT_EQ(servers.size(), static_cast<size_t>(g_cTemplates));
    for (int i = 0; i < g_cTemplates; ++i) {
        const auto entry = store.FindServer(*g_Templates[i].m_ClsID);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->name, g_Templates[i].m_Name);
        EXPECT_EQ(entry->threadingModel, L"Both");
        // The entry points are linked into the test program, so the module recorded for them is
        // the running executable.
        EXPECT_EQ(entry->modulePath, SelfPath());
        EXPECT_EQ(entry->modulePath.front(), '/');
    }

    // Only the template with setup data reaches the filter mapper.
    const auto filters = store.Filters();
    ASSERT_EQ(filters.size(), 1u);
    const kv::com::FilterEntry& f = filters[0];
    EXPECT_EQ(f.clsid, CLSID_TestWidget);
    EXPECT_EQ(f.name, L"Test Widget");
    // The value of MERIT_DO_NOT_USE, which must pass unchanged from the setup data to the stored
    // entry.
    EXPECT_EQ(f.merit, 0x200000u);
    ASSERT_EQ(f.pins.size(), 2u);
    const wchar_t* names[] = {L"Input", L"Output"};
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(f.pins[p].name, names[p]);
        // Rendered and output are neighbouring flags of the same type, so the checks here would
        // catch the two being swapped.
        EXPECT_EQ(f.pins[p].output, p == 1 ? TRUE : FALSE);
        EXPECT_EQ(f.pins[p].rendered, FALSE);
        EXPECT_EQ(f.pins[p].zero, FALSE);
        EXPECT_EQ(f.pins[p].many, FALSE);
        EXPECT_EQ(f.pins[p].connectsToFilter, GUID_NULL);
        EXPECT_EQ(f.pins[p].connectsToPin, L"");
        ASSERT_EQ(f.pins[p].mediaTypes.size(), 1u);
        EXPECT_EQ(f.pins[p].mediaTypes[0].major, GUID_NULL);
        EXPECT_EQ(f.pins[p].mediaTypes[0].minor, GUID_NULL);
    }

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_TRUE(store.Servers().empty());
    EXPECT_TRUE(store.Filters().empty());
    EXPECT_EQ(DllUnregisterServer(), S_OK);  // nothing there: still fine
}

TEST(Registration, UnregisteringKeepsOtherModulesEntries) {
    kv::com::RegistrationStore store;
    // Stands for a class of some other module: its id is not in g_Templates, so removing the
    // table's entries must leave it alone.
    kv::com::ServerEntry other;
    other.clsid = CLSID_TestAbsent;
    other.name = L"Other";
    ASSERT_EQ(store.RegisterServer(other), S_OK);
    ASSERT_EQ(kv::com::RegisterTemplates(g_Templates, g_cTemplates, TRUE, "/m.so", store), S_OK);
    EXPECT_EQ(store.Servers().size(), static_cast<size_t>(g_cTemplates) + 1);
    EXPECT_EQ(store.FindServer(CLSID_TestWidget)->modulePath, "/m.so");
    // The empty module path shows that removal goes by the class ids in the table.
    ASSERT_EQ(kv::com::RegisterTemplates(g_Templates, g_cTemplates, FALSE, "", store), S_OK);
    ASSERT_EQ(store.Servers().size(), 1u);
    EXPECT_TRUE(store.HasServer(CLSID_TestAbsent));
    // Just a server entry was stored under this id, so removing a filter that is not there counts
    // as success.
    EXPECT_EQ(store.UnregisterFilter(CLSID_TestAbsent), S_OK);
}

TEST(Registration, MalformedSetupDataIsRefused) {
    // Promises two pins but has no pin array, which must be refused before the array is read.
    const AMOVIESETUP_FILTER noPins = {&CLSID_TestWidget, L"x", 0, 2, nullptr};
    // The same mismatch one level down: three media types promised and a null list.
    const AMOVIESETUP_PIN badPin = {L"p", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 3, nullptr};
    const AMOVIESETUP_FILTER noTypes = {&CLSID_TestWidget, L"x", 0, 1, &badPin};
    // Null is accepted where nothing is promised: with a count of 0 the missing list is fine, and
    // the missing name and filter id become an empty string and GUID_NULL.
    const AMOVIESETUP_PIN bare = {nullptr, FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 0, nullptr};
    const AMOVIESETUP_FILTER sparse = {&CLSID_TestWidget, nullptr, 7, 1, &bare};
    kv::com::FilterEntry entry;
    EXPECT_EQ(kv::com::FilterEntryFromSetup(nullptr, &entry), E_POINTER);
    EXPECT_EQ(kv::com::FilterEntryFromSetup(&noPins, &entry), E_POINTER);
    EXPECT_EQ(kv::com::FilterEntryFromSetup(&noTypes, &entry), E_POINTER);
    ASSERT_EQ(kv::com::FilterEntryFromSetup(&sparse, &entry), S_OK);
    EXPECT_EQ(entry.name, L"");
    // The entry was also passed to the three refused calls, so a size of 1 shows that no pins from
    // them remain in the result.
    ASSERT_EQ(entry.pins.size(), 1u);
    EXPECT_EQ(entry.pins[0].connectsToFilter, GUID_NULL);
    EXPECT_TRUE(entry.pins[0].mediaTypes.empty());

    // Has a working create function, so the setup data is what makes the registration fail.
    CFactoryTemplate broken[] = {{L"broken", &CLSID_TestWidget, CWidget::CreateInstance, nullptr, &noTypes}};
    kv::com::RegistrationStore store;
    EXPECT_EQ(kv::com::RegisterTemplates(broken, 1, TRUE, "/m.so", store), E_POINTER);
    EXPECT_FALSE(store.HasFilter(CLSID_TestWidget));
}

}  // namespace
