// CKvFrameRate: construction, COM identity, the settings interfaces and the property pages.
#include "KvFrameRate.h"

#include <climits>

#include "FrameRateRules.h"

CUnknown* CKvFrameRate::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CKvFrameRate* filter = kv::com::NewNoThrow<CKvFrameRate>(nullptr, pUnk, phr);
    if (filter == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return filter;
}

CKvFrameRate::CKvFrameRate(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(pName, pUnk, CLSID_KvFrameRate) {
    HRESULT hr = S_OK;
    // The pins exist before anybody asks GetPin for them, so the base class never makes its own.
    m_pInput = kv::com::NewNoThrow<CFlexTransformInputPin>(nullptr, this, &hr, L"In");
    if (m_pInput == nullptr) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        m_pOutput = kv::com::NewNoThrow<CFlexTransformOutputPin>(nullptr, this, &hr, L"Out");
        if (m_pOutput == nullptr) {
            delete m_pInput;
            m_pInput = nullptr;
            hr = E_OUTOFMEMORY;
        }
    }
    // On failure the class factory deletes the object, and with it a pin that was made.
    if (phr != nullptr) *phr = SUCCEEDED(hr) ? S_OK : hr;
}

CKvFrameRate::~CKvFrameRate() {
    // A graph stops the filter before releasing it; this only covers a filter destroyed without
    // ever being stopped, so that no picture or engine outlives it.
    ResetStreamingState(true);
}

CFlexTransformInputPin* CKvFrameRate::InputPin() const { return static_cast<CFlexTransformInputPin*>(m_pInput); }

CFlexTransformOutputPin* CKvFrameRate::OutputPin() const { return static_cast<CFlexTransformOutputPin*>(m_pOutput); }

