// The layer's dialog templates for the system's dialogs: the template in the
// system's binary form, and the size in pixels the system gives a dialog.
#include "win32/dialog_template.h"

#include <cstring>
#include <new>

#include "platform/dialog.h"

namespace kv::ui {
namespace {

// An extended dialog template (DLGTEMPLATEEX with its DLGITEMTEMPLATEEX
// entries) built in memory from the template data.
class TemplateWriter {
public:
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
            if ((t.style & DS_SETFONT) != 0) {
                Word(t.pointsize);
                Word(t.weight);
                Byte(t.italic);
                Byte(t.charset);
                Text(t.typeface);
            }
            for (WORD i = 0; i < t.cDlgItems; ++i) {
                const DialogItemTemplate& item = t.items[i];
                AlignDword();
                Dword(item.helpID);
                Dword(item.exStyle);
                Dword(item.style);
                Short(item.x);
                Short(item.y);
                Short(item.cx);
                Short(item.cy);
                Dword(item.id);
                Word(0xFFFF);
                Word(item.windowClass);
                NameOrOrdinal(item.title);
                Word(0);  // no creation data
            }
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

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
    void Text(LPCWSTR s) {
        for (; s != nullptr && *s != 0; ++s) Word(static_cast<WORD>(*s));
        Word(0);
    }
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
};

}  // namespace

bool WriteDialogTemplate(const DialogTemplate& dialogTemplate, std::vector<uint32_t>* words) {
    TemplateWriter writer;
    if (!writer.Write(dialogTemplate)) return false;
    const std::vector<BYTE>& bytes = writer.Bytes();
    try {
        words->assign((bytes.size() + 3) / 4, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(words->data(), bytes.data(), bytes.size());
    return true;
}

namespace {
INT_PTR NoHandling(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
}  // namespace

BOOL DialogTemplateSize(HINSTANCE hInstance, const DialogTemplate& dialogTemplate, SIZE* size) {
    if (size == nullptr) return FALSE;
    // A hidden top-level copy with the template's font and no controls: the
    // system maps its dialog units with the base units of that font as it
    // really renders it, which the page's own dialog gets too.
    DialogTemplate measured = dialogTemplate;
    measured.style = (dialogTemplate.style & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP;
    measured.cDlgItems = 0;
    measured.items = nullptr;
    HWND dlg = CreateDialogIndirectParam(hInstance, &measured, nullptr, &NoHandling, 0);
    if (dlg == nullptr) return FALSE;
    RECT rc = {0, 0, dialogTemplate.cx, dialogTemplate.cy};
    const BOOL mapped = MapDialogRect(dlg, &rc);
    DestroyWindow(dlg);
    if (!mapped) return FALSE;
    *size = {rc.right - rc.left, rc.bottom - rc.top};
    return TRUE;
}

}  // namespace kv::ui
