// Property pages: IPropertyPage, IPropertyPageSite and the CBasePropertyPage base class.
//
// A property frame creates a page through its class factory, gives it a site
// (SetPageSite), the objects to edit (SetObjects: one object connects, none
// disconnects), shows it inside its own window (Activate builds the page's
// dialog from the module's dialog resource, Deactivate destroys it), asks
// IsPageDirty and applies it (Apply). A page class derives from
// CBasePropertyPage and overrides the On* hooks.
#pragma once

#include "platform/dialog.h"
#include "platform/unknown.h"

DEFINE_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

// IPropertyPageSite::OnStatusChange flags.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

typedef struct tagPROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;  // CoTaskMem; the frame frees it
    SIZE size;          // pixels
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
} PROPPAGEINFO, *LPPROPPAGEINFO;

struct IPropertyPageSite : public IUnknown {
    STDMETHOD(OnStatusChange)(DWORD dwFlags) PURE;
    STDMETHOD(GetLocaleID)(LCID* pLocaleID) PURE;
    STDMETHOD(GetPageContainer)(IUnknown** ppUnk) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) PURE;

protected:
    ~IPropertyPageSite() = default;
};

struct IPropertyPage : public IUnknown {
    STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) PURE;
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) PURE;
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) PURE;
    STDMETHOD(Show)(UINT nCmdShow) PURE;
    STDMETHOD(Move)(LPCRECT pRect) PURE;
    STDMETHOD(IsPageDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(Help)(LPCOLESTR pszHelpDir) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) PURE;

protected:
    ~IPropertyPage() = default;
};

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    // DialogId names the page's dialog resource, TitleId the string resource of
    // its title.
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN

    // IPropertyPage and what CUnknown answers.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Hooks for the page class. OnConnect gets the one object of SetObjects,
    // OnDisconnect runs for SetObjects with none; OnActivate runs after the
    // dialog exists, OnDeactivate before it is destroyed; OnApplyChanges runs
    // for Apply on a dirty page (a success clears the dirty state).
    virtual HRESULT OnConnect(IUnknown* /*pUnknown*/) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    // Every message of the page's dialog. The base handles none: FALSE.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // A site is taken when none is held (else E_UNEXPECTED); null releases the
    // held one (E_UNEXPECTED when none is held).
    STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
    // E_POINTER for a null rectangle, E_UNEXPECTED while the dialog exists,
    // E_OUTOFMEMORY when it cannot be made; a failure of OnActivate destroys
    // the dialog again and is returned. The dialog is then moved to pRect and
    // shown.
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    // E_UNEXPECTED without a dialog; OnDeactivate's result, the dialog destroyed
    // in any case.
    STDMETHODIMP Deactivate() override;
    // The title from the string resource and the dialog's size in pixels.
    // E_POINTER for null, E_OUTOFMEMORY when the title cannot be allocated.
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    // One object: OnConnect (E_POINTER for a null object); none: OnDisconnect;
    // more: E_UNEXPECTED.
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    // SW_SHOW, SW_SHOWNORMAL or SW_HIDE (else E_INVALIDARG); E_UNEXPECTED without a dialog.
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    // S_OK when dirty, else S_FALSE.
    STDMETHODIMP IsPageDirty() override;
    // E_UNEXPECTED without a connected object; S_OK when not dirty; else
    // OnApplyChanges, whose success clears the dirty state.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR /*pszHelpDir*/) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG* /*pMsg*/) override { return E_NOTIMPL; }

    // The dialog procedure of every page: WM_INITDIALOG brings the page, whose
    // OnReceiveMessage then gets every message, WM_INITDIALOG included.
    static INT_PTR DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    HWND m_hwnd = nullptr;                     // the page's dialog while active
    IPropertyPageSite* m_pPageSite = nullptr;  // held from SetPageSite
    BOOL m_bDirty = FALSE;
    BOOL m_bObjectSet = FALSE;  // an object is connected
    const int m_DialogId;
    const int m_TitleId;
};
