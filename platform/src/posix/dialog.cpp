// The headless window model: window objects, dialogs from templates, the standard controls and
// the Win32 functions over them.
#include "platform/dialog.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "platform/comalloc.h"
#include "platform/sync.h"

namespace kv::ui {
namespace {

// Raised by the Window constructor and lowered by its destructor, so it returns to its earlier
// value once all windows made since have been destroyed.
std::atomic<int> g_liveWindows{0};

// Plain stands for any class not known here. Dialog comes only from CreateDialogIndirectParam; no
// class name or ordinal leads to it.
enum class Kind { Plain, Dialog, Button, Edit, Static, ComboBox };

Kind KindOfOrdinal(WORD ordinal) {
    switch (ordinal) {
    case kClassButton:
        return Kind::Button;
    case kClassEdit:
        return Kind::Edit;
    case kClassStatic:
        return Kind::Static;
    case kClassComboBox:
        return Kind::ComboBox;
    default:
        return Kind::Plain;
    }
}

// Plain and Dialog both give 0, so a test for a control's ordinal cannot match them.
WORD OrdinalOfKind(Kind k) {
    switch (k) {
    case Kind::Button:
        return kClassButton;
    case Kind::Edit:
        return kClassEdit;
    case Kind::Static:
        return kClassStatic;
    case Kind::ComboBox:
        return kClassComboBox;
    default:
        return 0;
    }
}

bool SameNameNoCase(LPCWSTR a, const wchar_t* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
    }
    // Equal only if both strings end together; "Edit" against "EditX" stops with one character
    // left and fails.
    return *a == 0 && *b == 0;
}

Kind KindOfName(LPCWSTR name) {
    if (name == nullptr) return Kind::Plain;
    // A class may be given as a number stored in the pointer. This is tested before the string
    // comparisons, which would read that number as an address.
    if (IS_INTRESOURCE(name)) return KindOfOrdinal(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    if (SameNameNoCase(name, L"Button")) return Kind::Button;
    if (SameNameNoCase(name, L"Edit")) return Kind::Edit;
    if (SameNameNoCase(name, L"Static")) return Kind::Static;
    if (SameNameNoCase(name, L"ComboBox")) return Kind::ComboBox;
    return Kind::Plain;
}

// Copies text into buf of cch characters with its terminator; returns the characters copied.
LRESULT CopyText(const std::wstring& text, LPWSTR buf, size_t cch) {
    if (buf == nullptr || cch == 0) return 0;
    // One place is kept for the terminator: "Hello" into a buffer of 4 becomes "Hel" and returns
    // 3. The test above keeps cch - 1 from wrapping at 0.
    const size_t n = std::min(text.size(), cch - 1);
    std::copy_n(text.data(), n, buf);
    buf[n] = 0;
    return static_cast<LRESULT>(n);
}

// Reports a control event to the parent as WM_COMMAND, with the id in the low word and the code in
// the high word. The call is synchronous, so the parent's handler has finished when it returns.
// Without a parent the event is dropped.
void Notify(HWND control, WORD code) {
    HWND parent = control->Parent();
    if (parent == nullptr) return;
    // The id travels in 16 bits, so higher bits of a control id do not reach the handler.
    const WORD id = static_cast<WORD>(control->GetLong(GWL_ID));
    parent->Message(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// One class serves every kind of window, and m_kind decides which messages it understands. Other
// windows are reached only through the virtual HWND__ functions, never by casting to Window, since
// a parent or sibling may come from another copy of this layer. Objects live on the heap and end
// through Destroy, which deletes them.
class Window final : public HWND__ {
public:
    Window(Kind kind, DWORD style, DWORD exStyle, int id, const RECT& rc)
        : m_kind(kind), m_style(style), m_exStyle(exStyle), m_id(id), m_rect(rc) {
        g_liveWindows.fetch_add(1);
    }
    ~Window() { g_liveWindows.fetch_sub(1); }

    // Takes the text; false when it cannot be stored.
    bool SetText(LPCWSTR text) {
        try {
            m_text.assign(text != nullptr ? text : L"");
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    // Sets the child's side of the link only; the parent's list is changed by AttachChild and
    // DetachChild.
    void SetParentLink(HWND parent) { m_parent = parent; }
    void SetDialogProc(DLGPROC proc) { m_dlgProc = proc; }

    LRESULT Message(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (m_kind == Kind::Dialog) return DialogMessage(uMsg, wParam, lParam);
        switch (uMsg) {
        case WM_SETTEXT: {
            // A text that cannot be stored sends no EN_CHANGE. Otherwise the notification follows
            // the change, so a handler that reads the edit gets the new text.
            if (!SetText(reinterpret_cast<LPCWSTR>(lParam))) return FALSE;
            if (m_kind == Kind::Edit) Notify(this, EN_CHANGE);
            return TRUE;
        }
        case WM_GETTEXT:
            return CopyText(ShownText(), reinterpret_cast<LPWSTR>(lParam), wParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(ShownText().size());
        default:
            break;
        }
        if (m_kind == Kind::Button) return ButtonMessage(uMsg, wParam);
        if (m_kind == Kind::ComboBox) return ComboMessage(uMsg, wParam, lParam);
        return 0;
    }

    // Indexes that are not known read as 0, and so do the dialog slots of a window that is not a
    // dialog.
    LONG_PTR GetLong(int index) const override {
        switch (index) {
        case GWL_STYLE:
            return static_cast<LONG_PTR>(m_style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(m_exStyle);
        case GWL_ID:
            return m_id;
        case GWLP_USERDATA:
            return m_userData;
        case DWLP_USER:
            return m_kind == Kind::Dialog ? m_dlgUser : 0;
        case DWLP_MSGRESULT:
            return m_kind == Kind::Dialog ? m_dlgResult : 0;
        default:
            return 0;
        }
    }

    // Stores the value and returns the previous one without sending any message. EnableWindow and
    // ShowWindow send theirs after calling this.
    LONG_PTR SetLong(int index, LONG_PTR value) override {
        // Read before the switch overwrites it.
        LONG_PTR old = GetLong(index);
        switch (index) {
        case GWL_STYLE:
            m_style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            m_exStyle = static_cast<DWORD>(value);
            break;
        case GWL_ID:
            m_id = static_cast<int>(value);
            break;
        case GWLP_USERDATA:
            m_userData = value;
            break;
        case DWLP_USER:
            if (m_kind == Kind::Dialog) m_dlgUser = value;
            break;
        case DWLP_MSGRESULT:
            if (m_kind == Kind::Dialog) m_dlgResult = value;
            break;
        default:
            return 0;
        }
        return old;
    }

    HWND Parent() const override { return m_parent; }

    HWND Related(UINT relation) const override {
        // The first child is the oldest one, as AttachChild appends.
        if (relation == GW_CHILD) return m_children.empty() ? nullptr : m_children.front();
        if (m_parent == nullptr || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV)) return nullptr;
        // The order of siblings is the parent's, which may belong to another copy of the layer.
        return m_parent->ChildNextTo(const_cast<Window*>(this), relation == GW_HWNDNEXT);
    }

    // For children A, B, C the neighbours of B are C with after set and A without. The ends of the
    // list, and a child not in it, give null.
    HWND ChildNextTo(HWND child, bool after) const override {
        auto it = std::find(m_children.begin(), m_children.end(), child);
        if (it == m_children.end()) return nullptr;
        if (after) return ++it == m_children.end() ? nullptr : *it;
        return it == m_children.begin() ? nullptr : *--it;
    }

    RECT Rect() const override { return m_rect; }
    void SetRect(const RECT& rc) override { m_rect = rc; }
    WORD ClassOrdinal() const override { return OrdinalOfKind(m_kind); }

    // The order of attaching becomes the sibling order that Related, GetDlgItem and the radio
    // groups walk. On failure the list is unchanged.
    bool AttachChild(HWND child) override {
        try {
            m_children.push_back(child);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void DetachChild(HWND child) override {
        auto it = std::find(m_children.begin(), m_children.end(), child);
        // A child that is not in the list is ignored.
        if (it != m_children.end()) m_children.erase(it);
    }

    // Ends this window and everything below it. No pointer to any of them may be used afterwards.
    void Destroy() override {
        // Sent first, while the children still exist and a dialog procedure can still read them.
        Message(WM_DESTROY, 0, 0);
        while (!m_children.empty()) m_children.back()->Destroy();
        // This is also what ends the loop above: each child removes itself from its parent's list
        // here, so the list shrinks with every pass.
        if (m_parent != nullptr) m_parent->DetachChild(this);
        // Nothing may touch a member after this.
        delete this;
    }

private:
    // A combo box shows its selected item, or an empty text with no selection; the other kinds
    // show the text they were given.
    std::wstring ShownText() const {
        if (m_kind == Kind::ComboBox) {
            return m_cursel >= 0 && static_cast<size_t>(m_cursel) < m_items.size() ? m_items[m_cursel] : std::wstring();
        }
        return m_text;
    }

    // The three text messages are answered here and do not reach the dialog procedure; any other
    // message goes to it.
    LRESULT DialogMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        switch (uMsg) {
        case WM_SETTEXT:
            return SetText(reinterpret_cast<LPCWSTR>(lParam)) ? TRUE : FALSE;
        case WM_GETTEXT:
            return CopyText(m_text, reinterpret_cast<LPWSTR>(lParam), wParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(m_text.size());
        default:
            break;
        }
        // True while the controls are being created, since the procedure is set only afterwards.
        if (m_dlgProc == nullptr) return 0;
        return static_cast<LRESULT>(m_dlgProc(this, uMsg, wParam, lParam));
    }

    LRESULT ButtonMessage(UINT uMsg, WPARAM wParam) {
        switch (uMsg) {
        case BM_GETCHECK:
            return static_cast<LRESULT>(m_check);
        case BM_SETCHECK:
            // Values beyond the three known states count as checked.
            m_check = wParam <= BST_INDETERMINATE ? wParam : BST_CHECKED;
            return 0;
        case BM_CLICK:
            Click();
            return 0;
        default:
            return 0;
        }
    }

    // Does what a user's click does: changes the state where the button type calls for it, then
    // notifies. Other button types only notify.
    void Click() {
        if ((m_style & WS_DISABLED) != 0) return;
        const DWORD type = m_style & BS_TYPEMASK;
        if (type == BS_AUTOCHECKBOX) {
            // An indeterminate box becomes checked, like an unchecked one.
            m_check = m_check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        } else if (type == BS_AUTORADIOBUTTON) {
            ClearGroupRadios();
            m_check = BST_CHECKED;
        }
        // Comes after the state change, so the handler reads the new state.
        Notify(this, BN_CLICKED);
    }

    // Clears the other radio buttons of this button's group among its siblings.
    void ClearGroupRadios() {
        if (m_parent == nullptr) return;
        std::vector<HWND> siblings;
        try {
            // The siblings are gathered through the parent's virtual functions, which hold the
            // true order. If memory runs out, the group is left as it is.
            for (HWND w = m_parent->Related(GW_CHILD); w != nullptr; w = w->Related(GW_HWNDNEXT)) siblings.push_back(w);
        } catch (const std::bad_alloc&) {
            return;
        }
        auto self = std::find(siblings.begin(), siblings.end(), static_cast<HWND>(this));
        if (self == siblings.end()) return;
        // Walks back to the nearest window with WS_GROUP, or to the first sibling. With radios R1
        // (group), R2, R3 and then a box G (group), a click on R3 goes back to R1, clears R1 and
        // R2, and stops at G.
        auto first = self;
        while (first != siblings.begin() && (static_cast<DWORD>((*first)->GetLong(GWL_STYLE)) & WS_GROUP) == 0) --first;
        for (auto it = first; it != siblings.end(); ++it) {
            const DWORD style = static_cast<DWORD>((*it)->GetLong(GWL_STYLE));
            // The first window is exempt because it normally carries the WS_GROUP that opened this
            // group.
            if (it != first && (style & WS_GROUP) != 0) break;
            const DWORD type = style & BS_TYPEMASK;
            // Only radio buttons are cleared; check boxes and labels in the same group keep their
            // state. BM_SETCHECK sends no notification, so the parent hears only of the clicked
            // button.
            if (*it != this && (*it)->ClassOrdinal() == kClassButton &&
                (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON)) {
                (*it)->Message(BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
    }

    LRESULT ComboMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
        switch (uMsg) {
        case CB_ADDSTRING: {
            LPCWSTR s = reinterpret_cast<LPCWSTR>(lParam);
            try {
                m_items.emplace_back(s != nullptr ? s : L"");
            } catch (const std::bad_alloc&) {
                return CB_ERRSPACE;
            }
            // The index of the new item, so the first string added returns 0.
            return static_cast<LRESULT>(m_items.size() - 1);
        }
        case CB_GETCOUNT:
            return static_cast<LRESULT>(m_items.size());
        case CB_GETCURSEL:
            return m_cursel;
        case CB_SETCURSEL: {
            // Read as signed so that -1, the usual way to clear the selection, is recognised. Any
            // index outside the list clears it too, and both return CB_ERR.
            const auto index = static_cast<intptr_t>(wParam);
            if (index < 0 || static_cast<size_t>(index) >= m_items.size()) {
                m_cursel = CB_ERR;
                return CB_ERR;
            }
            m_cursel = index;
            return index;
        }
        case CB_GETLBTEXTLEN: {
            // wParam is unsigned, so this one comparison also refuses -1.
            if (wParam >= m_items.size()) return CB_ERR;
            return static_cast<LRESULT>(m_items[wParam].size());
        }
        case CB_GETLBTEXT: {
            if (wParam >= m_items.size() || lParam == 0) return CB_ERR;
            // The message carries no buffer size: the caller must provide CB_GETLBTEXTLEN + 1
            // characters, as the whole item and a terminator are written.
            const std::wstring& s = m_items[wParam];
            LPWSTR out = reinterpret_cast<LPWSTR>(lParam);
            std::copy(s.begin(), s.end(), out);
            out[s.size()] = 0;
            return static_cast<LRESULT>(s.size());
        }
        case CB_RESETCONTENT:
            m_items.clear();
            // The old index would refer to an item that no longer exists.
            m_cursel = CB_ERR;
            return CB_OKAY;
        default:
            return 0;
        }
    }

    const Kind m_kind;
    DWORD m_style;
    DWORD m_exStyle;
    int m_id;
    RECT m_rect;
    std::wstring m_text;
    // A link upwards only; it stays null until NewWindow has attached the window.
    HWND m_parent = nullptr;
    // Destroyed along with this window, in reverse order of creation.
    std::vector<HWND> m_children;
    LONG_PTR m_userData = 0;
    LONG_PTR m_dlgUser = 0;
    LONG_PTR m_dlgResult = 0;
    DLGPROC m_dlgProc = nullptr;
    WPARAM m_check = BST_UNCHECKED;
    std::vector<std::wstring> m_items;
    LRESULT m_cursel = CB_ERR;
};

// A new window linked into its parent; null when it cannot be made.
Window* NewWindow(Kind kind, DWORD style, DWORD exStyle, int id, const RECT& rc, LPCWSTR text, HWND parent) {
    Window* w = kv::com::NewNoThrow<Window>(kind, style, exStyle, id, rc);
    if (w == nullptr) return nullptr;
    // The text is stored before attaching, so on either failure the window is in no parent's list.
    // m_parent is still null then, and Destroy leaves the parent alone.
    if (!w->SetText(text) || (parent != nullptr && !parent->AttachChild(w))) {
        w->Destroy();
        return nullptr;
    }
    w->SetParentLink(parent);
    return w;
}

}  // namespace

int LiveWindowCount() { return g_liveWindows.load(); }

// Acts like a user: it refuses a missing, disabled or non-button control, and otherwise returns
// TRUE after the parent has handled the click.
BOOL ClickButton(HWND hDlg, int nIDDlgItem) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr || w->ClassOrdinal() != kClassButton || !IsWindowEnabled(w)) return FALSE;
    w->Message(BM_CLICK, 0, 0);
    return TRUE;
}

BOOL SelectComboItem(HWND hDlg, int nIDDlgItem, int index) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr || w->ClassOrdinal() != kClassComboBox || !IsWindowEnabled(w)) return FALSE;
    if (index < 0 || index >= static_cast<int>(w->Message(CB_GETCOUNT, 0, 0))) return FALSE;
    w->Message(CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL does not notify by itself, so the change a user would cause is reported here,
    // after the selection is in place. It is sent even if the same item was selected before.
    Notify(w, CBN_SELCHANGE);
    return TRUE;
}

BOOL TypeText(HWND hDlg, int nIDDlgItem, LPCWSTR text, bool allowAnyText) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr || w->ClassOrdinal() != kClassEdit || !IsWindowEnabled(w)) return FALSE;
    if (text == nullptr) text = L"";
    // ES_NUMBER is enforced here and not by WM_SETTEXT, so SetWindowText can still put any text
    // into such an edit. allowAnyText skips the test, and an empty text passes it.
    if (!allowAnyText && (static_cast<DWORD>(w->GetLong(GWL_STYLE)) & ES_NUMBER) != 0) {
        for (LPCWSTR p = text; *p != 0; ++p) {
            if (*p < L'0' || *p > L'9') return FALSE;
        }
    }
    // WM_SETTEXT of an edit sends EN_CHANGE itself.
    return w->Message(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

}  // namespace kv::ui

using kv::ui::Kind;
using kv::ui::Window;

HWND CreateWindowEx(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE /*hInstance*/, LPVOID /*lpParam*/) {
    const RECT rc = {X, Y, X + nWidth, Y + nHeight};
    // For a child window the menu argument carries the control id; a window without a parent gets
    // id 0.
    const int id = hWndParent != nullptr ? static_cast<int>(reinterpret_cast<intptr_t>(hMenu)) : 0;
    Window* w =
        kv::ui::NewWindow(kv::ui::KindOfName(lpClassName), dwStyle, dwExStyle, id, rc, lpWindowName, hWndParent);
    if (w == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return w;
}

// Builds the dialog first, then its controls in template order, and only then installs the
// procedure and sends WM_INITDIALOG. The procedure can therefore rely on all controls being there.
HWND CreateDialogIndirectParam(HINSTANCE /*hInstance*/, const DialogTemplate* t, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    // A template without items may leave the item pointer null.
    if (t == nullptr || (t->cDlgItems > 0 && t->items == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT rc = {t->x, t->y, t->x + t->cx, t->y + t->cy};
    // The edges are converted rather than the width and height, so two rectangles that share an
    // edge in dialog units share it in pixels too.
    rc = {kv::ui::DialogUnitsToPixelsX(rc.left), kv::ui::DialogUnitsToPixelsY(rc.top),
          kv::ui::DialogUnitsToPixelsX(rc.right), kv::ui::DialogUnitsToPixelsY(rc.bottom)};
    Window* dlg = kv::ui::NewWindow(Kind::Dialog, t->style, t->exStyle, 0, rc, t->title, hWndParent);
    if (dlg == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HWND firstTab = nullptr;
    for (WORD i = 0; i < t->cDlgItems; ++i) {
        const DialogItemTemplate& item = t->items[i];
        RECT irc = {item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(dlg, &irc);
        Window* c = kv::ui::NewWindow(kv::ui::KindOfOrdinal(item.windowClass), item.style, item.exStyle,
                                      static_cast<int>(item.id), irc, item.title, dlg);
        if (c == nullptr) {
            // Takes the controls made so far with it. The procedure is not set yet, so it does not
            // see this WM_DESTROY.
            dlg->Destroy();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // The first control with WS_TABSTOP is handed to WM_INITDIALOG as the one to take the
        // focus; it is null when there is none.
        if (firstTab == nullptr && (item.style & WS_TABSTOP) != 0) firstTab = c;
    }
    // The procedure sees no message before WM_INITDIALOG.
    dlg->SetDialogProc(lpDialogFunc);
    dlg->Message(WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), dwInitParam);
    return dlg;
}

BOOL DestroyWindow(HWND hWnd) {
    if (hWnd == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deletes the window and its children, so the handle is invalid from here on.
    hWnd->Destroy();
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return hWnd != nullptr ? hWnd->Message(Msg, wParam, lParam) : 0;
}

// Looks at direct children only, in creation order. With duplicate ids the first one created is
// found.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
    if (hDlg == nullptr) return nullptr;
    for (HWND w = hDlg->Related(GW_CHILD); w != nullptr; w = w->Related(GW_HWNDNEXT)) {
        if (static_cast<int>(w->GetLong(GWL_ID)) == nIDDlgItem) return w;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hWnd) { return hWnd != nullptr ? static_cast<int>(hWnd->GetLong(GWL_ID)) : 0; }

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    return w != nullptr ? w->Message(Msg, wParam, lParam) : 0;
}

// A null string sets an empty text, as Window::SetText treats the two alike.
BOOL SetWindowText(HWND hWnd, LPCWSTR lpString) {
    return hWnd != nullptr && hWnd->Message(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
}

// nMaxCount includes the terminator, so at most nMaxCount - 1 characters are returned.
int GetWindowText(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (hWnd == nullptr || lpString == nullptr || nMaxCount <= 0) return 0;
    return static_cast<int>(
        hWnd->Message(WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLength(HWND hWnd) {
    return hWnd != nullptr ? static_cast<int>(hWnd->Message(WM_GETTEXTLENGTH, 0, 0)) : 0;
}

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    return SetWindowText(GetDlgItem(hDlg, nIDDlgItem), lpString);
}

UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    // Terminated in advance, so a missing control leaves an empty string instead of whatever the
    // buffer held.
    if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
    return static_cast<UINT>(GetWindowText(GetDlgItem(hDlg, nIDDlgItem), lpString, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
    const std::wstring text =
        bSigned ? std::to_wstring(static_cast<int32_t>(uValue)) : std::to_wstring(static_cast<uint32_t>(uValue));
    return SetDlgItemText(hDlg, nIDDlgItem, text.c_str());
}

// Accepts spaces, an optional minus if signed, digits, and spaces again, and nothing else. Every
// failure returns 0, so only lpTranslated tells it from a real zero.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
    if (lpTranslated != nullptr) *lpTranslated = FALSE;
    HWND w = GetDlgItem(hDlg, nIDDlgItem);
    if (w == nullptr) return 0;
    WCHAR buf[64];
    const int n = GetWindowText(w, buf, 64);
    // Longer text than fits here cannot be a 32-bit number with a few spaces around it.
    if (n >= 63) return 0;
    int i = 0;
    while (i < n && buf[i] == L' ') ++i;
    bool negative = false;
    // Without bSigned a minus is not consumed, and the missing digits then make the call fail.
    if (bSigned && i < n && buf[i] == L'-') {
        negative = true;
        ++i;
    }
    const int digitsStart = i;
    uint64_t value = 0;
    while (i < n && buf[i] >= L'0' && buf[i] <= L'9') {
        value = value * 10 + static_cast<uint64_t>(buf[i] - L'0');
        // Tested after each digit, so value is at most 4294967295 before the next multiplication
        // and cannot wrap 64 bits.
        if (value > 0xFFFFFFFFull) return 0;
        ++i;
    }
    // Catches empty text, blanks alone and a lone minus.
    if (i == digitsStart) return 0;
    while (i < n && buf[i] == L' ') ++i;
    if (i != n) return 0;
    // The negative side reaches one further: "-2147483648" is accepted while "2147483648" is not.
    if (bSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (lpTranslated != nullptr) *lpTranslated = TRUE;
    // Negated in unsigned arithmetic, which is defined for the lowest value too; "-5" gives
    // 0xFFFFFFFB.
    return negative ? static_cast<UINT>(0u - static_cast<uint32_t>(value)) : static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
    HWND w = GetDlgItem(hDlg, nIDButton);
    if (w == nullptr) return FALSE;
    w->Message(BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
    HWND w = GetDlgItem(hDlg, nIDButton);
    return w != nullptr ? static_cast<UINT>(w->Message(BM_GETCHECK, 0, 0)) : 0;
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    if (hWnd == nullptr) return FALSE;
    const DWORD style = static_cast<DWORD>(hWnd->GetLong(GWL_STYLE));
    const BOOL wasDisabled = (style & WS_DISABLED) != 0 ? TRUE : FALSE;
    const DWORD next = bEnable ? (style & ~WS_DISABLED) : (style | WS_DISABLED);
    // WM_ENABLE is sent only on a real change, and after the style is stored, so a handler that
    // asks sees the new state.
    if (next != style) {
        hWnd->SetLong(GWL_STYLE, static_cast<LONG_PTR>(next));
        hWnd->Message(WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

// Reads this window's own style bit; a disabled parent is not considered.
BOOL IsWindowEnabled(HWND hWnd) {
    return hWnd != nullptr && (static_cast<DWORD>(hWnd->GetLong(GWL_STYLE)) & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    if (hWnd == nullptr) return FALSE;
    const DWORD style = static_cast<DWORD>(hWnd->GetLong(GWL_STYLE));
    const BOOL wasVisible = (style & WS_VISIBLE) != 0 ? TRUE : FALSE;
    // Every command other than SW_HIDE simply makes the window visible; minimised and maximised
    // states are not told apart.
    const DWORD next = nCmdShow == SW_HIDE ? (style & ~WS_VISIBLE) : (style | WS_VISIBLE);
    if (next != style) {
        hWnd->SetLong(GWL_STYLE, static_cast<LONG_PTR>(next));
        hWnd->Message(WM_SHOWWINDOW, nCmdShow == SW_HIDE ? FALSE : TRUE, 0);
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND hWnd) {
    return hWnd != nullptr && (static_cast<DWORD>(hWnd->GetLong(GWL_STYLE)) & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL /*bRepaint*/) {
    if (hWnd == nullptr) return FALSE;
    // Stored before the two messages, so their handlers read the new rectangle. Both are sent even
    // when nothing has changed.
    hWnd->SetRect({X, Y, X + nWidth, Y + nHeight});
    hWnd->Message(WM_MOVE, 0, MAKELPARAM(X, Y));
    hWnd->Message(WM_SIZE, 0, MAKELPARAM(nWidth, nHeight));
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
    if (hWnd == nullptr || lpRect == nullptr) return FALSE;
    *lpRect = hWnd->Rect();
    return TRUE;
}

BOOL kv::ui::DialogTemplateSize(HINSTANCE /*hInstance*/, const DialogTemplate& dialogTemplate, SIZE* size) {
    if (size == nullptr) return FALSE;
    *size = {DialogUnitsToPixelsX(dialogTemplate.cx), DialogUnitsToPixelsY(dialogTemplate.cy)};
    return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
    if (hDlg == nullptr || lpRect == nullptr) return FALSE;
    *lpRect = {kv::ui::DialogUnitsToPixelsX(lpRect->left), kv::ui::DialogUnitsToPixelsY(lpRect->top),
               kv::ui::DialogUnitsToPixelsX(lpRect->right), kv::ui::DialogUnitsToPixelsY(lpRect->bottom)};
    return TRUE;
}

HWND GetParent(HWND hWnd) { return hWnd != nullptr ? hWnd->Parent() : nullptr; }

HWND GetWindow(HWND hWnd, UINT uCmd) { return hWnd != nullptr ? hWnd->Related(uCmd) : nullptr; }

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) { return hWnd != nullptr ? hWnd->GetLong(nIndex) : 0; }

// A result of 0 can mean a null window, an unknown index or a previous value of 0.
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    return hWnd != nullptr ? hWnd->SetLong(nIndex, dwNewLong) : 0;
}
