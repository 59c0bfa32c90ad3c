// The stop request, as every system's signal handler records it (HostPosix.cpp, HostWin.cpp).
#include <atomic>
#include <csignal>

#include "HostSystem.h"

namespace kvfr::sys {

namespace {

// Read by every thread of the run; lock-free, so a handler may set it.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RecordStopSignal(int signal) {
    int none = 0;
    gStopSignal.compare_exchange_strong(none, signal);
}

int StopSignal() { return gStopSignal.load(); }

std::string SignalName(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
#ifdef SIGHUP
    if (signal == SIGHUP) return "SIGHUP";
    if (signal == SIGALRM) return "SIGALRM";
    if (signal == SIGPIPE) return "SIGPIPE";
#endif
    return "signal " + std::to_string(signal);
}

}  // namespace kvfr::sys
