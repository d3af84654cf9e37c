// The Tablet PC platform contract: tablets, their packet properties and the
// real-time stylus, for whichever platform the program is built for.
#pragma once

#ifdef _WIN32
#include "tabletpc/windows/binding.h"
#else
#include "tabletpc/linux/contract.h"
#endif
