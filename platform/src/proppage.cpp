// CBasePropertyPage: the page object a property frame drives.
#include "platform/proppage.h"

#include "platform/classfactory.h"
#include "platform/comalloc.h"

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_DialogId(DialogId), m_TitleId(TitleId) {}

CBasePropertyPage::~CBasePropertyPage() {
    // A frame that lets go of an active page: the dialog must not reach this object any more.
    if (m_hwnd != nullptr) {
        // DestroyWindow sends its messages before it returns; with the user word at 0, DialogProc
        // answers them with FALSE.
        SetWindowLongPtr(m_hwnd, DWLP_USER, 0);
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
    SafeRelease(m_pPageSite);
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The default for a page that handles no messages: FALSE leaves each one to the dialog's standard
// processing.
INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Routes a window's messages to its page. WM_INITDIALOG carries the page pointer that Activate
// passed, and DWLP_USER keeps it for later messages. Those sent earlier, such as WM_SETFONT, find
// null and get FALSE.
INT_PTR CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    auto* page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtr(hwnd, DWLP_USER));
    if (page == nullptr) return FALSE;
    return page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

// Holds one counted reference to the site. A second site is refused until a null call clears the
// first, and clearing when none is set is E_UNEXPECTED as well.
STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
    if (pPageSite != nullptr) {
        if (m_pPageSite != nullptr) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
        return S_OK;
    }
    if (m_pPageSite == nullptr) return E_UNEXPECTED;
    SafeRelease(m_pPageSite);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL /*bModal*/) {
    CheckPointer(pRect, E_POINTER);
    if (m_hwnd != nullptr) return E_UNEXPECTED;
    HWND dlg = CreateDialogParam(g_hInst, MAKEINTRESOURCE(m_DialogId), hWndParent, &CBasePropertyPage::DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (dlg == nullptr) return E_OUTOFMEMORY;
    // m_hwnd is still null while CreateDialogParam delivers WM_INITDIALOG. It is set before
    // OnActivate, which can then use it, although the page is not yet placed or shown.
    m_hwnd = dlg;
    // Tab moves between the page's controls and the frame's.
    SetWindowLongPtr(dlg, GWL_EXSTYLE, GetWindowLongPtr(dlg, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    const HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        // The page counts as inactive and the window has lost its pointer before DestroyWindow
        // sends the last messages, so none of them reaches a page whose activation failed.
        m_hwnd = nullptr;
        SetWindowLongPtr(dlg, DWLP_USER, 0);
        DestroyWindow(dlg);
        return hr;
    }
    Move(pRect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    // OnDeactivate runs while the window and its controls still exist. Its failure is passed on to
    // the caller but does not keep the window alive.
    const HRESULT hr = OnDeactivate();
    HWND dlg = m_hwnd;
    m_hwnd = nullptr;
    DestroyWindow(dlg);
    return hr;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    CheckPointer(pPageInfo, E_POINTER);
    WCHAR title[256];
    // A missing string gives n = 0 and so an empty title, not an error. A title of 5 characters
    // takes 6 WCHARs, the last for the terminator. On success the caller owns the block and frees
    // it with CoTaskMemFree.
    const int n = LoadString(g_hInst, static_cast<UINT>(m_TitleId), title, 256);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(static_cast<SIZE_T>(n + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return E_OUTOFMEMORY;
    for (int i = 0; i < n; ++i) copy[i] = title[i];
    copy[n] = 0;

    // Stays 0 by 0 when the page has no dialog resource; the call still succeeds.
    SIZE size = {0, 0};
    if (const DialogTemplate* t = kv::ui::FindDialogResource(static_cast<UINT>(m_DialogId))) {
        // The frame makes room for what is reported: the dialog as the system
        // will build it, or the fixed conversion when it cannot be measured.
        if (!kv::ui::DialogTemplateSize(g_hInst, *t, &size)) {
            size = {kv::ui::DialogUnitsToPixelsX(t->cx), kv::ui::DialogUnitsToPixelsY(t->cy)};
        }
    }
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = copy;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    // The flag follows the result of OnConnect: if connecting a new object fails, the page counts
    // as having none, and Apply returns E_UNEXPECTED.
    if (cObjects == 1) {
        if (ppUnk == nullptr || *ppUnk == nullptr) return E_POINTER;
        const HRESULT hr = OnConnect(*ppUnk);
        m_bObjectSet = SUCCEEDED(hr) ? TRUE : FALSE;
        return hr;
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow) {
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    if (nCmdShow != static_cast<UINT>(SW_SHOW) && nCmdShow != static_cast<UINT>(SW_SHOWNORMAL) &&
        nCmdShow != static_cast<UINT>(SW_HIDE)) {
        return E_INVALIDARG;
    }
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect) {
    CheckPointer(pRect, E_POINTER);
    if (m_hwnd == nullptr) return E_UNEXPECTED;
    // A RECT holds edges while MoveWindow takes a size: left 10, top 20, right 210, bottom 120
    // becomes 200 by 100 at (10, 20).
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP CBasePropertyPage::Apply() {
    if (!m_bObjectSet) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    const HRESULT hr = OnApplyChanges();
    // A failed apply leaves the page dirty, so the next Apply tries again.
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}
