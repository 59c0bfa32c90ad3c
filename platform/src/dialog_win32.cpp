// The window functions of platform/dialog.h on Windows: the system's windows,
// with dialogs built by the system from the module's template data.
#if defined(_WIN32)

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/comalloc.h"
#include "platform/dialog.h"
#include "platform/sync.h"
#include "win32_bridge.h"

namespace {

// Top-level windows and dialogs made through these functions and not yet
// destroyed through them.
std::atomic<int> g_liveWindows{0};

// Sys and Layer only change the handle's type between the layer's HWND and the bridge's void
// pointer, so a null handle stays null in both directions.
void* Sys(HWND h) { return static_cast<void*>(h); }
HWND Layer(void* h) { return static_cast<HWND>(h); }

// An extended dialog template (DLGTEMPLATEEX with its DLGITEMTEMPLATEEX
// entries) built in memory from the template data.
class TemplateWriter {
public:
    // Appends the fields in the order the system reads them. The bytes are never cleared, so one
    // writer serves one template. The vectors throw when memory runs out, which the caller sees as
    // false.
    bool Write(const DialogTemplate& t) {
        try {
            Word(t.dlgVer);
            Word(t.signature);
            Dword(t.helpID);
            Dword(t.exStyle);
            Dword(t.style);
            Word(t.cDlgItems);
            Short(t.x);
            Short(t.y);
            Short(t.cx);
            Short(t.cy);
            NameOrOrdinal(t.menu);
            NameOrOrdinal(t.windowClass);
            Text(t.title);
            // The format has the font fields only when DS_SETFONT is set. Written without it, they
            // would be read as the start of the first item.
            if ((t.style & DS_SETFONT) != 0) {
                Word(t.pointsize);
                Word(t.weight);
                Byte(t.italic);
                Byte(t.charset);
                Text(t.typeface);
            }
            for (WORD i = 0; i < t.cDlgItems; ++i) {
                const DialogItemTemplate& item = t.items[i];
                // Each item starts on a DWORD boundary. With no menu, class or title the header is
                // 32 bytes. A font named Arial adds 18, which makes 50, so two zero bytes follow
                // and the first item starts at 52.
                AlignDword();
                Dword(item.helpID);
                Dword(item.exStyle);
                Dword(item.style);
                Short(item.x);
                Short(item.y);
                Short(item.cx);
                Short(item.cy);
                Dword(item.id);
                // 0xFFFF announces that the class follows as a number and not as text.
                Word(0xFFFF);
                Word(item.windowClass);
                NameOrOrdinal(item.title);
                Word(0);  // no creation data
            }
            // Rounds up to whole DWORDs, so 50 bytes take 13 elements and the last two bytes stay
            // zero. A vector of DWORD gives the alignment that a vector of bytes does not promise.
            m_words.assign((m_bytes.size() + 3) / 4, 0);
            std::memcpy(m_words.data(), m_bytes.data(), m_bytes.size());
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // DWORD-aligned, as the system requires.
    const void* Data() const { return m_words.data(); }

private:
    void Byte(BYTE v) { m_bytes.push_back(v); }
    void Word(WORD v) {
        Byte(static_cast<BYTE>(v & 0xFF));
        Byte(static_cast<BYTE>(v >> 8));
    }
    void Short(SHORT v) { Word(static_cast<WORD>(v)); }
    void Dword(DWORD v) {
        Word(static_cast<WORD>(v & 0xFFFF));
        Word(static_cast<WORD>(v >> 16));
    }
    // A null string is written like an empty one, as the terminator alone.
    void Text(LPCWSTR s) {
        for (; s != nullptr && *s != 0; ++s) Word(static_cast<WORD>(*s));
        Word(0);
    }
    // Writes one zero word for none, 0xFFFF and a number for an ordinal, or the text itself. The
    // null test comes first because IS_INTRESOURCE accepts null too.
    void NameOrOrdinal(LPCWSTR s) {
        if (s == nullptr) {
            Word(0);
        } else if (IS_INTRESOURCE(s)) {
            Word(0xFFFF);
            Word(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(s)));
        } else {
            Text(s);
        }
    }
    void AlignDword() {
        while (m_bytes.size() % 4 != 0) Byte(0);
    }

    std::vector<BYTE> m_bytes;
    std::vector<DWORD> m_words;
};

// The layer's dialog procedure behind the system's; freed with the dialog.
intptr_t DialogCallback(void* context, void* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // The context is the heap cell that CreateDialogIndirectParam filled. The message is passed on
    // before the cell is freed, so the procedure sees WM_NCDESTROY as well.
    auto* proc = static_cast<DLGPROC*>(context);
    const INT_PTR r = (*proc)(Layer(hwnd), msg, wParam, lParam);
    if (msg == 0x0082) delete proc;  // WM_NCDESTROY: the last message
    return r;
}

}  // namespace

namespace kv::ui {

int LiveWindowCount() { return g_liveWindows.load(); }

namespace {
// FALSE leaves each message to the dialog's default handling, which is enough for a window that is
// only measured.
INT_PTR NoHandling(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

BOOL DialogTemplateSize(HINSTANCE hInstance, const DialogTemplate& dialogTemplate, SIZE* size) {
    if (size == nullptr) return FALSE;
    // A hidden top-level copy with the template's font and no controls: the
    // system maps its dialog units with the base units of that font as it
    // really renders it, which the page's own dialog gets too.
    constexpr DWORD kPopup = 0x80000000u;
    DialogTemplate measured = dialogTemplate;
    // The copy has no parent, which a child style would need, and it must not appear on the
    // screen.
    measured.style = (dialogTemplate.style & ~(WS_CHILD | WS_VISIBLE)) | kPopup;
    measured.cDlgItems = 0;
    measured.items = nullptr;
    HWND dlg = CreateDialogIndirectParam(hInstance, &measured, nullptr, &NoHandling, 0);
    if (dlg == nullptr) return FALSE;
    // Dialog units scale with the font. With base units of 6 by 13, 200 by 80 units become 200 * 6
    // / 4 = 300 by 80 * 13 / 8 = 130 pixels.
    RECT rc = {0, 0, dialogTemplate.cx, dialogTemplate.cy};
    const BOOL mapped = MapDialogRect(dlg, &rc);
    // Destroyed before the result is looked at, so a failed mapping leaves no window behind.
    DestroyWindow(dlg);
    if (!mapped) return FALSE;
    *size = {rc.right - rc.left, rc.bottom - rc.top};
    return TRUE;
}

// Refuses what a user could not click: a missing control, one of another class or a disabled
// button. TRUE says that the click was sent, not that the dialog acted on it.
BOOL ClickButton(HWND hDlg, int nIDDlgItem) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr || !kv::win::IsWindowOfClass(Sys(w), L"Button") || !IsWindowEnabled(w)) return FALSE;
    // The button's own click: an auto button changes its state, then BN_CLICKED.
    SendMessage(w, BM_CLICK, 0, 0);
    return TRUE;
}

BOOL SelectComboItem(HWND hDlg, int nIDDlgItem, int index) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr || !kv::win::IsWindowOfClass(Sys(w), L"ComboBox") || !IsWindowEnabled(w)) return FALSE;
    // With three entries the indexes 0 to 2 pass. A count of -1, the combo box's error value,
    // refuses every index.
    if (index < 0 || index >= static_cast<int>(SendMessage(w, CB_GETCOUNT, 0, 0))) return FALSE;
    // CB_SETCURSEL does not notify the dialog, so the WM_COMMAND is sent by hand. It comes second
    // so that a handler that asks for the selection gets the new entry.
    SendMessage(w, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // What the list box sends its owner when the user picks an entry.
    SendMessage(hDlg, WM_COMMAND, MAKEWPARAM(nIDDlgItem, CBN_SELCHANGE), reinterpret_cast<LPARAM>(w));
    return TRUE;
}

BOOL TypeText(HWND hDlg, int nIDDlgItem, LPCWSTR text, bool allowAnyText) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr || !kv::win::IsWindowOfClass(Sys(w), L"Edit") || !IsWindowEnabled(w)) return FALSE;
    // A null text clears the field.
    if (text == nullptr) text = L"";
    // Setting the text bypasses the digit filter that ES_NUMBER applies to typing, so the filter
    // is repeated here: "42" and an empty text pass, "-5" does not. allowAnyText skips this test
    // but not the ones above.
    if (!allowAnyText && (static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)) & ES_NUMBER) != 0) {
        for (LPCWSTR p = text; *p != 0; ++p) {
            if (*p < L'0' || *p > L'9') return FALSE;
        }
    }
    // The edit sends EN_CHANGE itself.
    return SetWindowText(w, text);
}

}  // namespace kv::ui

