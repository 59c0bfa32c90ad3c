// The property page: connection to the filter, the dialog's controls and applying the settings.
#include "KvFrameRateProp.h"

#include "KvFrameRateRes.h"

namespace {

// Method list entries, in mode order.
const WCHAR* const kModeNames[] = {
    L"None (Disabled)",
    L"Standard (Drop/Duplicate Frames or Fields)",
    L"Interpolate (Motion Compensated)",
};
// Bounds the mode in both directions: WriteControls shows an index at or above it as entry 0, and
// ReadControls stores 0 for one.
constexpr DWORD kModeCount = sizeof(kModeNames) / sizeof(kModeNames[0]);

// Pairs a radio button with the frame duration it stands for. Custom has no row, because its
// duration comes from the edit.
struct RateChoice {
    int control;
    REFERENCE_TIME duration;
};

// The fixed rate buttons in the order the controls are read back.
const RateChoice kRateChoices[] = {
    {IDC_PAL, CKvFrameRateProp::kPalDuration},
    {IDC_NTSC, CKvFrameRateProp::kNtscDuration},
    {IDC_CINEMA, CKvFrameRateProp::kCinemaDuration},
    {IDC_MONITOR, CKvFrameRateProp::kMonitorDuration},
};

struct OptionBox {
    int control;
    DWORD bit;
};

// Drives both WriteControls and ReadControls, so one row is enough to show a flag and store it.
// Auto config and split screen are absent because they go through their own interfaces, not
// through the flag word.
const OptionBox kOptionBoxes[] = {
    {IDC_ALIGNTIMELINE, KVFR_FLAG_ALIGN_TIMELINE},
    {IDC_HIGHSPEED, KVFR_FLAG_HIGHSPEED},
    {IDC_ADAPTIVE, KVFR_FLAG_ADAPTIVE},
    {IDC_REFRESHRATE, KVFR_FLAG_SPECIFY_REFRESH_RATE},
    {IDC_REALTIME, KVFR_FLAG_REALTIME},
};

bool IsChecked(HWND dlg, int control) { return IsDlgButtonChecked(dlg, control) == BST_CHECKED; }

void SetChecked(HWND dlg, int control, bool on) { CheckDlgButton(dlg, control, on ? BST_CHECKED : BST_UNCHECKED); }

}  // namespace

CUnknown* CKvFrameRateProp::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CKvFrameRateProp* page = kv::com::NewNoThrow<CKvFrameRateProp>(pUnk, phr);
    // The constructor leaves phr alone, so a failed allocation is the one error reported here, and
    // only if the caller passed a place for it.
    if (page == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return page;
}

CKvFrameRateProp::CKvFrameRateProp(LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : CBasePropertyPage(nullptr, pUnk, IDD_KVFRAMERATEPROP, IDS_TITLE) {}

// Covers a page destroyed without a preceding OnDisconnect.
CKvFrameRateProp::~CKvFrameRateProp() { ReleaseInterfaces(); }

void CKvFrameRateProp::ReleaseInterfaces() {
    SafeRelease(m_pConversion);
    SafeRelease(m_pAutoConfig);
    SafeRelease(m_pSplitScreen);
}

HRESULT CKvFrameRateProp::OnConnect(IUnknown* pUnknown) {
    CheckPointer(pUnknown, E_POINTER);
    // A second connection without a disconnection in between must not leak the first one's references.
    ReleaseInterfaces();
    // All three interfaces are required. Those obtained before a failed query stay in their
    // members until the next ReleaseInterfaces.
    if (FAILED(pUnknown->QueryInterface(IID_IKvFramerateConversion, reinterpret_cast<void**>(&m_pConversion))) ||
        FAILED(pUnknown->QueryInterface(IID_IKvFramerateAutoConfig, reinterpret_cast<void**>(&m_pAutoConfig))) ||
        FAILED(pUnknown->QueryInterface(IID_ISplitScreenEffect, reinterpret_cast<void**>(&m_pSplitScreen)))) {
        return E_NOINTERFACE;
    }
    // No dialog shows these values yet, so an apply before activation must use the fields and not
    // read controls.
    m_bActive = FALSE;

    m_pConversion->GetConversionMode(&m_mode);
    m_pConversion->GetAvgTimePerFrame(&m_frameDuration);
    m_pConversion->GetConversionFlags(&m_flags);
    BOOL autoConfig = FALSE;
    m_pAutoConfig->GetAutoConfig(&autoConfig);
    m_autoConfig = autoConfig != FALSE;
    m_splitScreen = m_pSplitScreen->GetSplitScreen();
    return S_OK;
}

HRESULT CKvFrameRateProp::OnDisconnect() {
    // Taken before the release, since afterwards the pointers no longer tell whether there was a
    // connection.
    const bool wasConnected = m_pConversion != nullptr && m_pAutoConfig != nullptr;
    ReleaseInterfaces();
    return wasConnected ? S_OK : E_UNEXPECTED;
}

HRESULT CKvFrameRateProp::OnActivate() {
    // Must run while m_bActive is still FALSE: that makes it fill the method list and keeps the
    // notifications it causes from marking the page dirty.
    WriteControls();
    m_bActive = TRUE;
    return S_OK;
}

HRESULT CKvFrameRateProp::OnDeactivate() {
    // Saves the user's entries in the fields, from which a later apply or activation takes them.
    ReadControls();
    m_bActive = FALSE;
    return S_OK;
}

HRESULT CKvFrameRateProp::OnApplyChanges() {
    if (m_pConversion == nullptr || m_pAutoConfig == nullptr || m_pSplitScreen == nullptr) return E_UNEXPECTED;
    // Without a dialog the fields already hold what the controls showed at the last deactivation.
    if (m_bActive) ReadControls();

    // A failure here does not stop the later setters; the results are judged together at the end.
    const HRESULT hrRate = m_pConversion->SetAvgTimePerFrame(m_frameDuration);
    // Options the page did not change are not written, so a running filter's refusal of option
    // changes only shows when the user really changed one.
    HRESULT hrFlags = S_OK;
    DWORD current = 0;
    // If the current flags cannot be read, they are written anyway, as nothing shows that they
    // match.
    if (FAILED(m_pConversion->GetConversionFlags(&current)) || current != m_flags) {
        hrFlags = m_pConversion->SetConversionFlags(m_flags);
    }
    m_pAutoConfig->SetAutoConfig(m_autoConfig ? TRUE : FALSE);
    m_pSplitScreen->SetSplitScreen(m_splitScreen);
    const HRESULT hrMode = m_pConversion->SetConversionMode(m_mode);

    // The mode's error outranks the rate's, and the rate's outranks the flags'. If rate and flags
    // are both refused, the caller gets the rate's code.
    if (FAILED(hrMode)) return hrMode;
    if (FAILED(hrRate)) return hrRate;
    if (FAILED(hrFlags)) return hrFlags;
    return hrMode;
}

INT_PTR CKvFrameRateProp::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg != WM_COMMAND) return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    // Done before the m_bActive test, so the edit's enabled state also follows the notifications
    // raised while WriteControls fills the page.
    UpdateCustomRateEdit(hwnd);
    // Filling the controls when the page is shown is not a change of the user's.
    if (m_bActive) {
        m_bDirty = TRUE;
        if (m_pPageSite != nullptr) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    return TRUE;
}

