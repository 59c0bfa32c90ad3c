// Method "kpad": not built yet. It is registered and refuses creation.
#include "DeintInternal.h"

const DeintMethodOps kDeintKpadOps = {DeintRefuseCreate, DeintFreeHandle, nullptr, nullptr};
