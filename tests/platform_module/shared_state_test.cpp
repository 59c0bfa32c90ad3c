// A module with a private copy of the platform layer, loaded by this host.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"

namespace {

// Must equal the id the module defines for its class, since the two sides share no header for it.
DEFINE_GUID(CLSID_ProbeThing, 0x8b1e6a52, 0x33c4, 0x4e0f, 0x9d, 0x27, 0x51, 0x62, 0x73, 0x84, 0x95, 0xa6);

// Loads the module once and holds its entry points. A failed load or a missing export leaves a
// null pointer, which Loaded() reports.
struct Probe {
    Probe() {
        // RTLD_LOCAL keeps the module's symbols out of the lookup for other libraries. RTLD_NOW
        // binds its functions at once, so an unresolved one fails here and not in a later call.
        handle = dlopen(KV_PROBE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        // dlsym returns a plain void*, so the type comes from the member's declaration, which has
        // to match the exported function's signature.
        getClassObject = reinterpret_cast<decltype(getClassObject)>(dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(dlsym(handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<decltype(registerServer)>(dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(dlsym(handle, "DllUnregisterServer"));
        setEvent = reinterpret_cast<decltype(setEvent)>(dlsym(handle, "ProbeSetEvent"));
        createEvent = reinterpret_cast<decltype(createEvent)>(dlsym(handle, "ProbeCreateEvent"));
        taskMemAlloc = reinterpret_cast<decltype(taskMemAlloc)>(dlsym(handle, "ProbeTaskMemAlloc"));
    }
    bool Loaded() const {
        return getClassObject && canUnloadNow && registerServer && unregisterServer && setEvent && createEvent &&
               taskMemAlloc;
    }
    void* handle = nullptr;  // stays loaded for the process
    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
    BOOL (*setEvent)(HANDLE) = nullptr;
    HANDLE (*createEvent)() = nullptr;
    void* (*taskMemAlloc)(SIZE_T) = nullptr;
};

// The static is built on the first call, so the tests share one loaded module whatever order they
// run in.
Probe& Module() {
    static Probe probe;
    return probe;
}

TEST(SharedState, TheModuleKeepsItsLayerPrivate) {
    ASSERT_TRUE(Module().Loaded()) << dlerror();
    // The module does use CoTaskMemAlloc, behind ProbeTaskMemAlloc, but must not export it; a null
    // result shows that the name stays hidden.
    EXPECT_EQ(dlsym(Module().handle, "CoTaskMemAlloc"), nullptr);
    EXPECT_EQ(dlsym(Module().handle, "KvPlatformSharedState"), nullptr);
}

TEST(SharedState, HandlesCrossTheModuleBoundary) {
    ASSERT_TRUE(Module().Loaded());
    // Manual-reset and unsignalled at first, so the wait below can succeed only through the
    // module's SetEvent.
    HANDLE mine = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(Module().setEvent(mine));
    // A timeout of 0 polls the state without blocking.
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    HANDLE theirs = Module().createEvent();
    ASSERT_NE(theirs, nullptr);
    EXPECT_TRUE(SetEvent(theirs));
    EXPECT_EQ(WaitForSingleObject(theirs, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(theirs));
    // Cleared first, so that an older error cannot satisfy the check below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(Module().setEvent(theirs));          // closed on this side: gone there too
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);  // and its error reads here
    EXPECT_TRUE(CloseHandle(mine));
}

TEST(SharedState, RegistrationIsVisibleToTheHost) {
    ASSERT_TRUE(Module().Loaded());
    // The host's view of the registrations; the module writes through its own copy of the layer,
    // and the entry must still turn up here.
    kv::com::RegistrationStore& store = kv::com::ProcessRegistrationStore();
    ASSERT_EQ(Module().registerServer(), S_OK);
    const auto entry = store.FindServer(CLSID_ProbeThing);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, L"Probe Thing");
    EXPECT_EQ(entry->threadingModel, L"Both");
    EXPECT_EQ(entry->modulePath, std::string(KV_PROBE_MODULE_PATH));
    // Also removes the entry again, so that it does not linger for other tests.
    ASSERT_EQ(Module().unregisterServer(), S_OK);
    EXPECT_FALSE(store.HasServer(CLSID_ProbeThing));
}

TEST(SharedState, FailureInjectionReachesTheModule) {
    ASSERT_TRUE(Module().Loaded());
    {
        // Armed on the host's side, yet it must fail the first task memory allocation made inside
        // the module. The block's end lifts it, so the same call succeeds afterwards.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(Module().taskMemAlloc(8), nullptr);
    }
    void* block = Module().taskMemAlloc(8);
    ASSERT_NE(block, nullptr);
    CoTaskMemFree(block);  // one allocator on both sides
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        void* cf = reinterpret_cast<void*>(1);
        // The class factory is itself an allocated object, so the request fails before any
        // instance is asked for, and cf must be overwritten with null.
        EXPECT_EQ(Module().getClassObject(CLSID_ProbeThing, IID_IClassFactory, &cf), E_OUTOFMEMORY);
        EXPECT_EQ(cf, nullptr);
    }
}

// A module may be unloaded once its own objects are gone, so its count must not mix with the
// host's.
TEST(SharedState, ObjectCountsStayPerModule) {
    ASSERT_TRUE(Module().Loaded());
    IClassFactory* cf = nullptr;
    ASSERT_EQ(Module().getClassObject(CLSID_ProbeThing, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    // The factory alone keeps the module in use.
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    EXPECT_EQ(kv::com::CanUnloadNow(), S_OK);  // this side holds nothing
    IUnknown* thing = nullptr;
    ASSERT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)), S_OK);
    cf->Release();
    // With the factory released, the instance it made still holds the module.
    EXPECT_EQ(Module().canUnloadNow(), S_FALSE);
    thing->Release();
    EXPECT_EQ(Module().canUnloadNow(), S_OK);
}

}  // namespace
