// CKvFrameRateProp: the property page of the Kova Framerate Converter.
//
// The page holds the filter's three settings interfaces from OnConnect to OnDisconnect, shows the
// values read at connection in one dialog (method, target rate, seven options) and writes them all
// back when the frame applies it.
#pragma once

#include <platform/proppage.h>

#include "IKvFrameRate.h"

class CKvFrameRateProp : public CBasePropertyPage {
public:
    // Create function of the page's factory template.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CKvFrameRateProp(LPUNKNOWN pUnk, HRESULT* phr);
    ~CKvFrameRateProp() override;

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // The frame durations of the four fixed rate choices, in 100 ns.
    static constexpr REFERENCE_TIME kNtscDuration = 333667;
    static constexpr REFERENCE_TIME kPalDuration = 400000;
    static constexpr REFERENCE_TIME kCinemaDuration = 416667;
    static constexpr REFERENCE_TIME kMonitorDuration = 166667;

private:
    // Controls into the fields, and fields into the controls.
    void ReadControls();
    void WriteControls();
    // Enables the custom duration edit exactly when "Custom:" is selected.
    void UpdateCustomRateEdit(HWND hwnd);
    void ReleaseInterfaces();

    BOOL m_bActive = FALSE;
    IKvFramerateConversion* m_pConversion = nullptr;
    IKvFramerateAutoConfig* m_pAutoConfig = nullptr;
    ISplitScreenEffect* m_pSplitScreen = nullptr;
    DWORD m_mode = 0;
    REFERENCE_TIME m_frameDuration = 0;
    DWORD m_flags = 0;
    bool m_autoConfig = false;
    LONG m_splitScreen = 0;
};
