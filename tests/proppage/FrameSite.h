// The page site a property frame gives its pages.
#pragma once

#include <platform/proppage.h>

namespace kvtest {

// Counts the status changes the page reports.
class FrameSite final : public IPropertyPageSite {
public:
    // Hands out the same pointer for both ids, with a reference added by GetInterface.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) return GetInterface(this, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    // Does not delete at zero: PageFrame holds the site as a plain member. The count merely shows
    // whether a page gave back its references, and as a plain int it expects calls from one
    // thread.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP OnStatusChange(DWORD dwFlags) override {
        // Tested as a bit, so a report that combines flags still counts.
        if (dwFlags & PROPPAGESTATUS_DIRTY) ++dirtyReports;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
        if (pLocaleID == nullptr) return E_POINTER;
        *pLocaleID = 1031;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    int refs = 0;
    int dirtyReports = 0;
};

}  // namespace kvtest
