// ole32 task memory for the layer's CoTaskMemAlloc family (see bridge.h).
#include <windows.h>
#include <objbase.h>

#include "bridge.h"

namespace kv::win {

void* TaskMemAlloc(size_t cb) { return ::CoTaskMemAlloc(cb); }
void* TaskMemRealloc(void* pv, size_t cb) { return ::CoTaskMemRealloc(pv, cb); }
void TaskMemFree(void* pv) { ::CoTaskMemFree(pv); }

}  // namespace kv::win
