// The live stylus session on the chosen tablet, or on all tablets.
#pragma once

#include <vector>

#include "tabletpc/tabletpc.h"
#include "win32/holders.h"

// Traces and draws everything the stylus delivers until a quit key is read
// in the console. `tablet` is only read; an empty holder means all tablets.
// `more_plugins` (the options' reports) follow the trace's own plugin.
// `multi_touch` (--multi-touch) turns multi-touch on instead of off, and
// says so on standard error.
void RunStylusSession(Halvorn::Win32::com_ptr<IInkTablet>& tablet,
                      const std::vector<IStylusSyncPlugin*>& more_plugins = {}, bool multi_touch = false);
