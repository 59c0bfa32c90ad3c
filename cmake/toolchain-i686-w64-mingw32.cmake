# Cross build for 32-bit Windows (build/win32).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# 32-bit Windows guarantees threads, and the system's code calling into the DLL, only a 4-byte
# aligned stack, while SSE code keeps 16-byte values on it: every function that needs the
# alignment makes it itself.
set(CMAKE_CXX_FLAGS_INIT "-mincoming-stack-boundary=2")
