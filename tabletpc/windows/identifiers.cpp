// The one translation unit that defines the Tablet PC class and interface
// identifiers: the SDK's _i.c files, or the project's own definitions of
// what the toolchain lacks.
#include "tabletpc/windows/binding.h"

#include <msinkaut_i.c>
#if INKPROBE_SDK_RTSCOM
#include <rtscom_i.c>
#else
#include "tabletpc/windows/tablet_pc_identifiers.h"
#endif
