// The filter's property page as a real dialog: built by the system from the
// module's template data, activated inside a real top-level window, its
// controls changed by the messages a user's clicks and keys send, applied, and
// the settings read back through the filter's settings interfaces.
#include <gtest/gtest.h>

#include <string>

#include <platform/com.h>
#include <platform/dialog.h>
#include <platform/proppage.h>

#include <platform/comptr.h>
#include "FrameSite.h"
#include "IKvFrameRate.h"
#include "KvFrameRateRes.h"
#include "KvFrameRateUids.h"

namespace {

// Calls the module's DllGetClassObject directly, as CoCreateInstance would after a registry
// lookup, so the tests need no registered classes. The factory is released on return; the new
// object's reference passes to the caller through ppv.
HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv) {
    kv::ComPtr<IClassFactory> factory;
    HRESULT hr = DllGetClassObject(clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, riid, ppv);
}

// A top-level frame window with the page shown in it, connected to a new filter.
class RealPage : public ::testing::Test {
protected:
    // The order is the one a property frame keeps: the page gets its site and its object before it
    // is activated. If an ASSERT fails here the test body is skipped, but TearDown still runs and
    // may find the members only partly filled.
    void SetUp() override {
        // WS_VISIBLE is needed because IsWindowVisible on the dialog is true only if its parent is
        // visible too.
        frame = CreateWindowEx(0, L"KvPropertyFrame", L"Properties", WS_VISIBLE, 0, 0, 420, 400, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(Create(CLSID_KvFrameRate, IID_IUnknown, filter.putVoid()), S_OK);
        // Three interfaces of one filter object. The tests read through them what the page
        // applied, and change settings through them without the page knowing.
        ASSERT_EQ(filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_IKvFramerateAutoConfig, autoConfig.putVoid()), S_OK);
        ASSERT_EQ(filter->QueryInterface(IID_ISplitScreenEffect, split.putVoid()), S_OK);
        ASSERT_EQ(Create(CLSID_KvFrameRateProp, IID_IPropertyPage, page.putVoid()), S_OK);
        ASSERT_EQ(page->SetPageSite(&site), S_OK);
        IUnknown* object = filter.get();
        ASSERT_EQ(page->SetObjects(1, &object), S_OK);
        // An ASSERT that fails inside Show returns only from Show. As the last step of SetUp, it
        // still keeps the test body from running.
        Show();
    }
    // Activates the page in the frame at the size it reports, as a property
    // frame does; dlg is its dialog.
    void Show() {
        PROPPAGEINFO info{};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        // The title string is allocated for the caller, who must free it even when only the size
        // is wanted.
        CoTaskMemFree(info.pszTitle);
        pageSize = info.size;
        // Right and bottom are edges, not sizes, so the offset of 8 is added to them as well: a
        // page of 300 by 200 gets {8, 8, 308, 208}.
        const RECT rc = {8, 8, 8 + pageSize.cx, 8 + pageSize.cy};
        ASSERT_EQ(page->Activate(frame, &rc, FALSE), S_OK);
        // The frame has no child window besides the page's dialog, so the first child is the
        // dialog. It is fetched again on each Show, since Deactivate destroys the window an
        // earlier dlg named.
        dlg = GetWindow(frame, GW_CHILD);
        ASSERT_NE(dlg, nullptr);
    }
    // Undoes SetUp in reverse: the dialog goes first, then the page's hold on the filter and the
    // site, and the frame last, because the dialog is its child. The null checks cover a SetUp
    // that stopped early.
    void TearDown() override {
        if (page) {
            if (dlg != nullptr) {
                EXPECT_EQ(page->Deactivate(), S_OK);
            }
            page->SetObjects(0, nullptr);
            page->SetPageSite(nullptr);
        }
        if (frame != nullptr) DestroyWindow(frame);
    }

    bool Checked(int id) const { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }

    HWND frame = nullptr;
    HWND dlg = nullptr;
    SIZE pageSize = {0, 0};
    // A plain member whose address the page is given. It is declared before page, so it is
    // destroyed after it.
    kvtest::FrameSite site;
    kv::ComPtr<IUnknown> filter;
    kv::ComPtr<IKvFramerateConversion> conversion;
    kv::ComPtr<IKvFramerateAutoConfig> autoConfig;
    kv::ComPtr<ISplitScreenEffect> split;
    kv::ComPtr<IPropertyPage> page;
};

TEST_F(RealPage, TheSystemBuildsTheDialogFromTheTemplateData) {
    const DialogTemplate* t = kv::ui::FindDialogResource(IDD_KVFRAMERATEPROP);
    ASSERT_NE(t, nullptr);
    for (WORD i = 0; i < t->cDlgItems; ++i) {
        const DialogItemTemplate& item = t->items[i];
        HWND control = GetDlgItem(dlg, static_cast<int>(item.id));
        // Statics without an id of their own share this value, so GetDlgItem could not tell them
        // apart.
        if (item.id == static_cast<DWORD>(-1) || item.id == 0xFFFF) continue;  // unnamed statics
        ASSERT_NE(control, nullptr) << item.id;
        // The text of a combo box or an edit is its current content, not a caption, so it is not
        // compared with the template. A title that is an integer resource is no string pointer and
        // must not be read as one.
        if (item.title != nullptr && !IS_INTRESOURCE(item.title) && item.windowClass != kClassComboBox &&
            item.windowClass != kClassEdit) {
            WCHAR text[256];
            GetWindowText(control, text, 256);
            EXPECT_EQ(std::wstring(text), std::wstring(item.title)) << item.id;
        }
    }
    EXPECT_TRUE(IsWindowVisible(dlg));
    EXPECT_EQ(GetParent(dlg), frame);
}

// The frame sizes its page area from GetPageInfo: every control the system
// builds must lie inside that size, at the base units the system gives the
// dialog's font.
TEST_F(RealPage, EveryControlLiesInsideTheReportedSize) {
    const DialogTemplate* t = kv::ui::FindDialogResource(IDD_KVFRAMERATEPROP);
    ASSERT_NE(t, nullptr);
    // The template's size is in dialog units. MapDialogRect scales it by the font's base units, a
    // quarter of the base width across and an eighth of the base height down: with base units of 6
    // by 13, 100 by 80 becomes 150 by 130.
    RECT units = {0, 0, t->cx, t->cy};
    ASSERT_TRUE(MapDialogRect(dlg, &units));
    EXPECT_EQ(pageSize.cx, units.right) << "the page's width at the system's base units";
    EXPECT_EQ(pageSize.cy, units.bottom) << "the page's height at the system's base units";
    RECT page{};
    // GetWindowRect gives screen coordinates for the dialog and the controls alike, so subtracting
    // the dialog's corner gives positions within the page.
    ASSERT_TRUE(GetWindowRect(dlg, &page));
    for (WORD i = 0; i < t->cDlgItems; ++i) {
        const DialogItemTemplate& item = t->items[i];
        HWND control = GetDlgItem(dlg, static_cast<int>(item.id));
        ASSERT_NE(control, nullptr) << item.id;
        RECT rc{};
        ASSERT_TRUE(GetWindowRect(control, &rc)) << item.id;
        EXPECT_GE(rc.left - page.left, 0) << "control " << item.id;
        EXPECT_GE(rc.top - page.top, 0) << "control " << item.id;
        EXPECT_LE(rc.right - page.left, pageSize.cx) << "control " << item.id << " runs past the right edge";
        EXPECT_LE(rc.bottom - page.top, pageSize.cy) << "control " << item.id << " runs past the bottom edge";
    }
}