void CKvFrameRateProp::UpdateCustomRateEdit(HWND hwnd) {
    EnableWindow(GetDlgItem(hwnd, IDC_CUSTOMRATE), IsChecked(hwnd, IDC_CUSTOM) ? TRUE : FALSE);
}

void CKvFrameRateProp::WriteControls() {
    HWND dlg = m_hwnd;
    // Adding the names again to a dialog already shown would list each method twice.
    if (!m_bActive) {
        for (const WCHAR* name : kModeNames) {
            SendDlgItemMessage(dlg, IDC_METHOD, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
    }
    SendDlgItemMessage(dlg, IDC_METHOD, CB_SETCURSEL, m_mode < kModeCount ? m_mode : 0, 0);

    // Custom stays selected unless the duration matches exactly: 333667 selects NTSC, 333666
    // selects Custom.
    int rateButton = IDC_CUSTOM;
    if (m_frameDuration == kNtscDuration) rateButton = IDC_NTSC;
    if (m_frameDuration == kPalDuration) rateButton = IDC_PAL;
    if (m_frameDuration == kCinemaDuration) rateButton = IDC_CINEMA;
    if (m_frameDuration == kMonitorDuration) rateButton = IDC_MONITOR;
    // CheckDlgButton changes just the one button, so the other four are cleared explicitly.
    for (int button : {IDC_NTSC, IDC_PAL, IDC_CINEMA, IDC_MONITOR, IDC_CUSTOM}) {
        SetChecked(dlg, button, button == rateButton);
    }
    // Filled for fixed rates too, so switching to Custom starts from the current duration, such as
    // 400000 after PAL. It follows the radio buttons because setting the text raises a WM_COMMAND,
    // whose handler looks at the Custom button.
    SetDlgItemInt(dlg, IDC_CUSTOMRATE, static_cast<UINT>(static_cast<uint64_t>(m_frameDuration) & 0xFFFFFFFFu), FALSE);

    SetChecked(dlg, IDC_AUTOCONFIG, m_autoConfig);
    SetChecked(dlg, IDC_SPLITSCREEN, m_splitScreen != 0);
    for (const OptionBox& box : kOptionBoxes) SetChecked(dlg, box.control, (m_flags & box.bit) != 0);
}

void CKvFrameRateProp::ReadControls() {
    HWND dlg = m_hwnd;
    const LRESULT sel = SendDlgItemMessage(dlg, IDC_METHOD, CB_GETCURSEL, 0, 0);
    // With nothing selected, CB_GETCURSEL returns CB_ERR, which is -1, and the mode becomes 0.
    m_mode = sel >= 0 && sel < static_cast<LRESULT>(kModeCount) ? static_cast<DWORD>(sel) : 0;

    bool fixed = false;
    for (const RateChoice& choice : kRateChoices) {
        if (IsChecked(dlg, choice.control)) {
            m_frameDuration = choice.duration;
            fixed = true;
            break;
        }
    }
    // Reached with Custom checked or with no button checked at all.
    if (!fixed) {
        BOOL translated = FALSE;
        const UINT typed = GetDlgItemInt(dlg, IDC_CUSTOMRATE, &translated, FALSE);
        // An empty edit, or a number too large for a UINT, is not translated and gives duration 0.
        m_frameDuration = translated ? static_cast<REFERENCE_TIME>(typed) : 0;
    }

    m_autoConfig = IsChecked(dlg, IDC_AUTOCONFIG);
    m_splitScreen = IsChecked(dlg, IDC_SPLITSCREEN) ? 1 : 0;
    // Rebuilt from zero, so a bit without a row in kOptionBoxes does not survive a read.
    m_flags = 0;
    for (const OptionBox& box : kOptionBoxes) {
        if (IsChecked(dlg, box.control)) m_flags |= box.bit;
    }
}