STDMETHODIMP CKvFrameRate::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IKvFramerateConversion) return GetInterface(static_cast<IKvFramerateConversion*>(this), ppv);
    if (riid == IID_IKvFramerateAutoConfig) return GetInterface(static_cast<IKvFramerateAutoConfig*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_ISplitScreenEffect) return GetInterface(static_cast<ISplitScreenEffect*>(this), ppv);
    if (riid == IID_IKvFramerateStatistics) return GetInterface(static_cast<IKvFramerateStatistics*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

LPAMOVIESETUP_FILTER CKvFrameRate::GetSetupData() {
    // Registration goes through the module's entry points only.
    return nullptr;
}

STDMETHODIMP CKvFrameRate::GetPages(CAUUID* pPages) {
    CheckPointer(pPages, E_POINTER);
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pPages->pElems == nullptr) {
        // No array, so no count either: a caller must not look for an element.
        pPages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pPages->cElems = 1;
    pPages->pElems[0] = CLSID_KvFrameRateProp;
    return S_OK;
}

// ------------------------------------------------------------------------------------------------
// Settings
// ------------------------------------------------------------------------------------------------

CKvFrameRate::Settings CKvFrameRate::ReadSettings() {
    CAutoLock lock(&m_csSettings);
    Settings s;
    s.autoConfig = autoConfig.load();
    s.conversionEnabled = conversionEnabled;
    s.motionCompensated = motionCompensated;
    s.targetFrameDuration = targetFrameDuration;
    s.rateNumerator = rateNumerator;
    s.rateDenominator = rateDenominator;
    s.conversionFlags = conversionFlags.load();
    s.splitScreen = splitScreen.load();
    return s;
}

void CKvFrameRate::RateFromDuration(REFERENCE_TIME d, LONG* numerator, LONG* denominator) {
    const kvframerate::TimelineRate rate = kvframerate::TimelineRateFor(d);
    *numerator = rate.numerator;
    *denominator = rate.denominator;
}

bool CKvFrameRate::StreamStarted() const { return m_State != State_Stopped && timeline.timelineStarted; }

HRESULT CKvFrameRate::StoreFrameDuration(REFERENCE_TIME d) {
    // Zero or less leaves the target unset. Shorter targets wrap the rate numerator and longer
    // ones round it to 0; neither gives a timeline, so the value is brought into the range the
    // fraction can carry.
    d = kvframerate::ClampFrameDuration(d);
    LONG n = 0;
    LONG den = 0;
    RateFromDuration(d, &n, &den);
    targetFrameDuration = d;
    rateNumerator = n;
    rateDenominator = den;
    return S_OK;
}

// The rate and mode setters: the state test and the store in one step under the settings lock,
// then the type list and (when stopped) the output connection follow the new setting.
template <class Store>
HRESULT CKvFrameRate::ChangeRateOrMode(Store store) {
    CAutoLock lock(&m_csFilter);
    {
        CAutoLock settings(&m_csSettings);
        if (StreamStarted()) return VFW_E_WRONG_STATE;
        const HRESULT hr = store();
        if (FAILED(hr)) return hr;
    }
    RebuildOutputTypes();
    if (IsStopped() && m_pOutput != nullptr && m_pOutput->IsConnected()) return ReconnectStoppedOutput();
    return S_OK;
}

STDMETHODIMP CKvFrameRate::SetAvgTimePerFrame(REFERENCE_TIME duration) {
    return ChangeRateOrMode([&] { return StoreFrameDuration(duration); });
}

STDMETHODIMP CKvFrameRate::GetAvgTimePerFrame(REFERENCE_TIME* duration) {
    CheckPointer(duration, E_POINTER);
    CAutoLock lock(&m_csFilter);
    CAutoLock settings(&m_csSettings);
    *duration = targetFrameDuration;
    return S_OK;
}

STDMETHODIMP CKvFrameRate::SetConversionMode(DWORD mode) {
    CAutoLock lock(&m_csFilter);
    // The interpolation engines take YV12 only.
    bool inputNotYv12 = false;
    if (mode == KVFR_MODE_INTERPOLATE && m_pInput != nullptr && m_pInput->IsConnected()) {
        CMediaType inType;  // a copy: a type attached to a sample may replace it meanwhile
        m_pInput->CopyCurrentMediaType(&inType);
        inputNotYv12 = inType.subtype != MEDIASUBTYPE_YV12;
    }
    return ChangeRateOrMode([&]() -> HRESULT {
        if (mode > KVFR_MODE_INTERPOLATE) return E_INVALIDARG;
        if (inputNotYv12) return E_FAIL;
        conversionEnabled = mode != KVFR_MODE_NONE;
        if (mode != KVFR_MODE_NONE) motionCompensated = mode == KVFR_MODE_INTERPOLATE;
        return S_OK;
    });
}

STDMETHODIMP CKvFrameRate::GetConversionMode(DWORD* mode) {
    CheckPointer(mode, E_POINTER);
    CAutoLock lock(&m_csFilter);
    CAutoLock settings(&m_csSettings);
    *mode = !conversionEnabled ? KVFR_MODE_NONE : (motionCompensated ? KVFR_MODE_INTERPOLATE : KVFR_MODE_STANDARD);
    return S_OK;
}

STDMETHODIMP CKvFrameRate::SetConversionFlags(DWORD flags) {
    CAutoLock lock(&m_csFilter);
    if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
    conversionFlags.store(flags);
    return S_OK;
}

STDMETHODIMP CKvFrameRate::GetConversionFlags(DWORD* flags) {
    CheckPointer(flags, E_POINTER);
    CAutoLock lock(&m_csFilter);
    *flags = conversionFlags.load();
    return S_OK;
}

STDMETHODIMP CKvFrameRate::SetAutoConfig(BOOL enable) {
    autoConfig.store(enable != FALSE);
    return S_OK;
}

STDMETHODIMP CKvFrameRate::GetAutoConfig(BOOL* enabled) {
    CheckPointer(enabled, E_POINTER);
    *enabled = autoConfig.load() ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CKvFrameRate::SetSplitScreen(LONG value) {
    splitScreen.store(value);
    return S_OK;
}

STDMETHODIMP_(LONG) CKvFrameRate::GetSplitScreen() { return splitScreen.load(); }

STDMETHODIMP CKvFrameRate::GetStatistics(KvFramerateStatistics* out) {
    CheckPointer(out, E_POINTER);
    CAutoLock settings(&m_csSettings);
    *out = statistics;
    return S_OK;
}

bool CKvFrameRate::ApplyAutoConfiguration(REFERENCE_TIME duration) {
    if (duration < kvframerate::kMinFrameDuration || duration > kvframerate::kMaxFrameDuration) return false;
    {
        CAutoLock settings(&m_csSettings);
        StoreFrameDuration(duration);
        conversionEnabled = true;
        motionCompensated = false;
    }
    RebuildOutputTypes();
    return true;
}

// ------------------------------------------------------------------------------------------------
// Reconnecting a stopped output
// ------------------------------------------------------------------------------------------------

HRESULT CKvFrameRate::ReconnectStoppedOutput() {
    CAutoLock lock(&m_csFilter);
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    IPin* peer = m_pOutput->GetConnected();
    if (peer == nullptr) return VFW_E_NOT_CONNECTED;
    peer->AddRef();

    // A peer that refuses to let go keeps the old connection on both sides.
    HRESULT hr = peer->Disconnect();
    if (FAILED(hr)) {
        peer->Release();
        return hr;
    }
    hr = m_pOutput->Disconnect();
    if (FAILED(hr)) {
        // Give the peer its old connection back rather than leave it half connected.
        CMediaType mt(m_pOutput->CurrentMediaType());
        peer->ReceiveConnection(m_pOutput, &mt);
        peer->Release();
        return hr;
    }
    hr = m_pOutput->Connect(peer, nullptr);
    peer->Release();
    return hr;
}
