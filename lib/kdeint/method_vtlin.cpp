// Method "vtlin": not built yet. It is registered and refuses creation.
#include "DeintInternal.h"

const DeintMethodOps kDeintVtlinOps = {DeintRefuseCreate, DeintFreeHandle, nullptr, nullptr};
