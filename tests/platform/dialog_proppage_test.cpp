// CBasePropertyPage as a property frame drives it: site, objects, activation, dirty state and Apply.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/comalloc.h"
#include "platform/proppage.h"

namespace {

// Builds a one-control dialog template in memory and registers it with a title string, so a page
// can be created from ids. TestPage logs its hook calls in order and lets a test choose what
// connect, activate and apply return, while CountingSite exposes the balance of references the
// page takes. The fixture makes a fresh page and parent window per test, and teardown checks that
// the window count and the site's count are back where they began. The tests call the page
// directly and compare return codes, the hook log and the live windows.
constexpr UINT kPageDialog = 7101;
constexpr UINT kPageTitle = 7102;
constexpr int kEdit = 5;

// The edit control is there for its notifications: SetDlgItemText on it leads to the WM_COMMAND
// that TestPage turns into the dirty flag.
const DialogItemTemplate kItems[] = {
    {0, 0, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 4, 4, 40, 12, kEdit, kClassEdit, L""},
};
// 120 by 80 is in dialog units. PageInfoCarriesTitleAndSize converts the same pair to pixels, so
// change both together.
const DialogTemplate kDialog = {1, 0xFFFF, 0, 0, WS_CHILD | DS_SETFONT, 0, 0,     120, 80, nullptr, nullptr, L"",
                                8, 0,      0, 0, L"MS Sans Serif",      1, kItems};
const DialogTemplate* const kDialogs[] = {&kDialog};
const UINT kDialogIds[] = {kPageDialog};
const kv::ui::StringResource kStrings[] = {{kPageTitle, L"Page title"}};
// Registered during static initialisation, before a test body runs. The two 1s are the lengths of
// the dialog and string arrays and must grow with them.
const kv::ui::ResourceRegistration kResources(1033, kDialogs, kDialogIds, 1, kStrings, 1);

// A page that records its hooks.
class TestPage : public CBasePropertyPage {
public:
    TestPage() : CBasePropertyPage(L"test page", nullptr, kPageDialog, kPageTitle) {}

    // Keeps the raw pointer without a reference, for identity checks. It is recorded even when
    // connectResult makes the connection fail.
    HRESULT OnConnect(IUnknown* p) override {
        calls.push_back("connect");
        connected = p;
        return connectResult;
    }
    HRESULT OnDisconnect() override {
        calls.push_back("disconnect");
        return S_OK;
    }
    HRESULT OnActivate() override {
        // The entry encodes the window state at the moment of the call: the hidden form needs a
        // dialog that exists and is not visible, so the log proves the order of building, hook and
        // showing.
        calls.push_back(m_hwnd != nullptr && !IsWindowVisible(m_hwnd) ? "activate(hidden dialog)" : "activate");
        return activateResult;
    }
    HRESULT OnDeactivate() override {
        // The dialog form of the entry proves that the hook ran while m_hwnd was still set, before
        // the page gave up its window.
        calls.push_back(m_hwnd != nullptr ? "deactivate(dialog)" : "deactivate");
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        calls.push_back("apply");
        return applyResult;
    }
    // Logs before passing the message to the base class, so front() is the first message that
    // reached the page.
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(uMsg);
        if (uMsg == WM_COMMAND) m_bDirty = TRUE;
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }
    HWND Dialog() const { return m_hwnd; }
    IPropertyPageSite* Site() const { return m_pPageSite; }

    std::vector<std::string> calls;
    std::vector<UINT> messages;
    IUnknown* connected = nullptr;
    // The hooks hand these back unchanged. Set them before the call under test.
    HRESULT connectResult = S_OK;
    HRESULT activateResult = S_OK;
    HRESULT applyResult = S_OK;
};

// Lives inside the fixture, so Release reports the count and deletes nothing. The plain int count
// expects calls from one thread.
class CountingSite final : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // GetInterface takes the caller's reference, so a successful query raises refs by one.
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) return GetInterface(this, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP GetLocaleID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    int refs = 0;
};