// The creation parameter in the last argument is ignored.
HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID) {
    HWND w = Layer(kv::win::CreateWindowOfClass(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight,
                                                Sys(hWndParent), hMenu, hInstance));
    if (w != nullptr) g_liveWindows.fetch_add(1);
    return w;
}

// The procedure pointer sits in a heap cell because it must outlive this call. The cell has one
// owner at a time: this function until a message reaches DialogCallback, and from then on the
// callback.
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DialogTemplate* lpTemplate, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (lpTemplate == nullptr || lpDialogFunc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    TemplateWriter writer;
    DLGPROC* proc = kv::com::NewNoThrow<DLGPROC>(lpDialogFunc);
    // Either step may have failed here. Deleting a null cell does nothing, so one exit serves
    // both.
    if (proc == nullptr || !writer.Write(*lpTemplate)) {
        delete proc;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool taken = false;
    HWND dlg = Layer(kv::win::CreateDialogFromTemplate(hInstance, writer.Data(), Sys(hWndParent), &DialogCallback, proc,
                                                       dwInitParam, &taken));
    // Comes before the null check, so that a creation that failed before the first message still
    // frees the cell. After a first message the cell is the callback's, and deleting it here would
    // free it twice.
    if (!taken) delete proc;  // no message reached the dialog's procedure
    if (dlg == nullptr) return nullptr;
    g_liveWindows.fetch_add(1);
    return dlg;
}

// The count goes down only when the window was really destroyed, so a failed call leaves it as it
// was.
BOOL DestroyWindow(HWND hWnd) {
    if (!kv::win::DestroyWindowObject(Sys(hWnd))) return FALSE;
    g_liveWindows.fetch_sub(1);
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return kv::win::SendMessageTo(Sys(hWnd), Msg, wParam, lParam);
}
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) { return Layer(kv::win::DialogItem(Sys(hDlg), nIDDlgItem)); }
int GetDlgCtrlID(HWND hWnd) { return kv::win::ControlId(Sys(hWnd)); }
// A missing control gives 0, which the caller cannot tell from a control that answered 0.
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    return w != nullptr ? SendMessage(w, Msg, wParam, lParam) : 0;
}

