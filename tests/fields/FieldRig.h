// Interlaced YV12 through a running graph with the filter module loaded by path.
#pragma once

#include <gtest/gtest.h>

#include "FieldPictures.h"
#include "StreamRig.h"

namespace fieldtest {

using kvtest::StreamRig;
using kvtest::StreamSettings;

inline StreamSettings Settings(DWORD mode, REFERENCE_TIME duration, DWORD flags) {
    StreamSettings s;
    s.mode = mode;
    s.duration = duration;
    // "Highspeed Conversion" makes the output pin deliver directly, so every result comes back
    // to the push; the field paths do not depend on it otherwise.
    s.flags = KVFR_FLAG_HIGHSPEED | flags;
    return s;
}

// A reference clock for the graph, so that the filter sees one; the time never moves.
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

private:
    CManualClock* m_clock = nullptr;
    IReferenceClock* m_ref = nullptr;
};

}  // namespace fieldtest
