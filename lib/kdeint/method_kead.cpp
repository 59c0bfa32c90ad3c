// Method "kead": not built yet. It is registered and refuses creation.
#include "DeintInternal.h"

const DeintMethodOps kDeintKeadOps = {DeintRefuseCreate, DeintFreeHandle, nullptr, nullptr};
