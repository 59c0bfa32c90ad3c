#include "process_shared.h"

#include "platform/comalloc.h"
#include "platform/registration.h"

namespace kv::sync {
// Defined with the handle table; a new, never-destroyed table.
void* NewSyncState();
// This copy's per-thread last-error word.
uint32_t* LastErrorSlot();
}  // namespace kv::sync

namespace kv::platform {

const SharedState* OwnState() {
    // Never destroyed: detached threads and later-unloaded modules may still use it.
    static const SharedState* own = new SharedState{
        kSharedStateVersion,      sizeof(SharedState),        new kv::com::RegistrationStore,
        kv::sync::NewSyncState(), new kv::com::FaultInjector, new kv::com::FaultInjector,
        &kv::sync::LastErrorSlot,
    };
    return own;
}

const SharedState& Shared() {
    static const SharedState* state = FindShared();
    return *state;
}

}  // namespace kv::platform
