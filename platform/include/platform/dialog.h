// A headless model of Win32 windows, dialogs and the standard controls; on
// Windows the same functions work on the system's windows (win32/dialog.cpp),
// and dialogs are built by the system from the same template data.
//
// There is no screen: a window is an object with a class, a style, an id, a
// text, a rectangle, a parent and its children. Dialogs are built from a
// dialog template held as data (the module's resources, below) and run their
// dialog procedure for every message, exactly as a dialog box would; buttons,
// edits, statics and combo boxes answer the messages of their Win32 classes
// and notify their parent with WM_COMMAND where the real controls do.
//
// Every operation on a window goes through the window object's own virtual
// functions, so a window made by one copy of this layer (a COM server module
// keeps its own) works from every other copy in the process, as an HWND is a
// system-wide handle on Windows. An HWND stays valid until DestroyWindow;
// using it afterwards is a caller error, as on Windows. Windows are not
// thread-safe: one thread (the property frame's) works with them.
#pragma once

#include <cstdint>

#include "platform/dshow_types.h"
#include "platform/wintypes.h"

// ---------------------------------------------------------------------------
// Messages, notifications and styles (their Win32 values)
// ---------------------------------------------------------------------------
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0x0000;
inline constexpr WPARAM BST_CHECKED = 0x0001;
inline constexpr WPARAM BST_INDETERMINATE = 0x0002;

inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr LRESULT CB_OKAY = 0;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr LRESULT CB_ERRSPACE = -2;

// Notification codes (high word of WM_COMMAND's wParam).
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD EN_CHANGE = 0x0300;

inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_VSCROLL = 0x00200000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000u;

inline constexpr DWORD DS_SETFONT = 0x40u;
inline constexpr DWORD SS_LEFT = 0x0u;
inline constexpr DWORD SS_CENTER = 0x1u;
inline constexpr DWORD SS_RIGHT = 0x2u;
inline constexpr DWORD BS_PUSHBUTTON = 0x0u;
inline constexpr DWORD BS_CHECKBOX = 0x2u;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3u;
inline constexpr DWORD BS_RADIOBUTTON = 0x4u;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9u;
inline constexpr DWORD BS_TYPEMASK = 0xFu;
inline constexpr DWORD ES_CENTER = 0x1u;
inline constexpr DWORD ES_RIGHT = 0x2u;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80u;
inline constexpr DWORD ES_NUMBER = 0x2000u;
inline constexpr DWORD CBS_DROPDOWN = 0x2u;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3u;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// GetWindow relations.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_CHILD = 5;

// GetWindowLongPtr / SetWindowLongPtr slots; a dialog's extra words are
// pointer-sized.
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_ID = -12;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
inline constexpr int DWLP_USER = static_cast<int>(sizeof(LRESULT) + sizeof(void*));

// Predefined control classes, as the ordinals a dialog template names them by.
inline constexpr WORD kClassButton = 0x0080;
inline constexpr WORD kClassEdit = 0x0081;
inline constexpr WORD kClassStatic = 0x0082;
inline constexpr WORD kClassComboBox = 0x0085;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

struct HMENU__;
typedef HMENU__* HMENU;

