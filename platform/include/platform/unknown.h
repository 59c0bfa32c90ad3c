// IUnknown, the non-delegating unknown and CUnknown with aggregation.
//
// An object made with an outer unknown is aggregated: every interface it hands
// out answers QueryInterface, AddRef and Release through the outer object
// (DECLARE_IUNKNOWN forwards to GetOwner()), while the outer holds the inner
// object's non-delegating unknown and controls its lifetime through it.
#pragma once

#include <atomic>

#include "platform/wintypes.h"

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    // Objects are destroyed through Release, never through an interface pointer.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
typedef IUnknown* PUNKNOWN;

struct INonDelegatingUnknown {
    STDMETHOD(NonDelegatingQueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, NonDelegatingAddRef)() PURE;
    STDMETHOD_(ULONG, NonDelegatingRelease)() PURE;

protected:
    ~INonDelegatingUnknown() = default;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Returns ret from the calling function when p is null.
#define CheckPointer(p, ret)              \
    do {                                  \
        if ((p) == nullptr) return (ret); \
    } while (0)
// Pointer validation has no meaning here; kept so that Windows code reads alike.
#define ValidateReadPtr(p, cb) ((void)0)
#define ValidateWritePtr(p, cb) ((void)0)
#define ValidateReadWritePtr(p, cb) ((void)0)

// Counts the live objects of the module; DllCanUnloadNow asks it.
class CBaseObject {
public:
    explicit CBaseObject(LPCTSTR pName);
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    // Number of CBaseObject-derived objects alive in the process.
    static LONG ObjectsActive();

protected:
    LPCTSTR m_pName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // pUnk is the outer unknown of an aggregate, or null for a stand-alone object.
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CUnknown() override;

    // The unknown that owns this object's identity: the outer unknown when
    // aggregated, else this object's own non-delegating unknown.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // This object's non-delegating unknown seen as an IUnknown: what an outer
    // object keeps for an aggregated inner object, and what
    // QueryInterface(IID_IUnknown) hands out.
    LPUNKNOWN GetNonDelegatingUnknown() { return &m_ndUnknown; }

    // Default: IID_IUnknown only (the non-delegating unknown).
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    // Deletes the object when the count reaches zero.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The current reference count (tests and diagnostics).
    LONG RefCount() const { return m_cRef.load(std::memory_order_acquire); }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The IUnknown face of the non-delegating methods. Kept as a member rather
    // than a pointer cast so that calls through it are ordinary virtual calls.
    struct NonDelegatingFace final : public IUnknown {
        explicit NonDelegatingFace(CUnknown* o) : owner(o) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return owner->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return owner->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return owner->NonDelegatingRelease(); }
        CUnknown* owner;
    };

    NonDelegatingFace m_ndUnknown{this};
    LPUNKNOWN const m_pUnknown;
};

// AddRefs pUnk and stores it in *ppv. E_POINTER for a null ppv.
STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// Forwards the IUnknown methods of an object's interfaces to its owner; put it
// in the public part of every class that implements interfaces over CUnknown.
#define DECLARE_IUNKNOWN                                                                                            \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                                         \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// Helpers for counted interface pointers held as raw pointers.
template <class T>
inline void SafeRelease(T*& p) {
    if (p != nullptr) {
        T* q = p;
        p = nullptr;
        q->Release();
    }
}
