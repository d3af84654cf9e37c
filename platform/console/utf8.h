// Wide text as the terminal takes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::console {

// Longest UTF-8 sequence one wide character can need.
constexpr std::size_t utf8_max_bytes = 4;

// Writes the UTF-8 form of `wide` at `out` and returns the byte count.
// Surrogates and values past U+10FFFF become U+FFFD.
inline std::size_t encode_utf8(wchar_t wide, char* out)
{
    auto code = static_cast<std::uint32_t>(wide);
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

}  // namespace platform::console