// "Adaptive Conversion" sits on the row of "Highspeed Conversion", to its right, and clear of
// every other control, at the system's base units.
TEST_F(RealPage, TheAdaptiveBoxSitsBesideHighspeedClearOfEveryOtherControl) {
    RECT adaptive{}, highspeed{};
    ASSERT_TRUE(GetWindowRect(GetDlgItem(dlg, IDC_ADAPTIVE), &adaptive));
    ASSERT_TRUE(GetWindowRect(GetDlgItem(dlg, IDC_HIGHSPEED), &highspeed));
    EXPECT_EQ(adaptive.top, highspeed.top);
    EXPECT_EQ(adaptive.bottom, highspeed.bottom);
    EXPECT_GE(adaptive.left, highspeed.right);
    WCHAR text[64];
    GetWindowText(GetDlgItem(dlg, IDC_ADAPTIVE), text, 64);
    EXPECT_EQ(std::wstring(text), L"Adaptive Conversion");
    const DialogTemplate* t = kv::ui::FindDialogResource(IDD_KVFRAMERATEPROP);
    ASSERT_NE(t, nullptr);
    for (WORD i = 0; i < t->cDlgItems; ++i) {
        const DialogItemTemplate& item = t->items[i];
        // The method list's rectangle is its dropped-down list, which lies over the page.
        if (item.id == IDC_ADAPTIVE || item.id == IDC_METHOD) continue;
        RECT rc{};
        ASSERT_TRUE(GetWindowRect(GetDlgItem(dlg, static_cast<int>(item.id)), &rc)) << item.id;
        // Strict comparisons, because right and bottom lie just outside a rectangle: boxes
        // spanning 100 to 200 and 200 to 300 touch but do not overlap.
        const bool overlap = rc.left < adaptive.right && adaptive.left < rc.right && rc.top < adaptive.bottom &&
                             adaptive.top < rc.bottom;
        EXPECT_FALSE(overlap) << "control " << item.id << " overlaps the adaptive box";
    }
}

TEST_F(RealPage, TheAdaptiveBoxReachesTheFilterAndShowsItsBit) {
    EXPECT_FALSE(Checked(IDC_ADAPTIVE));
    ASSERT_TRUE(kv::ui::SelectComboItem(dlg, IDC_METHOD, 2));
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_ADAPTIVE));
    EXPECT_TRUE(Checked(IDC_ADAPTIVE));
    EXPECT_FALSE(Checked(IDC_HIGHSPEED));
    ASSERT_EQ(page->Apply(), S_OK);
    DWORD flags = 0;
    EXPECT_EQ(conversion->GetConversionFlags(&flags), S_OK);
    // Compares the whole value, so a stray bit from another box would fail the test too.
    EXPECT_EQ(flags, static_cast<DWORD>(KVFR_FLAG_ADAPTIVE));

    // The filter is changed while the page is detached from it. The boxes can therefore show the
    // new flags only if connecting and activating reads them from the filter again.
    ASSERT_EQ(page->Deactivate(), S_OK);
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    ASSERT_EQ(conversion->SetConversionFlags(KVFR_FLAG_HIGHSPEED), S_OK);
    IUnknown* object = filter.get();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    Show();
    EXPECT_FALSE(Checked(IDC_ADAPTIVE));
    EXPECT_TRUE(Checked(IDC_HIGHSPEED));
}

