// The Windows binding of the Tablet PC contract: the SDK's own
// declarations, or, where a toolchain lacks rtscom.h (mingw-w64), the
// project's declarations of what is missing. The identifiers are defined
// once, in identifiers.cpp.
#pragma once

// The system's headers themselves: the program's win32/system.h is a layer
// above this one.
#include <windows.h>
#include <objbase.h>

#include <msinkaut.h>
#if __has_include(<rtscom.h>)
#include <rtscom.h>
#define INKPROBE_SDK_RTSCOM 1
#else
#include "tabletpc/windows/tablet_pc_declarations.h"
#define INKPROBE_SDK_RTSCOM 0
#endif
