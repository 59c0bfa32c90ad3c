// The layer's structures against the Windows layout of the build's pointer
// size (abi_layout.h); a mismatch does not compile.
#include "abi_layout.h"

#include <cstddef>

#include "platform/dshow_types.h"
#include "platform/registration.h"

#include "abi_layout_checks.inc"

// The base classes' setup record has no system definition.
KV_ABI_SIZE(AMOVIESETUP_FILTER, AmovieSetupFilter);
KV_ABI_FIELD(AMOVIESETUP_FILTER, AmovieSetupFilter, clsID);
KV_ABI_FIELD(AMOVIESETUP_FILTER, AmovieSetupFilter, strName);
KV_ABI_FIELD(AMOVIESETUP_FILTER, AmovieSetupFilter, dwMerit);
KV_ABI_FIELD(AMOVIESETUP_FILTER, AmovieSetupFilter, nPins);
KV_ABI_FIELD(AMOVIESETUP_FILTER, AmovieSetupFilter, lpPin);
