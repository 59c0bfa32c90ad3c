// The window functions of platform/dialog.h on Windows: the system's own
// windows, with dialogs built by the system from the module's template data.
//
// This file sees the system's declarations and not the layer's, so each of the
// layer's functions is written here with the standard types its declaration
// stands for (BOOL int, UINT and DWORD uint32_t, WPARAM uintptr_t, LPARAM,
// LRESULT and LONG_PTR intptr_t); the linker pairs them with their callers.
//
// The system's headers call their window handle type HWND__, as the layer
// does. Renamed while they are read, the system's HWND is a type of its own,
// so that the layer's functions, which take the layer's HWND, are overloads
// of the system's functions of the same names instead of colliding with them.
#define HWND__ KvSystemWindow
#include <windows.h>
#undef HWND__

// The layer's names that the system's headers map to their wide forms.
#undef CreateWindowEx
#undef CreateDialogIndirectParam
#undef SendMessage
#undef SendDlgItemMessage
#undef SetWindowText
#undef GetWindowText
#undef GetWindowTextLength
#undef SetDlgItemText
#undef GetDlgItemText
#undef GetWindowLongPtr
#undef SetWindowLongPtr

#include <atomic>
#include <cstdint>
#include <vector>

#include "win32/dialog_template.h"

// The layer's window handle (never defined on Windows: its values are the
// system's window handles).
struct HWND__;

namespace {

using LayerWindow = HWND__*;
using LayerDialogProc = intptr_t (*)(LayerWindow, uint32_t, uintptr_t, intptr_t);

HWND Sys(LayerWindow w) { return reinterpret_cast<HWND>(w); }
LayerWindow Layer(HWND w) { return reinterpret_cast<LayerWindow>(w); }
BOOL Bool(BOOL b) { return b != FALSE ? TRUE : FALSE; }

// Top-level windows and dialogs made through these functions and not yet
// destroyed through them.
std::atomic<int> g_liveWindows{0};

// The layer's procedure of the dialog being made on this thread, until its
// first message (before WM_INITDIALOG) fixes it to the dialog.
thread_local LayerDialogProc t_startingProc = nullptr;
const WCHAR kProcProp[] = L"KvDialogProc";

// The system's dialog procedure of every dialog made here; its last message
// (WM_NCDESTROY) drops the layer's procedure.
INT_PTR CALLBACK DialogProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<LayerDialogProc>(::GetPropW(hwnd, kProcProp));
    if (proc == nullptr && t_startingProc != nullptr) {
        proc = t_startingProc;
        t_startingProc = nullptr;
        ::SetPropW(hwnd, kProcProp, reinterpret_cast<HANDLE>(proc));
    }
    if (proc == nullptr) return FALSE;
    if (msg == WM_NCDESTROY) ::RemovePropW(hwnd, kProcProp);
    return proc(Layer(hwnd), msg, wParam, static_cast<intptr_t>(lParam));
}

HINSTANCE InstanceOr(HINSTANCE instance) { return instance != nullptr ? instance : ::GetModuleHandleW(nullptr); }

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool IsWindowOfClass(HWND hwnd, const wchar_t* className) {
    WCHAR name[64] = {};
    if (::GetClassNameW(hwnd, name, 64) == 0) return false;
    return ::lstrcmpiW(name, className) == 0;
}

// Runs f on a copy of the rectangle and copies it back when f succeeds.
template <class F>
BOOL OnRect(RECT* rect, F f) {
    if (rect == nullptr) return FALSE;
    RECT rc = *rect;
    if (!f(&rc)) return FALSE;
    *rect = rc;
    return TRUE;
}

}  // namespace

