// On Windows the registry, the kernel objects and the task allocator are the
// system's, so each module's copy of the layer keeps its own state.
#include "process_shared.h"

namespace kv::platform {

const SharedState* FindShared() { return OwnState(); }

}  // namespace kv::platform
