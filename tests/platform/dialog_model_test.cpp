// The headless window model: dialogs from templates, the standard controls, their notifications
// and the Win32 functions over them.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/comalloc.h"
#include "platform/dialog.h"
#include "platform/sync.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The ids are distinct so that GetDlgItem can find each control; the grouping comes from WS_GROUP
// in the item table, not from the numbers.
enum : int {
    kLabel = 10,
    kList = 11,
    kRadioA = 20,
    kRadioB = 21,
    kRadioC = 22,
    kEdit = 23,
    kRadioD = 30,  // first of a second group
    kRadioE = 31,
    kCheck = 40,
    kNumber = 41,
};

// The order matters. Children are created in this order, and WS_GROUP starts a new group that runs
// to the next item with that style: A, B, C and the edit share one, D and E the next. The list is
// the first item with WS_TABSTOP, so WM_INITDIALOG must name it. Moving a row can change both the
// radio groups and that handle.
const DialogItemTemplate kItems[] = {
    {0, 0, kChild | WS_GROUP | SS_LEFT, 4, 4, 40, 8, kLabel, kClassStatic, L"Label:"},
    {0, 0, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, 48, 4, 80, 60, kList, kClassComboBox, L""},
    {0, 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 4, 20, 40, 10, kRadioA, kClassButton, L"A"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 4, 30, 40, 10, kRadioB, kClassButton, L"B"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 4, 40, 40, 10, kRadioC, kClassButton, L"C"},
    {0, 0, kChild | WS_TABSTOP | ES_AUTOHSCROLL, 48, 40, 40, 12, kEdit, kClassEdit, L"start"},
    {0, 0, kChild | WS_GROUP | BS_AUTORADIOBUTTON, 4, 60, 40, 10, kRadioD, kClassButton, L"D"},
    {0, 0, kChild | BS_AUTORADIOBUTTON, 4, 70, 40, 10, kRadioE, kClassButton, L"E"},
    {0, 0, kChild | WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, 4, 84, 60, 10, kCheck, kClassButton, L"Check"},
    {0, 0, kChild | WS_TABSTOP | ES_NUMBER, 48, 84, 40, 12, kNumber, kClassEdit, L""},
};

// There is no WS_VISIBLE, so the dialog starts hidden. The item count is taken from the array, so
// a row added to kItems is picked up here.
const DialogTemplate kDialog = {1,
                                0xFFFF,
                                0,
                                0,
                                WS_CHILD | DS_SETFONT,
                                0,
                                0,
                                160,
                                100,
                                nullptr,
                                nullptr,
                                L"Test",
                                8,
                                0,
                                0,
                                0,
                                L"MS Sans Serif",
                                static_cast<WORD>(std::size(kItems)),
                                kItems};

constexpr UINT kDialogId = 7001;
constexpr UINT kTitleId = 7002;
const DialogTemplate* const kDialogs[] = {&kDialog};
const UINT kDialogIds[] = {kDialogId};
const kv::ui::StringResource kStrings[] = {{kTitleId, L"Title of the test"}};
// Constructed before the tests run, this makes the dialog and the string findable by id. The
// arrays it is given are static too, so they stay valid as long as it does.
const kv::ui::ResourceRegistration kResources(1033, kDialogs, kDialogIds, 1, kStrings, 1);

