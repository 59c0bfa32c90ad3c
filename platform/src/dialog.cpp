// The module's resources (dialog templates and strings) as data, which the
// headless model and the system's dialogs both build from.
#include "platform/dialog.h"

#include <vector>

#include "platform/sync.h"

namespace kv::ui {
namespace {

struct DialogEntry {
    WORD language;
    UINT id;
    const DialogTemplate* dialog;
};
struct StringEntry {
    WORD language;
    UINT id;
    LPCWSTR text;
};
struct ResourceTable {
    std::vector<DialogEntry> dialogs;
    std::vector<StringEntry> strings;
};

// Built on first use, so registrations made during static initialization find the table ready
// whatever order the initializers run in.
ResourceTable& Resources() {
    static ResourceTable* table = new ResourceTable;  // never destroyed: read until the process ends
    return *table;
}

}  // namespace

// Appends to the shared table and keeps the pointers, not copies, so the templates and texts must
// live as long as lookups can happen. The two dialog arrays run in parallel: dialogIds[i] belongs
// to dialogs[i].
ResourceRegistration::ResourceRegistration(WORD language, const DialogTemplate* const* dialogs, const UINT* dialogIds,
                                           int dialogCount, const StringResource* strings, int stringCount) {
    ResourceTable& table = Resources();
    for (int i = 0; i < dialogCount; ++i) table.dialogs.push_back({language, dialogIds[i], dialogs[i]});
    for (int i = 0; i < stringCount; ++i) table.strings.push_back({language, strings[i].id, strings[i].text});
}

// The first entry registered under the id wins. The language is not compared.
const DialogTemplate* FindDialogResource(UINT id) {
    for (const DialogEntry& e : Resources().dialogs) {
        if (e.id == id) return e.dialog;
    }
    return nullptr;
}

}  // namespace kv::ui

HWND CreateDialogParam(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                       LPARAM dwInitParam) {
    // Only a numeric id can be looked up. A template given by a string name ends in the same error
    // as an unknown id.
    const DialogTemplate* t =
        IS_INTRESOURCE(lpTemplateName)
            ? kv::ui::FindDialogResource(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(lpTemplateName)))
            : nullptr;
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateDialogIndirectParam(hInstance, t, hWndParent, lpDialogFunc, dwInitParam);
}

int LoadString(HINSTANCE /*hInstance*/, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (lpBuffer == nullptr || cchBufferMax <= 0) return 0;
    for (const kv::ui::StringEntry& e : kv::ui::Resources().strings) {
        if (e.id != uID || e.text == nullptr) continue;
        int n = 0;
        // Stops one short of the buffer size to leave room for the zero: with cchBufferMax 5,
        // "Cancel" becomes "Canc" and 4 is returned.
        while (e.text[n] != 0 && n < cchBufferMax - 1) {
            lpBuffer[n] = e.text[n];
            ++n;
        }
        lpBuffer[n] = 0;
        return n;
    }
    lpBuffer[0] = 0;
    return 0;
}
