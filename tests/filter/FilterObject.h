// A filter object made directly from the filter's own code, for tests that look inside it.
#pragma once

#include "KvFrameRate.h"

namespace kvtest {

class FilterObject {
public:
    FilterObject() {
        HRESULT hr = S_OK;
        CUnknown* u = CKvFrameRate::CreateInstance(nullptr, &hr);
        if (u != nullptr && SUCCEEDED(hr)) {
            m_filter = static_cast<CKvFrameRate*>(u);
            m_filter->NonDelegatingAddRef();
        } else {
            delete u;
        }
    }
    ~FilterObject() {
        if (m_filter != nullptr) {
            m_filter->Stop();
            m_filter->NonDelegatingRelease();
        }
    }
    FilterObject(const FilterObject&) = delete;
    FilterObject& operator=(const FilterObject&) = delete;

    CKvFrameRate* operator->() const { return m_filter; }
    CKvFrameRate* get() const { return m_filter; }
    explicit operator bool() const { return m_filter != nullptr; }

private:
    CKvFrameRate* m_filter = nullptr;
};

}  // namespace kvtest
