// Method "kvvideo": not built yet. It is registered and refuses creation.
#include "DeintInternal.h"

const DeintMethodOps kDeintKvvideoOps = {DeintRefuseCreate, DeintFreeHandle, nullptr, nullptr};
