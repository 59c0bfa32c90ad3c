// A manual reference clock for a graph under test, so that the filter sees a clock.
#pragma once

#include <platform/dshow.h>

namespace kvtest {

// A reference clock for the graph, so that the filter sees one; the time moves only when told.
class TestClock {
public:
    TestClock() {
        HRESULT hr = S_OK;
        m_clock = new CManualClock(nullptr, nullptr, &hr);
        m_clock->NonDelegatingAddRef();
        m_clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&m_ref));
    }
    ~TestClock() {
        if (m_ref != nullptr) m_ref->Release();
        m_clock->NonDelegatingRelease();
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    IReferenceClock* get() const { return m_ref; }
    void Advance(REFERENCE_TIME dt) { m_clock->Advance(dt); }

private:
    CManualClock* m_clock = nullptr;
    IReferenceClock* m_ref = nullptr;
};

}  // namespace kvtest
