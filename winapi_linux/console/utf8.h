// Wide text as the terminal takes it: the console's names for the project's
// UTF-8 encoder.
#pragma once

#include <cstddef>

#include "unicode/utf8.h"

namespace winapi_linux::console {

using unicode::utf8_max_bytes;

// Surrogates and values past U+10FFFF become U+FFFD.
inline std::size_t encode_utf8(wchar_t wide, char* out)
{
    return unicode::encode_utf8(static_cast<char32_t>(wide), out);
}

}  // namespace winapi_linux::console
