// Filter setup data and the registration store that stands in for the registry.
//
// Registering a COM server records its class entry (class id, name, module
// path, threading model) and, for a filter, its filter-mapper entry (class id,
// name, merit, pins with their media types) in an in-process store that tests
// read. The store lives in memory only: its place is never taken from the
// environment or the current directory.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

typedef struct _AMOVIESETUP_MEDIATYPE {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
} AMOVIESETUP_MEDIATYPE, *PAMOVIESETUP_MEDIATYPE, *LPAMOVIESETUP_MEDIATYPE;
typedef AMOVIESETUP_MEDIATYPE REGPINTYPES;

typedef struct _AMOVIESETUP_PIN {
    const WCHAR* strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
} AMOVIESETUP_PIN, *PAMOVIESETUP_PIN, *LPAMOVIESETUP_PIN;
typedef AMOVIESETUP_PIN REGFILTERPINS;

typedef struct _AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

inline constexpr DWORD MERIT_PREFERRED = 0x800000;
inline constexpr DWORD MERIT_NORMAL = 0x600000;
inline constexpr DWORD MERIT_UNLIKELY = 0x400000;
inline constexpr DWORD MERIT_DO_NOT_USE = 0x200000;
inline constexpr DWORD MERIT_SW_COMPRESSOR = 0x100000;
inline constexpr DWORD MERIT_HW_COMPRESSOR = 0x100050;

namespace kv::com {

struct ServerEntry {
    CLSID clsid{};
    std::wstring name;
    std::string modulePath;
    std::wstring threadingModel;
};

struct MediaTypeEntry {
    GUID major{};
    GUID minor{};
};

struct PinEntry {
    std::wstring name;
    BOOL rendered = FALSE;
    BOOL output = FALSE;
    BOOL zero = FALSE;
    BOOL many = FALSE;
    CLSID connectsToFilter{};
    std::wstring connectsToPin;
    std::vector<MediaTypeEntry> mediaTypes;
};

struct FilterEntry {
    CLSID clsid{};
    std::wstring name;
    DWORD merit = 0;
    std::vector<PinEntry> pins;
};

// Copies setup data into an entry; null pointers in it read as empty names and
// GUID_NULL. Fails with E_POINTER for null setup data or a pin array or type
// array that is null while its count is not zero, E_OUTOFMEMORY when copying
// fails.
HRESULT FilterEntryFromSetup(const AMOVIESETUP_FILTER* setup, FilterEntry* out);

// A set of server and filter entries keyed by class id. Thread-safe; never
// throws (failed copies report E_OUTOFMEMORY).
class RegistrationStore {
public:
    RegistrationStore() = default;
    RegistrationStore(const RegistrationStore&) = delete;
    RegistrationStore& operator=(const RegistrationStore&) = delete;

    // Adds or replaces the entry of entry.clsid.
    HRESULT RegisterServer(const ServerEntry& entry);
    HRESULT RegisterFilter(const FilterEntry& entry);
    // S_OK whether or not an entry was present.
    HRESULT UnregisterServer(REFCLSID clsid);
    HRESULT UnregisterFilter(REFCLSID clsid);

    bool HasServer(REFCLSID clsid) const;
    bool HasFilter(REFCLSID clsid) const;
    std::optional<ServerEntry> FindServer(REFCLSID clsid) const;
    std::optional<FilterEntry> FindFilter(REFCLSID clsid) const;
    std::vector<ServerEntry> Servers() const;
    std::vector<FilterEntry> Filters() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<ServerEntry> m_servers;
    std::vector<FilterEntry> m_filters;
};

// The store that the registration entry points of this process write to.
RegistrationStore& ProcessRegistrationStore();

}  // namespace kv::com