struct BasePropertyPage : public ::testing::Test {
    void SetUp() override {
        // Counted before the frame exists, so the comparison in TearDown covers the frame as well
        // as the page's dialog.
        windows = kv::ui::LiveWindowCount();
        page = new TestPage;
        // A new page has no references. This one belongs to the fixture, and TearDown gives it
        // back.
        page->NonDelegatingAddRef();
        // The frame must be visible: IsWindowVisible also looks at the parents, and a hidden frame
        // would make a shown dialog report as hidden.
        frame = CreateWindowEx(0, L"Frame", L"", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // The page goes first, because its destructor may still have to let go of a dialog and the
        // site. A null page means the test has released it already.
        if (page != nullptr) page->NonDelegatingRelease();
        DestroyWindow(frame);
        EXPECT_EQ(kv::ui::LiveWindowCount(), windows);
        EXPECT_EQ(site.refs, 0);
    }
    TestPage* page = nullptr;
    HWND frame = nullptr;
    CountingSite site;
    int windows = 0;
    const RECT rect = {10, 20, 310, 270};
};

TEST_F(BasePropertyPage, AnswersForIPropertyPage) {
    IPropertyPage* pp = nullptr;
    ASSERT_EQ(page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&pp)), S_OK);
    EXPECT_EQ(pp, static_cast<IPropertyPage*>(page));
    // One reference is the fixture's and one came from the query.
    EXPECT_EQ(page->RefCount(), 2);
    pp->Release();
    EXPECT_EQ(page->NonDelegatingQueryInterface(IID_IPropertyPage, nullptr), E_POINTER);
    EXPECT_EQ(page->Help(L""), E_NOTIMPL);
    EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);
}

TEST_F(BasePropertyPage, SiteIsHeldOnceAndReleased) {
    EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(site.refs, 1);
    // A second site is refused until the first is cleared with null. The count staying at 1 shows
    // that the refused call took no reference.
    EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED);
    EXPECT_EQ(site.refs, 1);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.refs, 0);
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    // The destructor lets go of a site still held.
    page->NonDelegatingRelease();
    // Keeps TearDown from releasing the deleted page again.
    page = nullptr;
    EXPECT_EQ(site.refs, 0);
}

TEST_F(BasePropertyPage, ObjectsConnectAndDisconnect) {
    // The site serves here as a convenient IUnknown; its site methods play no part.
    IUnknown* object = &site;
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    IUnknown* none = nullptr;
    EXPECT_EQ(page->SetObjects(1, &none), E_POINTER);
    // `object` is a single pointer, so a count of 2 has to be refused before a second element is
    // read.
    EXPECT_EQ(page->SetObjects(2, &object), E_UNEXPECTED);
    // None of the three refused calls may have reached OnConnect.
    EXPECT_TRUE(page->calls.empty());
    EXPECT_EQ(page->SetObjects(1, &object), S_OK);
    EXPECT_EQ(page->connected, object);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"connect", "disconnect"}));
    // A refused connection leaves nothing to apply to.
    page->connectResult = E_NOINTERFACE;
    EXPECT_EQ(page->SetObjects(1, &object), E_NOINTERFACE);
    // Same answer as for a page that was never given an object.
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
}

TEST_F(BasePropertyPage, ActivationBuildsShowsAndDestroysTheDialog) {
    EXPECT_EQ(page->Activate(frame, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Move(&rect), E_UNEXPECTED);

    ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    HWND dlg = page->Dialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(GetWindow(frame, GW_CHILD), dlg);
    EXPECT_TRUE(IsWindowVisible(dlg));
    RECT rc{};
    GetWindowRect(dlg, &rc);
    // GetWindowRect answers in screen coordinates. They can be compared with rect because the
    // frame sits at 0, 0.
    EXPECT_EQ(rc.left, rect.left);
    EXPECT_EQ(rc.bottom, rect.bottom);
    // This style lets keyboard navigation in the frame descend into the page's controls.
    EXPECT_NE(GetWindowLongPtr(dlg, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
    // The page hears WM_INITDIALOG, and OnActivate runs with the dialog built but not yet shown.
    ASSERT_FALSE(page->messages.empty());
    EXPECT_EQ(page->messages.front(), WM_INITDIALOG);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"activate(hidden dialog)"}));
    // An active page must be deactivated before it can be activated again; the existing dialog
    // stays.
    EXPECT_EQ(page->Activate(frame, &rect, FALSE), E_UNEXPECTED);

    EXPECT_EQ(page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dlg));
    EXPECT_EQ(page->Show(12345), E_INVALIDARG);
    EXPECT_EQ(page->Move(nullptr), E_POINTER);

    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(page->Dialog(), nullptr);
    EXPECT_EQ(GetWindow(frame, GW_CHILD), nullptr);
    EXPECT_EQ(page->calls.back(), "deactivate(dialog)");
}

