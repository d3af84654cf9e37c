// The stand-in RealTimeStylus: once enabled, it delivers the described
// stroke to its synchronous plugins from a thread of its own.
#pragma once

#include "win32/system.h"

HRESULT create_real_time_stylus(REFIID riid, void** object);
