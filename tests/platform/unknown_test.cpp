// Reference counting and aggregation of CUnknown-based objects.
#include "platform/unknown.h"

#include <gtest/gtest.h>

#include "platform/classfactory.h"

namespace {

DEFINE_GUID(IID_ITestValue, 0x6f1c2a10, 0x5b3e, 0x4c2d, 0x9a, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01);
DEFINE_GUID(IID_ITestName, 0x6f1c2a10, 0x5b3e, 0x4c2d, 0x9a, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02);
// No class below answers to this id, so a query for it falls through to CUnknown and fails with
// E_NOINTERFACE.
DEFINE_GUID(IID_INeverImplemented, 0x6f1c2a10, 0x5b3e, 0x4c2d, 0x9a, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03);

struct ITestValue : public IUnknown {
    STDMETHOD_(int, Value)() PURE;
};
struct ITestName : public IUnknown {
    STDMETHOD_(const WCHAR*, Name)() PURE;
};

// Live instances, raised in the constructors and lowered in the destructors, so that a test can
// see a deletion without touching the deleted object. The tests compare them with absolute
// numbers, so an object leaked by one test would upset the next.
int g_innerAlive = 0;
int g_outerAlive = 0;

class CInner : public CUnknown, public ITestValue {
public:
    // Forwards the IUnknown methods to the owner, while the NonDelegating versions act on this
    // object itself. Aggregation rests on that split.
    DECLARE_IUNKNOWN
    CInner(LPUNKNOWN outer) : CUnknown(NAME("Inner"), outer) { ++g_innerAlive; }
    ~CInner() override { --g_innerAlive; }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The cast picks the ITestValue base, whose address differs from that of the CUnknown
        // part. GetInterface adds the reference through that interface, so it lands on the owner.
        if (riid == IID_ITestValue) return GetInterface(static_cast<ITestValue*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(int) Value() override { return 42; }
};

// Aggregates a CInner: hands out the inner's ITestValue as its own.
class COuter : public CUnknown, public ITestName {
public:
    DECLARE_IUNKNOWN
    COuter() : CUnknown(NAME("Outer"), nullptr) {
        ++g_outerAlive;
        // The outer has no owner of its own, so GetOwner() is its own non-delegating unknown, and
        // the inner will delegate to it.
        m_inner = new CInner(GetOwner());
        m_innerUnknown = m_inner->GetNonDelegatingUnknown();
        // This reference must go through the non-delegating unknown to count on the inner. Taken
        // through ITestValue it would count on the outer, which would then keep itself alive.
        m_innerUnknown->AddRef();
    }
    ~COuter() override {
        // Takes the inner's count from 1 to 0, which deletes it, so m_inner needs no delete.
        m_innerUnknown->Release();
        --g_outerAlive;
    }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_ITestName) return GetInterface(static_cast<ITestName*>(this), ppv);
        // Asks the inner's non-delegating side. m_inner->QueryInterface would delegate back to
        // this method and recurse without end.
        if (riid == IID_ITestValue) return m_innerUnknown->QueryInterface(riid, ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(const WCHAR*) Name() override { return L"outer"; }

    // Borrowed, for the tests to look at; the owning reference is the one in m_innerUnknown.
    CInner* m_inner = nullptr;
    IUnknown* m_innerUnknown = nullptr;
};

// AddRefs and releases itself while being destroyed, as objects do that hand
// their own interfaces to helpers during teardown.
class CSelfTouching : public CUnknown {
public:
    CSelfTouching() : CUnknown(NAME("Self"), nullptr) {}
    ~CSelfTouching() override {
        // If the count were still 0 here, this pair would take it to 1 and back to 0 and start a
        // second deletion inside the first.
        NonDelegatingAddRef();
        NonDelegatingRelease();
        ++destroyed;
    }
    static int destroyed;
};
int CSelfTouching::destroyed = 0;

TEST(Unknown, StandAloneObjectCountsAndDeletesAtZero) {
    // Compared as a difference, since other objects may be alive in the process.
    const LONG before = CBaseObject::ObjectsActive();
    auto* obj = new CInner(nullptr);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
    EXPECT_EQ(obj->GetOwner(), obj->GetNonDelegatingUnknown());

    IUnknown* unk = obj->GetNonDelegatingUnknown();
    // A new object starts with no references, so the first AddRef returns 1.
    EXPECT_EQ(unk->AddRef(), 1u);
    ITestValue* value = nullptr;
    ASSERT_EQ(unk->QueryInterface(IID_ITestValue, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(obj->RefCount(), 2);
    EXPECT_EQ(value->Value(), 42);

    // The identity is the non-delegating unknown, from any interface.
    IUnknown* identity = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, unk);
    EXPECT_EQ(obj->RefCount(), 3);
    identity->Release();

    // Starts as a non-null value to prove that a failed query writes null.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(value->QueryInterface(IID_INeverImplemented, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(value->QueryInterface(IID_ITestValue, nullptr), E_POINTER);
    // The identity was released and neither failed query added a reference: unk and value remain.
    EXPECT_EQ(obj->RefCount(), 2);

    EXPECT_EQ(value->Release(), 1u);
    EXPECT_EQ(g_innerAlive, 1);
    EXPECT_EQ(unk->Release(), 0u);
    EXPECT_EQ(g_innerAlive, 0);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(Unknown, AggregatedInterfacesAnswerThroughTheOuter) {
    auto* outer = new COuter;
    IUnknown* outerUnk = outer->GetNonDelegatingUnknown();
    outerUnk->AddRef();
    EXPECT_EQ(outer->m_inner->GetOwner(), outerUnk);
    EXPECT_EQ(outer->m_inner->RefCount(), 1);  // held by the outer only

    ITestValue* value = nullptr;
    ASSERT_EQ(outerUnk->QueryInterface(IID_ITestValue, reinterpret_cast<void**>(&value)), S_OK);
    EXPECT_EQ(value, static_cast<ITestValue*>(outer->m_inner));
    EXPECT_EQ(value->Value(), 42);
    // The reference handed out is the outer's.
    EXPECT_EQ(outer->RefCount(), 2);
    EXPECT_EQ(outer->m_inner->RefCount(), 1);
    value->AddRef();
    EXPECT_EQ(outer->RefCount(), 3);
    value->Release();

    // From the inner's interface: the outer's identity and the outer's interfaces.
    IUnknown* identity = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, outerUnk);
    identity->Release();
    ITestName* name = nullptr;
    ASSERT_EQ(value->QueryInterface(IID_ITestName, reinterpret_cast<void**>(&name)), S_OK);
    EXPECT_STREQ(name->Name(), L"outer");
    // Held by outerUnk, value and name; identity is already released.
    EXPECT_EQ(outer->RefCount(), 3);
    EXPECT_EQ(outer->m_inner->RefCount(), 1);

    // The inner lives as long as the outer does.
    name->Release();
    // Leaves value as the last reference. It is the inner's interface but counts on the outer, so
    // both objects stay alive.
    outerUnk->Release();
    EXPECT_EQ(g_innerAlive, 1);
    EXPECT_EQ(g_outerAlive, 1);
    // The outer reaches zero, and its destructor releases the inner.
    value->Release();
    EXPECT_EQ(g_innerAlive, 0);
    EXPECT_EQ(g_outerAlive, 0);
}

TEST(Unknown, ReleaseDuringDestructionDeletesOnce) {
    CSelfTouching::destroyed = 0;
    auto* obj = new CSelfTouching;
    obj->NonDelegatingAddRef();
    EXPECT_EQ(obj->NonDelegatingRelease(), 0u);
    EXPECT_EQ(CSelfTouching::destroyed, 1);
}

TEST(Unknown, GetInterfaceChecksItsArguments) {
    auto* obj = new CInner(nullptr);
    IUnknown* unk = obj->GetNonDelegatingUnknown();
    // The null check comes before any AddRef, so the count stays at 0.
    EXPECT_EQ(GetInterface(unk, nullptr), E_POINTER);
    EXPECT_EQ(obj->RefCount(), 0);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetInterface(nullptr, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(GetInterface(unk, &out), S_OK);
    EXPECT_EQ(out, unk);
    EXPECT_EQ(obj->RefCount(), 1);
    // Gives back the reference taken for out, which deletes the object, and nulls unk. From here
    // out holds a stale address and must not be used.
    SafeRelease(unk);
    EXPECT_EQ(unk, nullptr);
    EXPECT_EQ(g_innerAlive, 0);
}

}  // namespace
