// The filter's property page: its class, its dialog and what it shows of a filter's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "PageFrame.h"

namespace kvtest {
namespace {

TEST(PageClass, ComesFromTheModulesFactory) {
    PageFrame frame;
    ASSERT_EQ(frame.created, S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(frame.page->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Kova Framerate Conversion Properties");
    // The size is reported in pixels, while the dialog is laid out as 229 by 198 dialog units, so
    // the expected values go through the same conversion.
    EXPECT_EQ(info.size.cx, kv::ui::DialogUnitsToPixelsX(229));
    EXPECT_EQ(info.size.cy, kv::ui::DialogUnitsToPixelsY(198));
    // GetPageInfo hands over the title in COM task memory, which the caller has to free.
    CoTaskMemFree(info.pszTitle);

    // The page's one identity: IUnknown and IPropertyPage, nothing of the filter's.
    kv::ComPtr<IUnknown> identity, again;
    // COM identity has to hold in both directions: going to IUnknown and back to IPropertyPage
    // must end at the pointer the test started from.
    ASSERT_EQ(frame.page->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    ASSERT_EQ(identity->QueryInterface(IID_IPropertyPage, again.putVoid()), S_OK);
    EXPECT_EQ(static_cast<void*>(again.get()), static_cast<void*>(frame.page.get()));
    kv::ComPtr<IUnknown> none;
    EXPECT_EQ(frame.page->QueryInterface(IID_IKvFramerateConversion, none.putVoid()), E_NOINTERFACE);
}

TEST(PageClass, FailedAllocationGivesNoObject) {
    ASSERT_TRUE(FilterModule::Get().Loaded());
    kv::ComPtr<IClassFactory> factory;
    ASSERT_EQ(FilterModule::Get().Factory(CLSID_KvFrameRateProp, factory.put()), S_OK);
    // Starts as a non-null pointer that is never dereferenced, so the null check below proves that
    // the failed CreateInstance cleared its output.
    IPropertyPage* page = reinterpret_cast<IPropertyPage*>(&factory);
    {
        // The block ends the forced failure before the checks and the factory's release run.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page)), E_OUTOFMEMORY);
    }
    EXPECT_EQ(page, nullptr);
    // The factory goes first, so that only something left behind by the failed creation could
    // still keep the module from unloading.
    factory.reset();
    EXPECT_EQ(FilterModule::Get().canUnloadNow(), S_OK);
}

TEST(PageClass, AggregatesUnderAnOuterObject) {
    // The outer object here is a plain counter; the page's non-delegating unknown is what it keeps.
    FrameSite outer;
    kv::ComPtr<IClassFactory> factory;
    ASSERT_EQ(FilterModule::Get().Factory(CLSID_KvFrameRateProp, factory.put()), S_OK);
    IUnknown* inner = nullptr;
    // COM allows an aggregated object to be created only through IUnknown. The pointer that comes
    // back is the page's own unknown and does not count on the outer object.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    IPropertyPage* page = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page)), S_OK);
    EXPECT_EQ(outer.refs, 1);  // references to the page's interfaces count on the outer object
    page->Release();
    EXPECT_EQ(outer.refs, 0);
    // The creating reference was the only one on the page itself, so this release brings it to 0
    // and destroys it.
    EXPECT_EQ(inner->Release(), 0u);
}

// One expected control. Position and size are in dialog units and get converted to pixels when
// compared; the class is the ordinal of a predefined window class.
struct ControlLayout {
    int id;
    WORD windowClass;
    const wchar_t* text;
    DWORD style;
    SHORT x, y, cx, cy;
};

constexpr DWORD kVis = WS_CHILD | WS_VISIBLE;

// The dialog as its users know it, in tab order.
const ControlLayout kControls[] = {
    {1004, kClassStatic, L"Method:", kVis | WS_GROUP | SS_LEFT, 7, 10, 27, 8},
    {1007, kClassComboBox, L"None (Disabled)", kVis | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 54, 7, 167, 97},
    {1005, kClassStatic, L"Framerate / Refreshrate:", kVis | WS_GROUP | SS_LEFT, 7, 33, 82, 8},
    {1012, kClassButton, L"NTSC (29.97 Hz)", kVis | WS_GROUP | BS_AUTORADIOBUTTON, 20, 46, 73, 10},
    {1011, kClassButton, L"PAL (25 Hz)", kVis | BS_AUTORADIOBUTTON, 20, 57, 73, 10},
    {1013, kClassButton, L"Cinema (24 Hz)", kVis | BS_AUTORADIOBUTTON, 20, 68, 63, 10},
    {1019, kClassButton, L"Computer Monitor (60 Hz)", kVis | BS_AUTORADIOBUTTON, 20, 79, 97, 10},
    {1014, kClassButton, L"Custom:", kVis | BS_AUTORADIOBUTTON, 20, 90, 40, 10},
    {1001, kClassEdit, L"400000", kVis | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL | ES_CENTER, 69, 89, 39,
     12},
    {1016, kClassStatic, L"(100 ns)", kVis | WS_GROUP | SS_RIGHT, 111, 90, 26, 8},
    {1015, kClassStatic, L"Options:", kVis | WS_GROUP | SS_RIGHT, 7, 110, 27, 8},
    {1006, kClassButton, L"Auto Config", kVis | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 122, 60, 10},
    {1008, kClassButton, L"Align Timeline", kVis | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 133, 60, 10},
    {1009, kClassButton, L"Highspeed Conversion", kVis | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 144, 92, 10},
    {1020, kClassButton, L"Adaptive Conversion", kVis | WS_TABSTOP | BS_AUTOCHECKBOX, 116, 144, 92, 10},
    {1010, kClassButton, L"Specify Refresh Rate", kVis | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 155, 88, 10},
    {1017, kClassButton, L"Splitscreen", kVis | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 177, 88, 10},
    {1018, kClassButton, L"Realtime Conversion", kVis | WS_TABSTOP | BS_AUTOCHECKBOX, 20, 166, 88, 10},
};

// Compares the live dialog with the table row by row. Row order matters: Splitscreen comes before
// Realtime Conversion although it sits below it (y 177 against 166), so the rows must not be
// sorted by position. The texts of the method box and the duration edit depend on a new filter's
// defaults, None and 400000.
TEST(PageDialog, HoldsItsControlsInTabOrder) {
    {
        ModuleFilter filter;
        ASSERT_TRUE(filter.Ok());
        PageFrame frame;
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        ASSERT_EQ(frame.Show(), S_OK);
        ASSERT_NE(frame.dlg, nullptr);
        EXPECT_EQ(GetParent(frame.dlg), frame.window);
        // Visibility is masked out, so the check covers the remaining style bits whether or not
        // the dialog is visible.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(frame.dlg, GWL_STYLE)) & ~WS_VISIBLE, 0x40000040u);
        EXPECT_EQ(GetWindowTextLength(frame.dlg), 0);
        size_t i = 0;
        // Walks the children in z-order, which for a dialog's controls is their tab order.
        for (HWND w = GetWindow(frame.dlg, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT), ++i) {
            // Must come before the table is indexed: an extra control ends the test here instead
            // of reading past the last row. Too few controls are caught by the count after the
            // loop.
            ASSERT_LT(i, std::size(kControls));
            const ControlLayout& c = kControls[i];
            EXPECT_EQ(GetDlgCtrlID(w), c.id);
            EXPECT_EQ(w->ClassOrdinal(), c.windowClass) << c.id;
            DWORD style = static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE));
            if (c.id == IDC_CUSTOMRATE) style &= ~WS_DISABLED;  // the page decides that one
            EXPECT_EQ(style, c.style) << c.id;
            WCHAR text[64];
            GetWindowText(w, text, 64);
            EXPECT_EQ(std::wstring(text), c.text) << c.id;
            RECT rc{};
            // Window rectangles are in screen coordinates and no offset is subtracted, so these
            // checks rely on the dialog's origin being at 0, 0.
            GetWindowRect(w, &rc);
            EXPECT_EQ(rc.left, kv::ui::DialogUnitsToPixelsX(c.x)) << c.id;
            EXPECT_EQ(rc.top, kv::ui::DialogUnitsToPixelsY(c.y)) << c.id;
            // The sum is converted, not the parts: for the first label that is 7 + 27 = 34 units.
            // Converting 7 and 27 separately could round differently.
            EXPECT_EQ(rc.right, kv::ui::DialogUnitsToPixelsX(c.x + c.cx)) << c.id;
            EXPECT_EQ(rc.bottom, kv::ui::DialogUnitsToPixelsY(c.y + c.cy)) << c.id;
        }
        EXPECT_EQ(i, std::size(kControls));
    }
}

// Separate from PageDialog because googletest does not let one suite mix TEST and TEST_F.
class PageDialogShown : public ShownPageTest {};

TEST_F(PageDialogShown, NewFilterShowsItsDefaults) {
    const wchar_t* names[] = {L"None (Disabled)", L"Standard (Drop/Duplicate Frames or Fields)",
                              L"Interpolate (Motion Compensated)"};
    // Checked with ASSERT because the loop reads three entries, and a missing one would leave its
    // buffer unfilled.
    ASSERT_EQ(SendDlgItemMessage(frame.dlg, IDC_METHOD, CB_GETCOUNT, 0, 0), 3);
    for (int i = 0; i < 3; ++i) {
        // CB_GETLBTEXT takes no buffer size, so the buffer has to fit the longest name; the
        // present one has 42 characters plus the terminator.
        WCHAR buf[64];
        SendDlgItemMessage(frame.dlg, IDC_METHOD, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        EXPECT_EQ(std::wstring(buf), names[i]);
    }
    EXPECT_EQ(frame.Selection(), 0);
    EXPECT_EQ(frame.RateButton(), IDC_PAL);
    EXPECT_EQ(frame.Text(IDC_CUSTOMRATE), L"400000");
    // The edit carries the duration even while a preset rate is chosen, but it only takes input
    // under Custom.
    EXPECT_FALSE(frame.Enabled(IDC_CUSTOMRATE));
    for (int box : {IDC_AUTOCONFIG, IDC_ALIGNTIMELINE, IDC_HIGHSPEED, IDC_ADAPTIVE, IDC_REFRESHRATE, IDC_SPLITSCREEN,
                    IDC_REALTIME})
        EXPECT_FALSE(frame.Checked(box)) << box;
    // Filling the controls is not a change.
    EXPECT_FALSE(frame.Dirty());
    EXPECT_EQ(frame.site.dirtyReports, 0);
}

// One row: the settings given to the filter before the page connects, then what the dialog must
// show for them.
struct ShownCase {
    const char* what;
    DWORD mode;
    REFERENCE_TIME duration;
    DWORD flags;
    BOOL autoConfig;
    LONG split;
    // What the dialog shows.
    LRESULT selection;
    int rateButton;
    const wchar_t* editText;
    // Boxes not listed here must be clear, so a row also fails on a tick too many.
    std::vector<int> ticked;
};

TEST(PageDialog, ShowsTheSettingsReadAtConnection) {
    // A preset button is chosen only on an exact match: 333667 is NTSC, 333666 already Custom. The
    // low five flag bits each have a box, so 0x1F ticks five and 0xFFE0 none. Split screen counts
    // as on for 7, -1 and 1 alike.
    const ShownCase cases[] = {
        {"NTSC", 1, 333667, 0, FALSE, 0, 1, IDC_NTSC, L"333667", {}},
        {"30000/1001 typed exactly is a custom duration", 0, 333666, 0, FALSE, 0, 0, IDC_CUSTOM, L"333666", {}},
        {"Cinema", 2, 416667, 0x1, FALSE, 0, 2, IDC_CINEMA, L"416667", {IDC_ALIGNTIMELINE}},
        {"Computer Monitor",
         0,
         166667,
         0x2 | 0x4,
         TRUE,
         0,
         0,
         IDC_MONITOR,
         L"166667",
         {IDC_HIGHSPEED, IDC_REFRESHRATE, IDC_AUTOCONFIG}},
        {"24000/1001 is a custom duration",
         1,
         417083,
         0x8,
         FALSE,
         7,
         1,
         IDC_CUSTOM,
         L"417083",
         {IDC_REALTIME, IDC_SPLITSCREEN}},
        {"higher option bits show nothing", 0, 400000, 0xFFE0, FALSE, -1, 0, IDC_PAL, L"400000", {IDC_SPLITSCREEN}},
        {"adaptive", 2, 400000, 0x10, FALSE, 0, 2, IDC_PAL, L"400000", {IDC_ADAPTIVE}},
        {"every option",
         0,
         10000000,
         0x1F,
         TRUE,
         1,
         0,
         IDC_CUSTOM,
         L"10000000",
         {IDC_AUTOCONFIG, IDC_ALIGNTIMELINE, IDC_HIGHSPEED, IDC_ADAPTIVE, IDC_REFRESHRATE, IDC_REALTIME,
          IDC_SPLITSCREEN}},
    };
    const int boxes[] = {IDC_AUTOCONFIG,  IDC_ALIGNTIMELINE, IDC_HIGHSPEED, IDC_ADAPTIVE,
                         IDC_REFRESHRATE, IDC_SPLITSCREEN,   IDC_REALTIME};
    for (const ShownCase& c : cases) {
        ModuleFilter filter;
        ASSERT_TRUE(filter.Ok());
        // The settings have to be in place before Connect, which is when the page reads them.
        ASSERT_EQ(filter.conversion->SetAvgTimePerFrame(c.duration), S_OK) << c.what;
        ASSERT_EQ(filter.conversion->SetConversionMode(c.mode), S_OK) << c.what;
        ASSERT_EQ(filter.conversion->SetConversionFlags(c.flags), S_OK) << c.what;
        filter.autoConfig->SetAutoConfig(c.autoConfig);
        filter.split->SetSplitScreen(c.split);

        PageFrame frame;
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK) << c.what;
        ASSERT_EQ(frame.Show(), S_OK) << c.what;
        EXPECT_EQ(frame.Selection(), c.selection) << c.what;
        EXPECT_EQ(frame.RateButton(), c.rateButton) << c.what;
        EXPECT_EQ(frame.Text(IDC_CUSTOMRATE), c.editText) << c.what;
        // Holds in both directions: enabled under Custom, disabled under each preset.
        EXPECT_EQ(frame.Enabled(IDC_CUSTOMRATE), c.rateButton == IDC_CUSTOM) << c.what;
        for (int box : boxes) {
            const bool expected = std::find(c.ticked.begin(), c.ticked.end(), box) != c.ticked.end();
            EXPECT_EQ(frame.Checked(box), expected) << c.what << " box " << box;
        }
        EXPECT_FALSE(frame.Dirty()) << c.what;
    }
}

TEST_F(PageDialogShown, CustomEditFollowsTheRateButtons) {
    // The clicks build on each other. Auto Config follows Custom and expects the edit to stay
    // enabled, which shows that a check box does not touch it.
    const std::pair<int, bool> clicks[] = {
        {IDC_CUSTOM, true},   {IDC_NTSC, false},   {IDC_CUSTOM, true}, {IDC_AUTOCONFIG, true},
        {IDC_MONITOR, false}, {IDC_CINEMA, false}, {IDC_PAL, false},
    };
    for (const auto& [id, enabled] : clicks) {
        frame.Click(id);
        EXPECT_EQ(frame.Enabled(IDC_CUSTOMRATE), enabled) << id;
    }
    // The typed duration stays in the edit while another rate is chosen.
    frame.Click(IDC_CUSTOM);
    frame.Type(L"123456");
    frame.Click(IDC_PAL);
    EXPECT_EQ(frame.Text(IDC_CUSTOMRATE), L"123456");
}

TEST(PageDialog, ShowsWhatWasReadAtConnectionNotLaterChanges) {
    ModuleFilter filter;
    ASSERT_TRUE(filter.Ok());
    PageFrame frame;
    ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
    // Falls between Connect and Show: the page has already read 400000, so it shows PAL until a
    // new connection reads 333667 and shows NTSC.
    ASSERT_EQ(filter.conversion->SetAvgTimePerFrame(333667), S_OK);
    ASSERT_EQ(frame.Show(), S_OK);
    EXPECT_EQ(frame.RateButton(), IDC_PAL);
    ASSERT_EQ(frame.Hide(), S_OK);
    ASSERT_EQ(frame.Disconnect(), S_OK);
    ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
    ASSERT_EQ(frame.Show(), S_OK);
    EXPECT_EQ(frame.RateButton(), IDC_NTSC);
}

TEST_F(PageDialogShown, HidingAndShowingAgainKeepsTheUsersChoices) {
    frame.Select(2);
    frame.Click(IDC_CUSTOM);
    frame.Type(L"250000");
    frame.Click(IDC_REALTIME);
    frame.Click(IDC_SPLITSCREEN);
    ASSERT_EQ(frame.Hide(), S_OK);
    ASSERT_EQ(frame.Show(), S_OK);
    // Showing the page again must not add the method names a second time, which would make the
    // count 6.
    EXPECT_EQ(SendDlgItemMessage(frame.dlg, IDC_METHOD, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(frame.Selection(), 2);
    EXPECT_EQ(frame.RateButton(), IDC_CUSTOM);
    EXPECT_EQ(frame.Text(IDC_CUSTOMRATE), L"250000");
    EXPECT_TRUE(frame.Enabled(IDC_CUSTOMRATE));
    EXPECT_TRUE(frame.Checked(IDC_REALTIME));
    EXPECT_TRUE(frame.Checked(IDC_SPLITSCREEN));
    EXPECT_FALSE(frame.Checked(IDC_HIGHSPEED));
    // Nothing reached the filter.
    EXPECT_EQ(filter.Settings(), FilterSettings({400000, 0, 0, FALSE, 0}));
}

}  // namespace
}  // namespace kvtest