namespace kv::ui {

int LiveWindowCount() { return g_liveWindows.load(); }

BOOL ClickButton(LayerWindow hDlg, int nIDDlgItem) {
    HWND w = ::GetDlgItem(Sys(hDlg), nIDDlgItem);
    if (w == nullptr || !IsWindowOfClass(w, L"Button") || !::IsWindowEnabled(w)) return FALSE;
    // The button's own click: an auto button changes its state, then BN_CLICKED.
    ::SendMessageW(w, BM_CLICK, 0, 0);
    return TRUE;
}

BOOL SelectComboItem(LayerWindow hDlg, int nIDDlgItem, int index) {
    HWND w = ::GetDlgItem(Sys(hDlg), nIDDlgItem);
    if (w == nullptr || !IsWindowOfClass(w, L"ComboBox") || !::IsWindowEnabled(w)) return FALSE;
    if (index < 0 || index >= static_cast<int>(::SendMessageW(w, CB_GETCOUNT, 0, 0))) return FALSE;
    ::SendMessageW(w, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // What the list box sends its owner when the user picks an entry.
    ::SendMessageW(Sys(hDlg), WM_COMMAND, MAKEWPARAM(nIDDlgItem, CBN_SELCHANGE), reinterpret_cast<LPARAM>(w));
    return TRUE;
}

BOOL TypeText(LayerWindow hDlg, int nIDDlgItem, const wchar_t* text, bool allowAnyText) {
    HWND w = ::GetDlgItem(Sys(hDlg), nIDDlgItem);
    if (w == nullptr || !IsWindowOfClass(w, L"Edit") || !::IsWindowEnabled(w)) return FALSE;
    if (text == nullptr) text = L"";
    if (!allowAnyText && (static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_STYLE)) & ES_NUMBER) != 0) {
        for (const wchar_t* p = text; *p != 0; ++p) {
            if (*p < L'0' || *p > L'9') return FALSE;
        }
    }
    // The edit sends EN_CHANGE itself.
    return Bool(::SetWindowTextW(w, text));
}

}  // namespace kv::ui

