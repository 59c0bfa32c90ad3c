# Cross build for 64-bit Windows (build/win64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
