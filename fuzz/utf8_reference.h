// UTF-8 as the fuzz targets check it, written apart from the product's
// decoders: the well-formed byte sequences of Unicode's table 3-7, and
// one U+FFFD for each byte that starts none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

constexpr char32_t k_replacement = 0xFFFD;

// The length of the well-formed sequence at `at` (its code point in
// `code`), or 0.
inline std::size_t well_formed(std::string_view text, std::size_t at, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    // The second byte's range after each lead byte; the rest are 80..BF.
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    code = b0 & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i)
        code = code << 6 | (byte(i) & 0x3F);
    return length;
}

// The code points of `text`, U+FFFD for each byte that starts no
// well-formed sequence.
inline std::u32string decode_replacing(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = well_formed(text, at, code);
        out += length != 0 ? code : k_replacement;
        at += length != 0 ? length : 1;
    }
    return out;
}

inline bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = well_formed(text, at, code);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

inline void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    constexpr unsigned char k_lead[] = {0, 0xC0, 0xE0, 0xF0};
    const int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    out += static_cast<char>(k_lead[extra] | (c >> (6 * extra)));
    for (int i = extra - 1; i >= 0; --i)
        out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

}  // namespace fuzz
