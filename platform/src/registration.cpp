/*
 * Keeps the registered servers and filters in memory, with at most one entry per class id in each
 * list. Registering replaces or appends, unregistering removes, and lookups hand out copies, all
 * under one mutex, so no caller holds a reference into a list that another thread may change.
 * FilterEntryFromSetup turns a module's setup data into the FilterEntry that the store takes.
 */
#include "platform/registration.h"

#include <algorithm>
#include <new>

#include "process_shared.h"

namespace kv::com {
namespace {

std::wstring WideOrEmpty(const WCHAR* s) { return s != nullptr ? std::wstring(s) : std::wstring(); }
GUID GuidOrNull(const GUID* g) { return g != nullptr ? *g : GUID_NULL; }

// Takes no lock itself; the store's methods hold m_lock around it, as they do for the helpers
// below. A known class id has its entry overwritten in place, so registering twice leaves one
// entry.
template <class Entry>
HRESULT Put(std::vector<Entry>& list, const Entry& entry) {
    try {
        auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.clsid == entry.clsid; });
        if (it != list.end()) {
            *it = entry;
        } else {
            list.push_back(entry);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

template <class Entry>
void Remove(std::vector<Entry>& list, REFCLSID clsid) {
    // remove_if moves the kept entries forward and erase drops the tail. An unknown id changes
    // nothing, so unregistering twice is S_OK both times.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Entry& e) { return e.clsid == clsid; }), list.end());
}

// Returns a copy, which may need memory. Running out of it gives nullopt, the same answer as for
// an unknown id.
template <class Entry>
std::optional<Entry> Find(const std::vector<Entry>& list, REFCLSID clsid) {
    try {
        for (const Entry& e : list) {
            if (e.clsid == clsid) return e;
        }
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

// An empty result means either an empty list or no memory for the copy; callers cannot tell the
// two apart.
template <class Entry>
std::vector<Entry> Copy(const std::vector<Entry>& list) {
    try {
        return list;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

// Builds the entry in a local and moves it to out only at the end, so a failure on the way leaves
// *out as it was. Null strings become empty and null class ids GUID_NULL, but a null array with a
// nonzero count is E_POINTER: nPins = 2 with a null lpPin fails, while nPins = 0 gives an entry
// without pins.
HRESULT FilterEntryFromSetup(const AMOVIESETUP_FILTER* setup, FilterEntry* out) {
    if (setup == nullptr || out == nullptr) return E_POINTER;
    if (setup->nPins != 0 && setup->lpPin == nullptr) return E_POINTER;
    try {
        FilterEntry entry;
        entry.clsid = GuidOrNull(setup->clsID);
        entry.name = WideOrEmpty(setup->strName);
        entry.merit = setup->dwMerit;
        for (UINT p = 0; p < setup->nPins; ++p) {
            const AMOVIESETUP_PIN& pin = setup->lpPin[p];
            if (pin.nMediaTypes != 0 && pin.lpMediaType == nullptr) return E_POINTER;
            PinEntry pe;
            pe.name = WideOrEmpty(pin.strName);
            pe.rendered = pin.bRendered;
            pe.output = pin.bOutput;
            pe.zero = pin.bZero;
            pe.many = pin.bMany;
            pe.connectsToFilter = GuidOrNull(pin.clsConnectsToFilter);
            pe.connectsToPin = WideOrEmpty(pin.strConnectsToPin);
            for (UINT t = 0; t < pin.nMediaTypes; ++t) {
                pe.mediaTypes.push_back(MediaTypeEntry{GuidOrNull(pin.lpMediaType[t].clsMajorType),
                                                       GuidOrNull(pin.lpMediaType[t].clsMinorType)});
            }
            entry.pins.push_back(std::move(pe));
        }
        *out = std::move(entry);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT RegistrationStore::RegisterServer(const ServerEntry& entry) {
    std::lock_guard<std::mutex> g(m_lock);
    return Put(m_servers, entry);
}

HRESULT RegistrationStore::RegisterFilter(const FilterEntry& entry) {
    std::lock_guard<std::mutex> g(m_lock);
    return Put(m_filters, entry);
}

HRESULT RegistrationStore::UnregisterServer(REFCLSID clsid) {
    std::lock_guard<std::mutex> g(m_lock);
    Remove(m_servers, clsid);
    return S_OK;
}

HRESULT RegistrationStore::UnregisterFilter(REFCLSID clsid) {
    std::lock_guard<std::mutex> g(m_lock);
    Remove(m_filters, clsid);
    return S_OK;
}

// Compares in place and copies no entry, so unlike FindServer it does not report a known id as
// absent when memory runs out.
bool RegistrationStore::HasServer(REFCLSID clsid) const {
    std::lock_guard<std::mutex> g(m_lock);
    return std::any_of(m_servers.begin(), m_servers.end(), [&](const ServerEntry& e) { return e.clsid == clsid; });
}

bool RegistrationStore::HasFilter(REFCLSID clsid) const {
    std::lock_guard<std::mutex> g(m_lock);
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const FilterEntry& e) { return e.clsid == clsid; });
}

std::optional<ServerEntry> RegistrationStore::FindServer(REFCLSID clsid) const {
    std::lock_guard<std::mutex> g(m_lock);
    return Find(m_servers, clsid);
}

std::optional<FilterEntry> RegistrationStore::FindFilter(REFCLSID clsid) const {
    std::lock_guard<std::mutex> g(m_lock);
    return Find(m_filters, clsid);
}

std::vector<ServerEntry> RegistrationStore::Servers() const {
    std::lock_guard<std::mutex> g(m_lock);
    return Copy(m_servers);
}

std::vector<FilterEntry> RegistrationStore::Filters() const {
    std::lock_guard<std::mutex> g(m_lock);
    return Copy(m_filters);
}

void RegistrationStore::Clear() {
    // One lock spans both lists, so no other call on the store runs between the two clears.
    std::lock_guard<std::mutex> g(m_lock);
    m_servers.clear();
    m_filters.clear();
}

RegistrationStore& ProcessRegistrationStore() { return *kv::platform::Shared().registration; }

}  // namespace kv::com