// The parameters are kept as raw values. A handle or pointer in them is only good while the window
// or buffer it names still exists.
struct Received {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the dialog procedure sees.
std::vector<Received> g_log;

// Returning FALSE tells the dialog manager that the message was not handled. TRUE for
// WM_INITDIALOG lets it set the default focus.
INT_PTR RecordingProc(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    g_log.push_back({uMsg, wParam, lParam});
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

// Returns copies in the order of arrival, so clearing g_log afterwards does not affect the result.
std::vector<Received> Commands() {
    std::vector<Received> out;
    for (const Received& r : g_log) {
        if (r.msg == WM_COMMAND) out.push_back(r);
    }
    return out;
}

// Gives each test a new dialog built from kDialog and checks afterwards that no window is left
// over. A test that destroys dlg itself must set it to null, or TearDown will destroy it again.
class DialogModel : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        baseline = kv::ui::LiveWindowCount();
        dlg = CreateDialogIndirectParam(nullptr, &kDialog, nullptr, &RecordingProc, 1234);
        ASSERT_NE(dlg, nullptr);
        // Drops WM_INITDIALOG, so a test sees only the messages it causes itself.
        g_log.clear();
    }
    void TearDown() override {
        // TearDown runs even when the ASSERT in SetUp has failed, and then there is no dialog to
        // destroy.
        if (dlg != nullptr) {
            EXPECT_TRUE(DestroyWindow(dlg));
        }
        EXPECT_EQ(kv::ui::LiveWindowCount(), baseline);
    }
    // The text is cut to 127 characters plus the terminator, and id must name an existing control.
    std::wstring Text(int id) {
        WCHAR buf[128];
        GetDlgItemText(dlg, id, buf, 128);
        return buf;
    }

    int baseline = 0;
    HWND dlg = nullptr;
};

TEST(DialogCreation, ControlsFollowTheTemplateAndInitDialogComesFirst) {
    g_log.clear();
    const int baseline = kv::ui::LiveWindowCount();
    HWND dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(kDialogId), nullptr, &RecordingProc, 99);
    ASSERT_NE(dlg, nullptr);
    // One window for the dialog and one for each of the ten items: 11 more than before.
    EXPECT_EQ(kv::ui::LiveWindowCount(), baseline + 1 + static_cast<int>(std::size(kItems)));
    // The procedure saw exactly one message: WM_INITDIALOG with the first tab stop and the parameter.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].msg, WM_INITDIALOG);
    EXPECT_EQ(reinterpret_cast<HWND>(g_log[0].wParam), GetDlgItem(dlg, kList));
    EXPECT_EQ(g_log[0].lParam, 99);

    // WS_CHILD is 0x40000000 and DS_SETFONT is 0x40, so the template's style arrives unchanged.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(dlg, GWL_STYLE)), 0x40000040u);
    EXPECT_FALSE(IsWindowVisible(dlg));
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(dlg, &rc));
    // Templates are measured in dialog units, windows in pixels, so every expected size goes
    // through the conversion.
    EXPECT_EQ(rc.right - rc.left, kv::ui::DialogUnitsToPixelsX(160));
    EXPECT_EQ(rc.bottom - rc.top, kv::ui::DialogUnitsToPixelsY(100));

    size_t i = 0;
    for (HWND w = GetWindow(dlg, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT), ++i) {
        // Stops the walk before kItems is read out of range if the dialog has more children than
        // the template has rows.
        ASSERT_LT(i, std::size(kItems));
        const DialogItemTemplate& t = kItems[i];
        EXPECT_EQ(GetDlgCtrlID(w), static_cast<int>(t.id));
        EXPECT_EQ(GetParent(w), dlg);
        EXPECT_EQ(w->ClassOrdinal(), t.windowClass);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)), t.style);
        ASSERT_TRUE(GetWindowRect(w, &rc));
        EXPECT_EQ(rc.left, kv::ui::DialogUnitsToPixelsX(t.x));
        // The bottom edge is converted as one sum, 4 + 8 = 12 units for the label. Converting y
        // and cy separately could round differently. The dialog sits at 0, 0, so no offset is
        // added.
        EXPECT_EQ(rc.bottom, kv::ui::DialogUnitsToPixelsY(t.y + t.cy));
        WCHAR buf[64];
        GetWindowText(w, buf, 64);
        EXPECT_EQ(std::wstring(buf), std::wstring(t.title)) << t.id;
        if (i > 0) {
            // Walking backwards must agree with walking forwards: each control's previous sibling
            // is the item one row above.
            EXPECT_EQ(GetDlgItem(dlg, static_cast<int>(kItems[i - 1].id)), GetWindow(w, GW_HWNDPREV));
        }
    }
    EXPECT_EQ(i, std::size(kItems));
    EXPECT_EQ(GetDlgItem(dlg, 5555), nullptr);
    // A message to a control that does not exist gives 0, which for BM_GETCHECK looks the same as
    // an unchecked button.
    EXPECT_EQ(SendDlgItemMessage(dlg, 5555, BM_GETCHECK, 0, 0), 0);

    g_log.clear();
    EXPECT_TRUE(DestroyWindow(dlg));
    // The ten controls go down with the dialog, but its procedure hears only of its own
    // WM_DESTROY.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].msg, WM_DESTROY);
    EXPECT_EQ(kv::ui::LiveWindowCount(), baseline);
}

