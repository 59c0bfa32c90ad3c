// What each build's kernel objects do once the layer's shared rules (sync.cpp)
// have checked the arguments: the system's objects on Windows
// (win32/sync_objects.cpp), the layer's handle table elsewhere
// (posix/sync.cpp).
#pragma once

#include <cstdint>

#include "platform/sync.h"

namespace kv::sync {

// The number of processors in the process affinity mask (0 when it cannot be read).
uint32_t AffinityProcessorCount();

HANDLE NewEvent(BOOL bManualReset, BOOL bInitialState);
HANDLE NewSemaphore(LONG lInitialCount, LONG lMaximumCount);
DWORD WaitMany(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
HANDLE NewThread(LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, LPDWORD lpThreadId);
BOOL ThreadExitCode(HANDLE hThread, LPDWORD lpExitCode);

}  // namespace kv::sync
