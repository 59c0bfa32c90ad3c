// Method "vtmed": not built yet. It is registered and refuses creation.
#include "DeintInternal.h"

const DeintMethodOps kDeintVtmedOps = {DeintRefuseCreate, DeintFreeHandle, nullptr, nullptr};
