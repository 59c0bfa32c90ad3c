// A property frame for the filter's page: it creates the page through the module's class factory,
// gives it a site, connects it to a filter object and shows it inside a frame window of its own.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include <platform/dialog.h>
#include <platform/proppage.h>

#include "FilterModule.h"
#include "FrameSite.h"
#include "KvFrameRateRes.h"

namespace kvtest {

class PageFrame {
public:
    PageFrame() {
        window = CreateWindowEx(0, L"PropertyFrame", L"Properties", WS_VISIBLE, 0, 0, 420, 400, nullptr, nullptr,
                                nullptr, nullptr);
        kv::ComPtr<IClassFactory> factory;
        if (!FilterModule::Get().Loaded() || FAILED(FilterModule::Get().Factory(CLSID_KvFrameRateProp, factory.put())))
            return;
        created = factory->CreateInstance(nullptr, IID_IPropertyPage, page.putVoid());
        if (SUCCEEDED(created)) page->SetPageSite(&site);
    }
    ~PageFrame() {
        Close();
        DestroyWindow(window);
    }
    PageFrame(const PageFrame&) = delete;
    PageFrame& operator=(const PageFrame&) = delete;

    HRESULT Connect(IUnknown* object) { return page->SetObjects(1, &object); }
    HRESULT Disconnect() { return page->SetObjects(0, nullptr); }

    // Shows the page; dlg is its dialog afterwards.
    HRESULT Show() {
        const RECT rc = {8, 8, 8 + 343, 8 + 321};
        const HRESULT hr = page->Activate(window, &rc, FALSE);
        dlg = SUCCEEDED(hr) ? GetWindow(window, GW_CHILD) : nullptr;
        return hr;
    }
    HRESULT Hide() {
        dlg = nullptr;
        return page->Deactivate();
    }
    // What a frame does when it closes: hide, disconnect, let go of the page.
    void Close() {
        if (!page) return;
        if (dlg != nullptr) Hide();
        Disconnect();
        page->SetPageSite(nullptr);
        page.reset();
    }

    bool Dirty() const { return page->IsPageDirty() == S_OK; }
    bool Checked(int id) const { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }
    std::wstring Text(int id) const {
        WCHAR buf[256];
        GetDlgItemText(dlg, id, buf, 256);
        return buf;
    }
    LRESULT Selection() const { return SendDlgItemMessage(dlg, IDC_METHOD, CB_GETCURSEL, 0, 0); }
    // The rate button that is checked, 0 when none is.
    int RateButton() const {
        int found = 0;
        for (int id : {IDC_NTSC, IDC_PAL, IDC_CINEMA, IDC_MONITOR, IDC_CUSTOM}) {
            if (Checked(id)) {
                EXPECT_EQ(found, 0) << "two rate buttons checked";
                found = id;
            }
        }
        return found;
    }
    void Click(int id) { ASSERT_TRUE(kv::ui::ClickButton(dlg, id)) << id; }
    void Select(int index) { ASSERT_TRUE(kv::ui::SelectComboItem(dlg, IDC_METHOD, index)); }
    void Type(const wchar_t* text) { ASSERT_TRUE(kv::ui::TypeText(dlg, IDC_CUSTOMRATE, text)); }

    HWND window = nullptr;
    HWND dlg = nullptr;
    FrameSite site;
    kv::ComPtr<IPropertyPage> page;
    HRESULT created = E_FAIL;
};

// Everything the page edits, as the filter reports it.
struct FilterSettings {
    REFERENCE_TIME duration = -1;
    DWORD mode = 99;
    DWORD flags = 0xDEAD;
    BOOL autoConfig = 99;
    LONG split = -99;
    bool operator==(const FilterSettings&) const = default;
};

inline void PrintTo(const FilterSettings& s, std::ostream* os) {
    *os << "{duration " << s.duration << ", mode " << s.mode << ", flags 0x" << std::hex << s.flags << std::dec
        << ", auto " << s.autoConfig << ", split " << s.split << "}";
}

inline FilterSettings ReadSettings(IKvFramerateConversion* conversion, IKvFramerateAutoConfig* autoConfig,
                                   ISplitScreenEffect* split) {
    FilterSettings s;
    conversion->GetAvgTimePerFrame(&s.duration);
    conversion->GetConversionMode(&s.mode);
    conversion->GetConversionFlags(&s.flags);
    autoConfig->GetAutoConfig(&s.autoConfig);
    s.split = split->GetSplitScreen();
    return s;
}

// A filter object from the module with its three settings interfaces.
struct ModuleFilter {
    ModuleFilter() {
        if (FAILED(FilterModule::Get().Create(IID_IUnknown, unknown.putVoid()))) return;
        unknown->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid());
        unknown->QueryInterface(IID_IKvFramerateAutoConfig, autoConfig.putVoid());
        unknown->QueryInterface(IID_ISplitScreenEffect, split.putVoid());
    }
    bool Ok() const { return unknown && conversion && autoConfig && split; }
    FilterSettings Settings() const { return ReadSettings(conversion.get(), autoConfig.get(), split.get()); }
    // The object's reference count, seen through AddRef and Release.
    ULONG RefCount() const {
        unknown->AddRef();
        return unknown->Release();
    }

    kv::ComPtr<IUnknown> unknown;
    kv::ComPtr<IKvFramerateConversion> conversion;
    kv::ComPtr<IKvFramerateAutoConfig> autoConfig;
    kv::ComPtr<ISplitScreenEffect> split;
};

// Tests on a page connected to a new filter and shown.
class ShownPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(filter.Ok());
        ASSERT_EQ(frame.created, S_OK);
        ASSERT_EQ(frame.Connect(filter.unknown.get()), S_OK);
        ASSERT_EQ(frame.Show(), S_OK);
    }
    ModuleFilter filter;
    PageFrame frame;
};

}  // namespace kvtest
