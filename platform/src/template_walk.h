// The registration walk over a factory-template table that the layer's own
// registration store and the system registry both take.
#pragma once

#include "platform/classfactory.h"

namespace kv::com {

// Walks a table for registration: per template its class step and, with setup
// data, its filter step (the filter's own class id, else the template's);
// unregistering takes the filter step first. A template without a class id
// is E_POINTER. The class step may ask to skip the filter step. Returns the
// first failure.
template <class ClassStep, class FilterStep>
HRESULT WalkTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister, ClassStep classStep,
                      FilterStep filterStep) {
    if (templates == nullptr && count > 0) return E_POINTER;
    HRESULT result = S_OK;
    auto keep = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    for (int i = 0; i < count; ++i) {
        const CFactoryTemplate& t = templates[i];
        if (t.m_ClsID == nullptr) {
            keep(E_POINTER);
            continue;
        }
        const AMOVIESETUP_FILTER* setup = t.m_pAMovieSetup_Filter;
        const CLSID& filterId = setup != nullptr && setup->clsID != nullptr ? *setup->clsID : *t.m_ClsID;
        if (bRegister) {
            bool skipFilter = false;
            keep(classStep(t, &skipFilter));
            if (setup != nullptr && !skipFilter) keep(filterStep(*setup, filterId));
        } else {
            if (setup != nullptr) keep(filterStep(*setup, filterId));
            keep(classStep(t, nullptr));
        }
    }
    return result;
}

}  // namespace kv::com
