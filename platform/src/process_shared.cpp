#include "process_shared.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include "platform/comalloc.h"
#include "platform/registration.h"

namespace kv::sync {
// Defined with the handle table; a new, never-destroyed table.
void* NewSyncState();
// This copy's per-thread last-error word.
uint32_t* LastErrorSlot();
}  // namespace kv::sync

namespace kv::platform {
namespace {

constexpr uint32_t kVersion = 1;

const SharedState* OwnState() {
    // Never destroyed: detached threads and later-unloaded modules may still use it.
    static const SharedState* own = new SharedState{
        kVersion,
        sizeof(SharedState),
        new kv::com::RegistrationStore,
        kv::sync::NewSyncState(),
        new kv::com::FaultInjector,
        new kv::com::FaultInjector,
        &kv::sync::LastErrorSlot,
    };
    return own;
}

const SharedState* Find() {
#if defined(_WIN32)
    return OwnState();
#else
    using Anchor = const SharedState* (*)();
    auto anchor = reinterpret_cast<Anchor>(dlsym(RTLD_DEFAULT, "KvPlatformSharedState"));
    if (anchor != nullptr && anchor != &KvPlatformSharedState) {
        const SharedState* other = anchor();
        if (other != nullptr && other->version == kVersion && other->size == sizeof(SharedState)) {
            return other;
        }
    }
    return OwnState();
#endif
}

}  // namespace

const SharedState& Shared() {
    static const SharedState* state = Find();
    return *state;
}

}  // namespace kv::platform

#if !defined(_WIN32)
extern "C" const kv::platform::SharedState* KvPlatformSharedState() { return &kv::platform::Shared(); }
#endif
