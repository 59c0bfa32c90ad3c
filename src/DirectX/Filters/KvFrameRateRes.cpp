// The module's resources: the property page's dialog and its title string.
#include <platform/dialog.h>

#include "KvFrameRateRes.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Array order matters beyond drawing: the dialog manager takes tab order and groups from it.
// WS_GROUP on the NTSC button opens the radio group and the units label ends it, so the five radio
// buttons must stay between them for a click on one to clear the others. ES_NUMBER keeps typed
// input to digits, matching the unsigned read in ReadControls. The combo box's height of 97
// includes its opened list.
const DialogItemTemplate kPropItems[] = {
    {0, 0, kChild | WS_GROUP | SS_LEFT, 7, 10, 27, 8, IDC_METHOD_LABEL, kClassStatic, L"Method:"},
    {0, 0, kChild | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 54, 7, 167, 97, IDC_METHOD, kClassComboBox, L""},
    {0, 0, kChild | WS_GROUP | SS_LEFT, 7, 33, 82, 8, IDC_RATE_LABEL, kClassStatic, L"Framerate / Refreshrate:"},
    {0, 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 20, 46, 73, 10, IDC_NTSC, kClassButton, L"NTSC (29.97 Hz)"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 20, 57, 73, 10, IDC_PAL, kClassButton, L"PAL (25 Hz)"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 20, 68, 63, 10, IDC_CINEMA, kClassButton, L"Cinema (24 Hz)"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 20, 79, 97, 10, IDC_MONITOR, kClassButton, L"Computer Monitor (60 Hz)"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 20, 90, 40, 10, IDC_CUSTOM, kClassButton, L"Custom:"},
    {0, 0, kChild | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL | ES_CENTER, 69, 89, 39, 12, IDC_CUSTOMRATE,
     kClassEdit, L""},
    {0, 0, kChild | WS_GROUP | SS_RIGHT, 111, 90, 26, 8, IDC_UNITS_LABEL, kClassStatic, L"(100 ns)"},
    {0, 0, kChild | WS_GROUP | SS_RIGHT, 7, 110, 27, 8, IDC_OPTIONS_LABEL, kClassStatic, L"Options:"},
    {0, 0, kChild | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 122, 60, 10, IDC_AUTOCONFIG, kClassButton,
     L"Auto Config"},
    {0, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 133, 60, 10, IDC_ALIGNTIMELINE, kClassButton, L"Align Timeline"},
    {0, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 144, 92, 10, IDC_HIGHSPEED, kClassButton,
     L"Highspeed Conversion"},
    {0, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 116, 144, 92, 10, IDC_ADAPTIVE, kClassButton,
     L"Adaptive Conversion"},
    {0, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 155, 88, 10, IDC_REFRESHRATE, kClassButton,
     L"Specify Refresh Rate"},
    {0, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 177, 88, 10, IDC_SPLITSCREEN, kClassButton, L"Splitscreen"},
    {0, 0, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 166, 88, 10, IDC_REALTIME, kClassButton, L"Realtime Conversion"},
};

// A child window without a caption, as the property frame hosts it. Sizes are dialog units that
// scale with the font given here. The page must enclose its items: the method list ends at 54 +
// 167 = 221 of 229 across, the lowest checkbox at 177 + 10 = 187 of 198 down. The item count is
// computed from kPropItems.
const DialogTemplate kPropDialog = {
    1,
    0xFFFF,
    0,
    0,
    WS_CHILD | DS_SETFONT,
    0,
    0,
    229,
    198,
    nullptr,
    nullptr,
    L"",
    8,
    0,
    0,
    0,
    L"MS Sans Serif",
    static_cast<WORD>(sizeof(kPropItems) / sizeof(kPropItems[0])),
    kPropItems,
};

const DialogTemplate* const kDialogs[] = {&kPropDialog};
// Runs parallel to kDialogs: the identifier at an index belongs to the dialog at the same index.
const UINT kDialogIds[] = {IDD_KVFRAMERATEPROP};
const kv::ui::StringResource kStrings[] = {{IDS_TITLE, L"Kova Framerate Conversion Properties"}};

// Its constructor runs during static initialisation. Both counts are literals, so a new dialog or
// string needs its count raised too.
const kv::ui::ResourceRegistration kResources(IDR_LANGUAGE, kDialogs, kDialogIds, 1, kStrings, 1);

}  // namespace
