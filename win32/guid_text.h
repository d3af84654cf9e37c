// A GUID as people read it.
#pragma once

#include <string>

#include "win32/system.h"

namespace Halvorn::Win32 {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string guid_text(const GUID& guid);

}  // namespace Halvorn::Win32
