// The system's layouts: the same numbers the layer's types are checked against
// (abi_layout.h), so a structure a filter graph hands over is read at the
// offsets it was written at.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <amvideo.h>
#include <dvdmedia.h>
// clang-format on

#include "abi_layout_checks.inc"