TEST_F(RealPage, ANewFilterIsShownWithItsDefaults) {
    EXPECT_TRUE(Checked(IDC_PAL));
    EXPECT_FALSE(Checked(IDC_NTSC));
    EXPECT_EQ(SendDlgItemMessage(dlg, IDC_METHOD, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendDlgItemMessage(dlg, IDC_METHOD, CB_GETCOUNT, 0, 0), 3);
    EXPECT_FALSE(Checked(IDC_AUTOCONFIG));
    EXPECT_FALSE(Enabled(IDC_CUSTOMRATE));
    // Filling the controls from the filter must not count as a change by the user.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

TEST_F(RealPage, ClicksSelectionsAndTypingReachTheFilterOnApply) {
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_NTSC));
    EXPECT_TRUE(Checked(IDC_NTSC));
    EXPECT_FALSE(Checked(IDC_PAL));  // the group's other radio buttons are cleared
    ASSERT_TRUE(kv::ui::SelectComboItem(dlg, IDC_METHOD, 1));
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_ALIGNTIMELINE));
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_REALTIME));
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_AUTOCONFIG));
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_SPLITSCREEN));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_GT(site.dirtyReports, 0);
    ASSERT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    REFERENCE_TIME duration = 0;
    // 99 is not a mode the test expects, so a getter that reports success without writing a value
    // is noticed.
    DWORD mode = 99, flags = 0;
    BOOL autoOn = FALSE;
    EXPECT_EQ(conversion->GetAvgTimePerFrame(&duration), S_OK);
    EXPECT_EQ(conversion->GetConversionMode(&mode), S_OK);
    EXPECT_EQ(conversion->GetConversionFlags(&flags), S_OK);
    EXPECT_EQ(autoConfig->GetAutoConfig(&autoOn), S_OK);
    // One picture at 30000/1001 per second in units of 100 ns: 10000000 * 1001 / 30000 = 333666.7,
    // rounded up.
    EXPECT_EQ(duration, 333667);
    EXPECT_EQ(mode, 1u);
    // Bits 0 and 3 and no others. The auto-configuration and split-screen boxes are read through
    // their own interfaces below.
    EXPECT_EQ(flags, 0x9u);
    EXPECT_EQ(autoOn, TRUE);
    EXPECT_EQ(split->GetSplitScreen(), 1);
}

TEST_F(RealPage, ACustomDurationIsTypedIntoTheEdit) {
    ASSERT_TRUE(kv::ui::ClickButton(dlg, IDC_CUSTOM));
    EXPECT_TRUE(Enabled(IDC_CUSTOMRATE));
    ASSERT_TRUE(kv::ui::TypeText(dlg, IDC_CUSTOMRATE, L"500000"));
    EXPECT_FALSE(kv::ui::TypeText(dlg, IDC_CUSTOMRATE, L"25fps"));  // a number edit takes digits only
    BOOL ok = FALSE;
    // The refused text must leave the edit as it was, without even its digits 2 and 5 getting in.
    EXPECT_EQ(GetDlgItemInt(dlg, IDC_CUSTOMRATE, &ok, FALSE), 500000u);
    EXPECT_TRUE(ok);
    ASSERT_EQ(page->Apply(), S_OK);
    REFERENCE_TIME duration = 0;
    EXPECT_EQ(conversion->GetAvgTimePerFrame(&duration), S_OK);
    EXPECT_EQ(duration, 500000);
}

TEST_F(RealPage, TheFiltersSettingsAreShownWhenThePageConnectsAgain) {
    ASSERT_EQ(page->Deactivate(), S_OK);
    ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
    // A sixtieth of a second in units of 100 ns, 10000000 / 60 rounded up. The page is expected to
    // show this duration as the monitor choice.
    ASSERT_EQ(conversion->SetAvgTimePerFrame(166667), S_OK);
    ASSERT_EQ(conversion->SetConversionMode(2), S_OK);
    IUnknown* object = filter.get();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    Show();
    EXPECT_TRUE(Checked(IDC_MONITOR));
    EXPECT_EQ(SendDlgItemMessage(dlg, IDC_METHOD, CB_GETCURSEL, 0, 0), 2);
}

// Runs without the fixture: the page has neither site, object nor window, and GetPageInfo must
// answer all the same.
TEST(RealPageInfo, TitleAndSizeComeFromTheResources) {
    kv::ComPtr<IPropertyPage> page;
    ASSERT_EQ(Create(CLSID_KvFrameRateProp, IID_IPropertyPage, page.putVoid()), S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Kova Framerate Conversion Properties");
    EXPECT_GT(info.size.cx, 0);
    CoTaskMemFree(info.pszTitle);
}

}  // namespace
