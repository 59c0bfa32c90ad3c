// Copies of the layer in one process (the program's and a loaded module's)
// share the program's state: the module finds it by the anchor's name.
#include <dlfcn.h>

#include "process_shared.h"

// The anchor that other copies look up by name.
extern "C" __attribute__((visibility("default"))) const kv::platform::SharedState* KvPlatformSharedState() {
    return &kv::platform::Shared();
}

namespace kv::platform {

const SharedState* FindShared() {
    using Anchor = const SharedState* (*)();
    auto anchor = reinterpret_cast<Anchor>(dlsym(RTLD_DEFAULT, "KvPlatformSharedState"));
    if (anchor != nullptr && anchor != &KvPlatformSharedState) {
        const SharedState* other = anchor();
        if (other != nullptr && other->version == kSharedStateVersion && other->size == sizeof(SharedState)) {
            return other;
        }
    }
    return OwnState();
}

}  // namespace kv::platform
