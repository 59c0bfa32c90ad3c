// The count behind kv::com::TaskMemBlocksOutstanding, kept by each build's
// CoTaskMemAlloc family (posix/task_memory.cpp, win32/task_memory.cpp).
#pragma once

#include <atomic>
#include <cstdint>

namespace kv::com {

extern std::atomic<int64_t> g_taskMemBlocks;

}  // namespace kv::com
