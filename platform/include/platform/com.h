// Everything of the COM and Win32 core: types and codes, GUIDs, IUnknown and
// CUnknown, the class factory and entry points, registration, the task
// allocator, critical sections, events, semaphores and threads.
#pragma once

#include "platform/classfactory.h"
#include "platform/comalloc.h"
#include "platform/registration.h"
#include "platform/sync.h"
#include "platform/unknown.h"
#include "platform/wintypes.h"