BOOL SetWindowText(HWND hWnd, LPCWSTR lpString) { return kv::win::SetText(Sys(hWnd), lpString) ? TRUE : FALSE; }
int GetWindowText(HWND hWnd, LPWSTR lpString, int nMaxCount) { return kv::win::Text(Sys(hWnd), lpString, nMaxCount); }
int GetWindowTextLength(HWND hWnd) { return kv::win::TextLength(Sys(hWnd)); }
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    return w != nullptr ? SetWindowText(w, lpString) : FALSE;
}
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr) {
        // Leaves an empty string, so a caller that ignores the returned 0 does not read an unset
        // buffer.
        if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowText(w, lpString, cchMax));
}
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    // Any nonzero BOOL counts as true, and the answer goes back as exactly TRUE or FALSE. The
    // wrappers below convert in the same way.
    return kv::win::SetDialogItemInt(Sys(hDlg), nIDDlgItem, uValue, bSigned != FALSE) ? TRUE : FALSE;
}
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    return kv::win::DialogItemInt(Sys(hDlg), nIDDlgItem, lpTranslated, bSigned != FALSE);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    return kv::win::CheckButton(Sys(hDlg), nIDButton, uCheck) ? TRUE : FALSE;
}
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) { return kv::win::ButtonChecked(Sys(hDlg), nIDButton); }

BOOL EnableWindow(HWND hWnd, BOOL bEnable) { return kv::win::Enable(Sys(hWnd), bEnable != FALSE) ? TRUE : FALSE; }
BOOL IsWindowEnabled(HWND hWnd) { return kv::win::IsEnabled(Sys(hWnd)) ? TRUE : FALSE; }
BOOL ShowWindow(HWND hWnd, int nCmdShow) { return kv::win::Show(Sys(hWnd), nCmdShow) ? TRUE : FALSE; }
BOOL IsWindowVisible(HWND hWnd) { return kv::win::IsVisible(Sys(hWnd)) ? TRUE : FALSE; }
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return kv::win::MoveTo(Sys(hWnd), X, Y, nWidth, nHeight, bRepaint != FALSE) ? TRUE : FALSE;
}

namespace {
// Carries a RECT through a bridge call that takes four integers, in the order left, top, right,
// bottom. The values go in as well as out because the mapping converts the rectangle it is given.
// On failure the caller's rectangle stays unchanged.
BOOL WithRect(LPRECT lpRect, bool (*f)(void*, int32_t[4]), HWND hWnd) {
    if (lpRect == nullptr) return FALSE;
    int32_t r[4] = {lpRect->left, lpRect->top, lpRect->right, lpRect->bottom};
    if (!f(Sys(hWnd), r)) return FALSE;
    *lpRect = {r[0], r[1], r[2], r[3]};
    return TRUE;
}
}  // namespace

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) { return WithRect(lpRect, &kv::win::WindowRect, hWnd); }
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) { return WithRect(lpRect, &kv::win::MapDialogUnits, hDlg); }

HWND GetParent(HWND hWnd) { return Layer(kv::win::ParentOf(Sys(hWnd))); }
HWND GetWindow(HWND hWnd, UINT uCmd) { return Layer(kv::win::Related(Sys(hWnd), uCmd)); }
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) { return kv::win::WindowLong(Sys(hWnd), nIndex); }
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    return kv::win::SetWindowLongValue(Sys(hWnd), nIndex, dwNewLong);
}

#endif  // _WIN32