TEST_F(BasePropertyPage, FailedActivationLeavesNoDialog) {
    page->activateResult = E_FAIL;
    EXPECT_EQ(page->Activate(frame, &rect, FALSE), E_FAIL);
    // OnActivate fails after the dialog was built, so the page has to destroy the window itself
    // before it returns the error.
    EXPECT_EQ(page->Dialog(), nullptr);
    EXPECT_EQ(GetWindow(frame, GW_CHILD), nullptr);
    page->activateResult = S_OK;
    {
        // The injected failure ends with this block, so the activation after it runs normally and
        // shows that the page survived both errors.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        EXPECT_EQ(page->Activate(frame, &rect, FALSE), E_OUTOFMEMORY);
    }
    EXPECT_EQ(page->Dialog(), nullptr);
    EXPECT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST_F(BasePropertyPage, ReleasingAnActivePageDestroysItsDialog) {
    ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    HWND dlg = page->Dialog();
    page->NonDelegatingRelease();
    page = nullptr;
    // Asked through the frame, since the page is gone and can no longer be queried.
    EXPECT_EQ(GetWindow(frame, GW_CHILD), nullptr);
    (void)dlg;
}

TEST_F(BasePropertyPage, ApplyRunsOnlyWhenDirtyAndCleansOnlyOnSuccess) {
    IUnknown* object = &site;
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);  // nothing connected
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->calls, (std::vector<std::string>{"connect"}));  // no OnApplyChanges

    ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
    // Needs the active dialog, as the edit control exists only between Activate and Deactivate.
    SetDlgItemText(page->Dialog(), kEdit, L"changed");  // the page marks itself dirty on WM_COMMAND
    EXPECT_EQ(page->IsPageDirty(), S_OK);

    page->applyResult = E_FAIL;
    EXPECT_EQ(page->Apply(), E_FAIL);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // S_FALSE is a success code, so it clears the dirty flag, yet the caller still receives it
    // unchanged.
    page->applyResult = S_FALSE;
    EXPECT_EQ(page->Apply(), S_FALSE);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    size_t applies = 0;
    for (const std::string& c : page->calls) applies += c == "apply" ? 1 : 0;
    // The failed Apply and the S_FALSE one reached the hook. The calls on a clean page returned
    // S_OK without it.
    EXPECT_EQ(applies, 2u);
    EXPECT_EQ(page->Deactivate(), S_OK);
}

TEST_F(BasePropertyPage, PageInfoCarriesTitleAndSize) {
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Page title");
    EXPECT_EQ(info.size.cx, kv::ui::DialogUnitsToPixelsX(120));
    EXPECT_EQ(info.size.cy, kv::ui::DialogUnitsToPixelsY(80));
    EXPECT_EQ(info.pszDocString, nullptr);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    // The title is a task-allocator string that belongs to the caller.
    CoTaskMemFree(info.pszTitle);

    const int64_t blocks = kv::com::TaskMemBlocksOutstanding();
    PROPPAGEINFO failed{};
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(page->GetPageInfo(&failed), E_OUTOFMEMORY);
    }
    // A failed call must hand out no title and, as the block count shows, leave no allocation
    // behind.
    EXPECT_EQ(failed.pszTitle, nullptr);
    EXPECT_EQ(kv::com::TaskMemBlocksOutstanding(), blocks);
}

TEST_F(BasePropertyPage, DialogWithoutPageHandlesNothing) {
    // Messages that reach the procedure before WM_INITDIALOG, or of a dialog without a page, go nowhere.
    HWND dlg = CreateDialogIndirectParam(nullptr, &kDialog, frame, &CBasePropertyPage::DialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(SendMessage(dlg, WM_COMMAND, 0, 0), FALSE);
    DestroyWindow(dlg);
}

}  // namespace