TEST(DialogCreation, UnknownResourceOrNullTemplateGivesNoWindow) {
    EXPECT_EQ(CreateDialogParam(nullptr, MAKEINTRESOURCE(9999), nullptr, &RecordingProc, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateDialogIndirectParam(nullptr, nullptr, nullptr, &RecordingProc, 0), nullptr);
    // The lookup returns the registered template itself, not a copy.
    EXPECT_EQ(kv::ui::FindDialogResource(kDialogId), &kDialog);
}

TEST(DialogCreation, EveryFailedAllocationLeavesNoWindowBehind) {
    const int baseline = kv::ui::LiveWindowCount();
    bool completed = false;
    // Each pass fails one later allocation, until a pass finishes without reaching its n. The
    // limit of 100 ends the loop if that never happens, and the check after it then fails.
    for (uint32_t n = 1; n < 100 && !completed; ++n) {
        g_log.clear();
        HWND dlg = nullptr;
        {
            // Only object allocations are counted. The scope closes before the checks, so the
            // failure hook is no longer active when the finished dialog is destroyed.
            kv::com::ScopedAllocationFailure fail(n, kv::com::kAllocObject);
            dlg = CreateDialogIndirectParam(nullptr, &kDialog, nullptr, &RecordingProc, 0);
            if (!kv::com::AllocationFailureTriggered()) completed = true;
        }
        if (completed) {
            ASSERT_NE(dlg, nullptr);
            DestroyWindow(dlg);
        } else {
            EXPECT_EQ(dlg, nullptr) << "allocation " << n;
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
            // The procedure never hears of a dialog that was not made.
            EXPECT_TRUE(g_log.empty());
        }
        EXPECT_EQ(kv::ui::LiveWindowCount(), baseline) << "allocation " << n;
    }
    EXPECT_TRUE(completed);
}

// Which calls notify the dialog, and how.
TEST_F(DialogModel, NotificationsComeOnlyFromTheCallsThatSendThem) {
    // The actions are lambdas without captures, so they convert to plain function pointers and
    // must get the dialog as their argument.
    struct Case {
        const char* what;
        void (*act)(HWND);
        int id;  // 0: no notification expected
        WORD code;
    };
    // Setting an edit's text from code sends EN_CHANGE, just as typing does. Check boxes and lists
    // stay silent when code changes them and notify only for the simulated user actions.
    const Case cases[] = {
        {"SetDlgItemInt on an edit", [](HWND d) { SetDlgItemInt(d, kEdit, 42, FALSE); }, kEdit, EN_CHANGE},
        {"SetDlgItemText on an edit", [](HWND d) { SetDlgItemText(d, kEdit, L"x"); }, kEdit, EN_CHANGE},
        {"SetDlgItemText on a static", [](HWND d) { SetDlgItemText(d, kLabel, L"x"); }, 0, 0},
        {"CheckDlgButton", [](HWND d) { CheckDlgButton(d, kCheck, BST_CHECKED); }, 0, 0},
        {"CB_ADDSTRING and CB_SETCURSEL",
         [](HWND d) {
             SendDlgItemMessage(d, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one"));
             SendDlgItemMessage(d, kList, CB_SETCURSEL, 0, 0);
         },
         0, 0},
        {"EnableWindow", [](HWND d) { EnableWindow(GetDlgItem(d, kEdit), FALSE); }, 0, 0},
        {"click on a check box", [](HWND d) { kv::ui::ClickButton(d, kCheck); }, kCheck, BN_CLICKED},
        {"click on a radio button", [](HWND d) { kv::ui::ClickButton(d, kRadioB); }, kRadioB, BN_CLICKED},
        {"typing", [](HWND d) { kv::ui::TypeText(d, kEdit, L"typed"); }, kEdit, EN_CHANGE},
        {"list selection",
         [](HWND d) {
             // The list is emptied before each case, so it needs an item before index 0 can be
             // selected.
             SendDlgItemMessage(d, kList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one"));
             kv::ui::SelectComboItem(d, kList, 0);
         },
         kList, CBN_SELCHANGE},
    };
    for (const Case& c : cases) {
        g_log.clear();
        SendDlgItemMessage(dlg, kList, CB_RESETCONTENT, 0, 0);
        // Undoes the EnableWindow case, which leaves the edit disabled; without this the later
        // typing case would be refused and send nothing.
        EnableWindow(GetDlgItem(dlg, kEdit), TRUE);
        // Cleared again after the preparation, so that only messages from the action itself are
        // counted.
        g_log.clear();
        c.act(dlg);
        const std::vector<Received> commands = Commands();
        if (c.id == 0) {
            EXPECT_TRUE(commands.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(commands.size(), 1u) << c.what;
        // WM_COMMAND packs the control id into the low word of wParam and the notification code
        // into the high word; lParam carries the control's handle.
        EXPECT_EQ(LOWORD(commands[0].wParam), c.id) << c.what;
        EXPECT_EQ(HIWORD(commands[0].wParam), c.code) << c.what;
        EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), GetDlgItem(dlg, c.id)) << c.what;
    }
}

TEST_F(DialogModel, RadioButtonsClearTheirOwnGroupOnly) {
    // Checking D from code first gives the second group a state that clicks in the first group
    // could wrongly clear.
    CheckDlgButton(dlg, kRadioD, BST_CHECKED);
    struct Step {
        int click;
        UINT a, b, c, d, e;
    };
    // The steps build on each other, so their order matters. Clicking C clears A and gives 0, 0,
    // 1, while D stays at 1 until E is clicked in its own group.
    const Step steps[] = {
        {kRadioA, 1, 0, 0, 1, 0}, {kRadioC, 0, 0, 1, 1, 0}, {kRadioB, 0, 1, 0, 1, 0},
        {kRadioE, 0, 1, 0, 0, 1}, {kRadioB, 0, 1, 0, 0, 1},  // a checked radio button stays checked
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(kv::ui::ClickButton(dlg, s.click));
        EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioA), s.a) << s.click;
        EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioB), s.b) << s.click;
        EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioC), s.c) << s.click;
        EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioD), s.d) << s.click;
        EXPECT_EQ(IsDlgButtonChecked(dlg, kRadioE), s.e) << s.click;
    }
    // The edit inside the group is not a radio button and keeps its text.
    EXPECT_EQ(Text(kEdit), L"start");
}