// A name the system does not know becomes a plain window class of the
// program's own.
LayerWindow CreateWindowEx(uint32_t dwExStyle, const wchar_t* lpClassName, const wchar_t* lpWindowName,
                           uint32_t dwStyle, int X, int Y, int nWidth, int nHeight, LayerWindow hWndParent, HMENU hMenu,
                           HINSTANCE hInstance, void*) {
    HINSTANCE module = InstanceOr(hInstance);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    if (lpClassName != nullptr && !IS_INTRESOURCE(lpClassName) && !::GetClassInfoExW(module, lpClassName, &info) &&
        !::GetClassInfoExW(nullptr, lpClassName, &info)) {
        info = WNDCLASSEXW{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &PlainWindowProc;
        info.hInstance = module;
        info.lpszClassName = lpClassName;
        if (!::RegisterClassExW(&info)) return nullptr;
    }
    HWND w = ::CreateWindowExW(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, Sys(hWndParent),
                               hMenu, module, nullptr);
    if (w != nullptr) g_liveWindows.fetch_add(1);
    return Layer(w);
}

LayerWindow CreateDialogIndirectParam(HINSTANCE hInstance, const DialogTemplate* lpTemplate, LayerWindow hWndParent,
                                      LayerDialogProc lpDialogFunc, intptr_t dwInitParam) {
    if (lpTemplate == nullptr || lpDialogFunc == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<uint32_t> words;
    if (!kv::ui::WriteDialogTemplate(*lpTemplate, &words)) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    t_startingProc = lpDialogFunc;
    HWND dlg = ::CreateDialogIndirectParamW(InstanceOr(hInstance), reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                            Sys(hWndParent), &DialogProcedure, dwInitParam);
    t_startingProc = nullptr;  // still set when no message reached the dialog
    if (dlg == nullptr) return nullptr;
    g_liveWindows.fetch_add(1);
    return Layer(dlg);
}

BOOL DestroyWindow(LayerWindow hWnd) {
    if (!::DestroyWindow(Sys(hWnd))) return FALSE;
    g_liveWindows.fetch_sub(1);
    return TRUE;
}

intptr_t SendMessage(LayerWindow hWnd, uint32_t Msg, uintptr_t wParam, intptr_t lParam) {
    return ::SendMessageW(Sys(hWnd), Msg, wParam, lParam);
}
LayerWindow GetDlgItem(LayerWindow hDlg, int nIDDlgItem) { return Layer(::GetDlgItem(Sys(hDlg), nIDDlgItem)); }
int GetDlgCtrlID(LayerWindow hWnd) { return ::GetDlgCtrlID(Sys(hWnd)); }
intptr_t SendDlgItemMessage(LayerWindow hDlg, int nIDDlgItem, uint32_t Msg, uintptr_t wParam, intptr_t lParam) {
    HWND w = ::GetDlgItem(Sys(hDlg), nIDDlgItem);
    return w != nullptr ? ::SendMessageW(w, Msg, wParam, lParam) : 0;
}

BOOL SetWindowText(LayerWindow hWnd, const wchar_t* lpString) { return Bool(::SetWindowTextW(Sys(hWnd), lpString)); }
int GetWindowText(LayerWindow hWnd, wchar_t* lpString, int nMaxCount) {
    return ::GetWindowTextW(Sys(hWnd), lpString, nMaxCount);
}
int GetWindowTextLength(LayerWindow hWnd) { return ::GetWindowTextLengthW(Sys(hWnd)); }
BOOL SetDlgItemText(LayerWindow hDlg, int nIDDlgItem, const wchar_t* lpString) {
    HWND w = ::GetDlgItem(Sys(hDlg), nIDDlgItem);
    return w != nullptr ? Bool(::SetWindowTextW(w, lpString)) : FALSE;
}
uint32_t GetDlgItemText(LayerWindow hDlg, int nIDDlgItem, wchar_t* lpString, int cchMax) {
    HWND w = ::GetDlgItem(Sys(hDlg), nIDDlgItem);
    if (w == nullptr) {
        if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
        return 0;
    }
    return static_cast<uint32_t>(::GetWindowTextW(w, lpString, cchMax));
}
BOOL SetDlgItemInt(LayerWindow hDlg, int nIDDlgItem, uint32_t uValue, BOOL bSigned) {
    return Bool(::SetDlgItemInt(Sys(hDlg), nIDDlgItem, uValue, Bool(bSigned)));
}
uint32_t GetDlgItemInt(LayerWindow hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    BOOL ok = FALSE;
    const UINT v = ::GetDlgItemInt(Sys(hDlg), nIDDlgItem, &ok, Bool(bSigned));
    if (lpTranslated != nullptr) *lpTranslated = ok;
    return v;
}

BOOL CheckDlgButton(LayerWindow hDlg, int nIDButton, uint32_t uCheck) {
    return Bool(::CheckDlgButton(Sys(hDlg), nIDButton, uCheck));
}
uint32_t IsDlgButtonChecked(LayerWindow hDlg, int nIDButton) { return ::IsDlgButtonChecked(Sys(hDlg), nIDButton); }

BOOL EnableWindow(LayerWindow hWnd, BOOL bEnable) { return Bool(::EnableWindow(Sys(hWnd), Bool(bEnable))); }
BOOL IsWindowEnabled(LayerWindow hWnd) { return Bool(::IsWindowEnabled(Sys(hWnd))); }
BOOL ShowWindow(LayerWindow hWnd, int nCmdShow) { return Bool(::ShowWindow(Sys(hWnd), nCmdShow)); }
BOOL IsWindowVisible(LayerWindow hWnd) { return Bool(::IsWindowVisible(Sys(hWnd))); }
BOOL MoveWindow(LayerWindow hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return Bool(::MoveWindow(Sys(hWnd), X, Y, nWidth, nHeight, Bool(bRepaint)));
}
BOOL GetWindowRect(LayerWindow hWnd, RECT* lpRect) {
    return OnRect(lpRect, [hWnd](RECT* rc) { return ::GetWindowRect(Sys(hWnd), rc) != FALSE; });
}
BOOL MapDialogRect(LayerWindow hDlg, RECT* lpRect) {
    return OnRect(lpRect, [hDlg](RECT* rc) { return ::MapDialogRect(Sys(hDlg), rc) != FALSE; });
}

LayerWindow GetParent(LayerWindow hWnd) { return Layer(::GetParent(Sys(hWnd))); }
LayerWindow GetWindow(LayerWindow hWnd, uint32_t uCmd) { return Layer(::GetWindow(Sys(hWnd), uCmd)); }
intptr_t GetWindowLongPtr(LayerWindow hWnd, int nIndex) { return ::GetWindowLongPtrW(Sys(hWnd), nIndex); }
intptr_t SetWindowLongPtr(LayerWindow hWnd, int nIndex, intptr_t dwNewLong) {
    return ::SetWindowLongPtrW(Sys(hWnd), nIndex, dwNewLong);
}
