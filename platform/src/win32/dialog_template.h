// The layer's dialog template data as the extended template (DLGTEMPLATEEX
// with its DLGITEMTEMPLATEEX entries) the system builds dialogs from. Standard
// types only, so that win32/dialog.cpp, which sees the system's headers and
// not the layer's, can use it.
#pragma once

#include <cstdint>
#include <vector>

struct DialogTemplate;

namespace kv::ui {

// Writes the template into words (DWORD-aligned, as the system requires);
// false when memory runs out.
bool WriteDialogTemplate(const DialogTemplate& dialogTemplate, std::vector<uint32_t>* words);

}  // namespace kv::ui
