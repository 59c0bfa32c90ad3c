// Method "kmad": not built yet. It is registered and refuses creation.
#include "DeintInternal.h"

const DeintMethodOps kDeintKmadOps = {DeintRefuseCreate, DeintFreeHandle, nullptr, nullptr};
