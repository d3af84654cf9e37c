// The live stylus session on the chosen tablet, or on all tablets.
#pragma once

#include "tabletpc/tabletpc.h"
#include "win32/holders.h"

// Traces and draws everything the stylus delivers until a quit key is read
// in the console. `tablet` is only read; an empty holder means all tablets.
void RunStylusSession(Halvorn::Win32::com_ptr<IInkTablet>& tablet);
