#include "win32/guid_text.h"

#include <cstdio>

namespace Halvorn::Win32 {

std::string guid_text(const GUID& guid)
{
    char text[39];
    // Data1 is unsigned long on Windows, a 32-bit unsigned elsewhere.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace Halvorn::Win32
