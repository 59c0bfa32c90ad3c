// State that every copy of the platform layer in a process shares.
//
// A COM server module keeps a private copy of the layer, and so does its host.
// Registration, kernel-object handles and failure injection are system-wide
// things on Windows (the registry, the kernel, the test harness): a handle the
// host creates must work in the module and a registration the module writes
// must be visible to the host. Each copy therefore looks for the exported
// anchor of a copy in the program's global scope (an executable that exports
// its symbols) and uses that copy's state; without one it uses its own.
// Per-module state (live objects, server locks) is deliberately not shared.
#pragma once

#include <cstdint>

namespace kv::com {
class RegistrationStore;
class FaultInjector;
}  // namespace kv::com

namespace kv::platform {

struct SharedState {
    uint32_t version;
    uint32_t size;
    kv::com::RegistrationStore* registration;
    void* syncState;  // the handle table of platform/sync.h
    kv::com::FaultInjector* allocationFaults;
    kv::com::FaultInjector* creationFaults;
    uint32_t* (*lastError)();  // the calling thread's GetLastError word
};

// The state this copy uses (its own or the program's), never destroyed.
const SharedState& Shared();

// The layout version of SharedState that copies compare.
inline constexpr uint32_t kSharedStateVersion = 1;

// This copy's own state, made on first use and never destroyed.
const SharedState* OwnState();
// The state this copy is to use, looked up once: each build's own rule
// (posix/process_shared.cpp, win32/process_shared.cpp).
const SharedState* FindShared();

}  // namespace kv::platform