typedef INT_PTR (*DLGPROC)(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Resource names: a small integer stands for a numbered resource.
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// ---------------------------------------------------------------------------
// Dialog templates as data
// ---------------------------------------------------------------------------
// One control of an extended dialog template (DLGITEMTEMPLATEEX), positions in
// dialog units. windowClass is one of the kClass ordinals.
struct DialogItemTemplate {
    DWORD helpID;
    DWORD exStyle;
    DWORD style;
    SHORT x, y, cx, cy;
    DWORD id;
    WORD windowClass;
    LPCWSTR title;
};

// An extended dialog template (DLGTEMPLATEEX) with its font and its controls
// in template (tab) order.
struct DialogTemplate {
    WORD dlgVer;     // 1
    WORD signature;  // 0xFFFF
    DWORD helpID;
    DWORD exStyle;
    DWORD style;
    SHORT x, y, cx, cy;
    LPCWSTR menu;         // null: none
    LPCWSTR windowClass;  // null: the dialog class
    LPCWSTR title;
    WORD pointsize;
    WORD weight;
    BYTE italic;
    BYTE charset;
    LPCWSTR typeface;
    WORD cDlgItems;
    const DialogItemTemplate* items;
};

namespace kv::ui {

// The resources of the module that holds this copy of the layer, with their
// language. A module's resource file registers them once, before main, through
// a static ResourceRegistration; lookups ignore the HINSTANCE (one module per
// copy of the layer) and take the first entry of a given id.
struct StringResource {
    UINT id;
    LPCWSTR text;
};

class ResourceRegistration {
public:
    ResourceRegistration(WORD language, const DialogTemplate* const* dialogs, const UINT* dialogIds, int dialogCount,
                         const StringResource* strings, int stringCount);
    ResourceRegistration(const ResourceRegistration&) = delete;
    ResourceRegistration& operator=(const ResourceRegistration&) = delete;
};

// The registered template of a dialog, or null.
const DialogTemplate* FindDialogResource(UINT id);

// Dialog units to pixels with a fixed base unit of 6 x 13 pixels (8-point
// "MS Sans Serif" at 96 dots per inch): the headless model's units.
inline LONG DialogUnitsToPixelsX(LONG x) { return x * 6 / 4; }
inline LONG DialogUnitsToPixelsY(LONG y) { return y * 13 / 8; }

// The size in pixels of a dialog built from the template, as the system
// builds it. The headless model converts with its fixed units; on Windows a
// hidden copy of the dialog (the template's font, no controls) is made once
// and its dialog units are mapped by the system, whose base units follow the
// font it really gives the dialog. FALSE when no copy can be made.
BOOL DialogTemplateSize(HINSTANCE hInstance, const DialogTemplate& dialogTemplate, SIZE* size);

// Windows made by this copy of the layer and not yet destroyed (leak checks).
int LiveWindowCount();

// ---------------------------------------------------------------------------
// Test driver: what a user does with the mouse and keyboard
// ---------------------------------------------------------------------------
// A click on a button: an auto check box toggles, an auto radio button is
// checked and every other radio button of its group (the run of siblings from
// the nearest WS_GROUP at or before it to the next WS_GROUP) is cleared; then
// BN_CLICKED goes to the parent. FALSE (nothing happens) for a disabled or
// missing control or one that is not a button.
BOOL ClickButton(HWND hDlg, int nIDDlgItem);
// Picks entry index of a combo box and sends CBN_SELCHANGE. FALSE for a
// disabled or missing control, another class or an index out of range.
BOOL SelectComboItem(HWND hDlg, int nIDDlgItem, int index);
// Replaces an edit's text as typing would and sends EN_CHANGE. An ES_NUMBER
// edit takes only digits, as its keyboard filter does: other text is refused
// (FALSE) unless allowAnyText (a paste) is set. FALSE for a disabled control.
BOOL TypeText(HWND hDlg, int nIDDlgItem, LPCWSTR text, bool allowAnyText = false);

}  // namespace kv::ui

// ---------------------------------------------------------------------------
// The window object (on Windows an HWND is the system's window handle and
// HWND__ is never defined)
// ---------------------------------------------------------------------------
#if !defined(_WIN32)
struct HWND__ {
    // A message to this window: a control's own handling, or a dialog's
    // procedure (0 when it has none).
    virtual LRESULT Message(UINT uMsg, WPARAM wParam, LPARAM lParam) = 0;
    virtual LONG_PTR GetLong(int index) const = 0;
    // Returns the previous value; 0 for an unknown slot.
    virtual LONG_PTR SetLong(int index, LONG_PTR value) = 0;
    virtual HWND Parent() const = 0;
    // GW_CHILD, GW_HWNDNEXT, GW_HWNDPREV; null when there is none.
    virtual HWND Related(UINT relation) const = 0;
    // The child after (or before) child in this window's list; null at either end.
    virtual HWND ChildNextTo(HWND child, bool after) const = 0;
    virtual RECT Rect() const = 0;
    virtual void SetRect(const RECT& rc) = 0;
    // The class ordinal of a predefined control, 0 for dialogs and plain windows.
    virtual WORD ClassOrdinal() const = 0;
    // Child bookkeeping, called by the child's own copy of the layer.
    virtual bool AttachChild(HWND child) = 0;
    virtual void DetachChild(HWND child) = 0;
    // Sends WM_DESTROY, destroys the children (last first), leaves the parent
    // and frees the object.
    virtual void Destroy() = 0;

protected:
    ~HWND__() = default;
};
#endif

// ---------------------------------------------------------------------------
// Win32 functions
// ---------------------------------------------------------------------------
// A top-level or child window. className "Button", "Edit", "Static" or
// "ComboBox" (any case) gives that control; any other name a plain window
// that only keeps its text and children (a property frame's own window).
// hMenu is a child's control id. Null when it cannot be made.
HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
// A modeless dialog from the template, a child of hWndParent, its controls in
// template order; WM_INITDIALOG (wParam the first WS_TABSTOP control, lParam
// dwInitParam) is sent before it returns. Null (ERROR_NOT_ENOUGH_MEMORY) when
// it cannot be made, ERROR_INVALID_PARAMETER for a null template.
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const DialogTemplate* lpTemplate, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
// The same from the registered dialog resource of that id; null
// (ERROR_INVALID_PARAMETER) when there is none.
HWND CreateDialogParam(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                       LPARAM dwInitParam);
BOOL DestroyWindow(HWND hWnd);

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
// 0 when there is no such control.
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);

BOOL SetWindowText(HWND hWnd, LPCWSTR lpString);
int GetWindowText(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLength(HWND hWnd);
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
// Decimal text; bSigned writes uValue as a signed 32-bit number. An edit sends
// EN_CHANGE to its parent, as for any change of its text.
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// The control's text as a decimal number, spaces around it allowed, a leading
// minus only when bSigned. 0 with *lpTranslated FALSE for empty text, other
// characters or a value outside 32 bits (unsigned, or signed with bSigned).
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);

// BM_SETCHECK: no notification.
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);

// Returns nonzero when the window was disabled before; sends WM_ENABLE on a change.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// Returns nonzero when the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
// Dialog units of rc to pixels.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);

HWND GetParent(HWND hWnd);
HWND GetWindow(HWND hWnd, UINT uCmd);
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// The string resource of that id from the registered resources: the number of
// characters copied (without the terminator, truncated to cchBufferMax - 1);
// 0 when there is none or the buffer is null or empty.
int LoadString(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