TEST_F(DialogModel, CheckBoxTogglesAndDisabledControlsIgnoreTheUser) {
    ASSERT_TRUE(kv::ui::ClickButton(dlg, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_CHECKED);
    ASSERT_TRUE(kv::ui::ClickButton(dlg, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_UNCHECKED);

    // The two clicks above have each sent BN_CLICKED. They are dropped here so that the later
    // check for no commands covers only the disabled controls.
    g_log.clear();
    // EnableWindow returns whether the window was disabled before the call, not whether the call
    // worked.
    EXPECT_FALSE(EnableWindow(GetDlgItem(dlg, kCheck), FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kCheck)));
    EXPECT_TRUE(EnableWindow(GetDlgItem(dlg, kCheck), FALSE));  // was disabled
    EXPECT_FALSE(kv::ui::ClickButton(dlg, kCheck));
    EXPECT_EQ(IsDlgButtonChecked(dlg, kCheck), BST_UNCHECKED);
    EnableWindow(GetDlgItem(dlg, kEdit), FALSE);
    EXPECT_FALSE(kv::ui::TypeText(dlg, kEdit, L"no"));
    EXPECT_EQ(Text(kEdit), L"start");
    // This has to come before the next SetDlgItemText, which sends EN_CHANGE even to a disabled
    // edit.
    EXPECT_TRUE(Commands().empty());
    // The program itself may still change a disabled control.
    EXPECT_TRUE(SetDlgItemText(dlg, kEdit, L"set"));
    EXPECT_EQ(Text(kEdit), L"set");
    EXPECT_FALSE(kv::ui::ClickButton(dlg, kEdit));  // not a button
}

TEST_F(DialogModel, NumberEditTakesOnlyDigitsFromTheKeyboard) {
    // One bad character rejects the whole input: the edit stays empty and does not keep the
    // leading 12.
    EXPECT_FALSE(kv::ui::TypeText(dlg, kNumber, L"12a"));
    EXPECT_EQ(Text(kNumber), L"");
    // With the last argument set to true the digit check is skipped, so an ES_NUMBER edit can
    // still come to hold other text.
    EXPECT_TRUE(kv::ui::TypeText(dlg, kNumber, L"12a", true));
    EXPECT_EQ(Text(kNumber), L"12a");
    // Typed text replaces what was there instead of being added to it, and the leading zero
    // survives because the content is text, not a number.
    EXPECT_TRUE(kv::ui::TypeText(dlg, kNumber, L"0815"));
    EXPECT_EQ(Text(kNumber), L"0815");
}

TEST_F(DialogModel, ComboBoxListAndSelection) {
    HWND list = GetDlgItem(dlg, kList);
    EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), CB_ERR);
    // CB_ADDSTRING returns the index of the new item, so the first gives 0 and the second 1.
    EXPECT_EQ(SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"zero")), 0);
    EXPECT_EQ(SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one")), 1);
    EXPECT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(list, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Text(kList), L"one");  // a drop-down list shows its selection
    // The length leaves out the terminator, so the buffer for CB_GETLBTEXT needs at least 5
    // characters for this item.
    EXPECT_EQ(SendMessage(list, CB_GETLBTEXTLEN, 0, 0), 4);
    WCHAR buf[8];
    EXPECT_EQ(SendMessage(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf)), 4);
    EXPECT_EQ(std::wstring(buf), L"zero");
    // Two items have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(SendMessage(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(buf)), CB_ERR);
    // Out of range clears the selection.
    EXPECT_EQ(SendMessage(list, CB_SETCURSEL, 2, 0), CB_ERR);
    EXPECT_EQ(SendMessage(list, CB_GETCURSEL, 0, 0), CB_ERR);
    // An index of -1 is the regular way to clear the selection, yet it also returns CB_ERR, so the
    // return value alone does not mean failure.
    EXPECT_EQ(SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_FALSE(kv::ui::SelectComboItem(dlg, kList, 2));
    EXPECT_EQ(SendMessage(list, CB_RESETCONTENT, 0, 0), CB_OKAY);
    EXPECT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(DialogModel, NumbersInAndOut) {
    struct Case {
        const wchar_t* text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    };
    // A value of 0 is ambiguous, so translated tells a failed conversion from a real zero.
    // Negative results come back as the bits of a 32-bit integer: -1 is 0xFFFFFFFF and -2147483648
    // is 0x80000000. Both ranges are tested at the limit and one past it. Spaces around the number
    // are accepted, but not inside it. The row of zeros has the value 1 and is refused for its
    // length.
    const Case cases[] = {
        {L"", FALSE, FALSE, 0},
        {L"abc", FALSE, FALSE, 0},
        {L"12", FALSE, TRUE, 12},
        {L"  12  ", FALSE, TRUE, 12},
        {L"1 2", FALSE, FALSE, 0},
        {L"12a", FALSE, FALSE, 0},
        {L"4294967295", FALSE, TRUE, 4294967295u},
        {L"4294967296", FALSE, FALSE, 0},
        {L"99999999999999999999999", FALSE, FALSE, 0},
        {L"-1", FALSE, FALSE, 0},
        {L"-1", TRUE, TRUE, 0xFFFFFFFFu},
        {L"-", TRUE, FALSE, 0},
        {L"2147483647", TRUE, TRUE, 2147483647u},
        {L"2147483648", TRUE, FALSE, 0},
        {L"-2147483648", TRUE, TRUE, 0x80000000u},
        {L"-2147483649", TRUE, FALSE, 0},
        {L"000000000000000000000000000000000000000000000000000000000000000000001", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SetDlgItemText(dlg, kEdit, c.text);
        // 7 is neither TRUE nor FALSE, so a call that leaves the flag unwritten is caught.
        BOOL translated = 7;
        EXPECT_EQ(GetDlgItemInt(dlg, kEdit, &translated, c.isSigned), c.value) << "'" << c.text << "'";
        EXPECT_EQ(translated, c.translated) << "'" << c.text << "'";
    }
    SetDlgItemInt(dlg, kEdit, 4294967295u, FALSE);
    EXPECT_EQ(Text(kEdit), L"4294967295");
    // The same 32 bits are shown in both ways: 4294967295 as unsigned, -1 as signed.
    SetDlgItemInt(dlg, kEdit, 4294967295u, TRUE);
    EXPECT_EQ(Text(kEdit), L"-1");
    // Starts as TRUE so that the call for a missing control has to write FALSE itself.
    BOOL translated = TRUE;
    EXPECT_EQ(GetDlgItemInt(dlg, 5555, &translated, FALSE), 0u);
    EXPECT_FALSE(translated);
}

TEST_F(DialogModel, TextIsTruncatedToTheBuffer) {
    SetDlgItemText(dlg, kEdit, L"abcdef");
    // Filled with x so that a missing terminator would show in the comparison.
    WCHAR buf[4] = {L'x', L'x', L'x', L'x'};
    // Four places hold three characters and the terminator. The return value counts the characters
    // copied, while GetWindowTextLength below still gives the full 6.
    EXPECT_EQ(GetDlgItemText(dlg, kEdit, buf, 4), 3u);
    EXPECT_EQ(std::wstring(buf), L"abc");
    EXPECT_EQ(GetWindowTextLength(GetDlgItem(dlg, kEdit)), 6);
    EXPECT_EQ(GetWindowText(GetDlgItem(dlg, kEdit), buf, 0), 0);
}

TEST(DialogResources, StringsLoadAndTruncate) {
    WCHAR buf[64];
    EXPECT_EQ(LoadString(nullptr, kTitleId, buf, 64), 17);
    EXPECT_EQ(std::wstring(buf), L"Title of the test");
    // Six places leave room for five characters, so the string is cut after its first word.
    EXPECT_EQ(LoadString(nullptr, kTitleId, buf, 6), 5);
    EXPECT_EQ(std::wstring(buf), L"Title");
    // An unknown id also writes an empty string, so the buffer does not keep the text of the
    // previous call.
    EXPECT_EQ(LoadString(nullptr, 4242, buf, 64), 0);
    EXPECT_EQ(std::wstring(buf), L"");
    EXPECT_EQ(LoadString(nullptr, kTitleId, nullptr, 64), 0);
    // In Win32 a size of 0 asks for a pointer to the resource itself; here it gives 0, like a null
    // buffer.
    EXPECT_EQ(LoadString(nullptr, kTitleId, buf, 0), 0);
}

TEST(DialogWindows, FrameWindowHoldsTheDialogAsItsChild) {
    const int baseline = kv::ui::LiveWindowCount();
    HWND frame =
        CreateWindowEx(0, L"PropertyFrame", L"frame", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // For a child window the menu argument carries the control id, here 1, which is how GetDlgItem
    // finds the button below.
    HWND button = CreateWindowEx(0, L"BUTTON", L"OK", kChild | BS_PUSHBUTTON, 10, 250, 60, 20, frame,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(1)), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    // A class given by name must end up with the same ordinal as one given by number in a
    // template.
    EXPECT_EQ(button->ClassOrdinal(), kClassButton);
    HWND dlg = CreateDialogIndirectParam(nullptr, &kDialog, frame, &RecordingProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetParent(dlg), frame);
    // New children go to the end of the list, so the button, created first, comes before the
    // dialog.
    EXPECT_EQ(GetWindow(frame, GW_CHILD), button);
    EXPECT_EQ(GetWindow(button, GW_HWNDNEXT), dlg);
    EXPECT_EQ(GetWindow(dlg, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetDlgItem(frame, 1), button);

    // ShowWindow returns whether the window was visible before. The first call gives FALSE because
    // the template has no WS_VISIBLE, the second TRUE.
    EXPECT_FALSE(ShowWindow(dlg, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_TRUE(ShowWindow(dlg, SW_HIDE));
    EXPECT_TRUE(MoveWindow(dlg, 5, 6, 100, 50, TRUE));
    RECT rc{};
    GetWindowRect(dlg, &rc);
    EXPECT_EQ(rc.left, 5);
    // MoveWindow takes a position and a size, so the bottom edge is 6 + 50 = 56. The frame lies at
    // 0, 0 and adds nothing.
    EXPECT_EQ(rc.bottom, 56);

    EXPECT_TRUE(DestroyWindow(dlg));
    // Destroying the dialog must also unlink it from its sibling, or the button would still point
    // to a dead window.
    EXPECT_EQ(GetWindow(button, GW_HWNDNEXT), nullptr);
    EXPECT_TRUE(DestroyWindow(frame));  // takes the button with it
    EXPECT_EQ(kv::ui::LiveWindowCount(), baseline);
    EXPECT_FALSE(DestroyWindow(nullptr));
}

TEST(DialogWindows, WindowWordsKeepTheirValues) {
    HWND dlg = CreateDialogIndirectParam(nullptr, &kDialog, nullptr, &RecordingProc, 0);
    ASSERT_NE(dlg, nullptr);
    // SetWindowLongPtr returns the value it replaces: 0 in a new window, then 77.
    EXPECT_EQ(SetWindowLongPtr(dlg, DWLP_USER, 77), 0);
    EXPECT_EQ(SetWindowLongPtr(dlg, DWLP_USER, 78), 77);
    EXPECT_EQ(GetWindowLongPtr(dlg, DWLP_USER), 78);
    EXPECT_EQ(SetWindowLongPtr(dlg, GWLP_USERDATA, 5), 0);
    EXPECT_EQ(GetWindowLongPtr(dlg, GWLP_USERDATA), 5);
    HWND edit = GetDlgItem(dlg, kEdit);
    EXPECT_EQ(SetWindowLongPtr(edit, DWLP_USER, 9), 0);  // only dialogs have the dialog words
    // The 0 returned by the call above could just as well be an old value, so only reading the
    // word back shows that 9 was not stored.
    EXPECT_EQ(GetWindowLongPtr(edit, DWLP_USER), 0);
    DestroyWindow(dlg);
}

}  // namespace
