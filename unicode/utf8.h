// UTF-8 decoding and encoding for every layer, both systems' builds.
//
// The project's own, not Debian's utfcpp: each caller has its own rule for
// bytes that are not UTF-8 (U+FFFD per byte in JSON, \xNN in device text,
// a key dropped, or held until more bytes come, in the console's input),
// so the decoder reports what it found and how far it reaches, and the
// caller decides. utfcpp throws or replaces whole invalid runs, does not
// say how far a broken sequence reaches nor tell a cut-off one from a bad
// one, and would be a build dependency of the Windows cross-build too.
// Header only: the encoder and decoder run per character on the trace's,
// the JSON's and the console's paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace unicode {

constexpr char32_t replacement_character = 0xFFFD;

// Longest UTF-8 sequence of one code point.
constexpr std::size_t utf8_max_bytes = 4;

constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// What a character may be in UTF-8 (and UTF-32): no surrogate, nothing
// past U+10FFFF.
constexpr bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !is_surrogate(c); }

enum class utf8_status {
    valid,
    // A lead byte UTF-8 never uses, a continuation byte where a lead is due,
    // a sequence cut by a byte that does not continue it, or one that
    // decodes to an overlong form, a surrogate or a value past U+10FFFF.
    invalid,
    // Every byte given continues the sequence, but it needs more of them.
    truncated,
};

struct utf8_sequence {
    utf8_status status = utf8_status::invalid;
    // valid: the character's bytes. invalid: the bytes of the broken
    // sequence (1 for a bad lead, the bytes before the one that broke it,
    // or the whole sequence when its value is what is wrong). truncated:
    // all the bytes given.
    std::size_t length = 1;
    char32_t code = 0;  // valid only
};

// The sequence at the front of `size` bytes (at least 1).
constexpr utf8_sequence decode_utf8(const unsigned char* bytes, std::size_t size)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return {utf8_status::valid, 1, lead};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {utf8_status::invalid, 1, 0};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= size)
            return {utf8_status::truncated, size, 0};
        if ((bytes[i] & 0xC0) != 0x80)
            return {utf8_status::invalid, i, 0};
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    if (code < least || !is_scalar_value(code))
        return {utf8_status::invalid, length, 0};
    return {utf8_status::valid, length, code};
}

// The sequence that starts at `text[at]` (at < text.size()).
inline utf8_sequence decode_utf8(std::string_view text, std::size_t at)
{
    return decode_utf8(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

// Writes the UTF-8 form of `code` at `out` (room for utf8_max_bytes) and
// returns the byte count; what is no scalar value is written as U+FFFD.
constexpr std::size_t encode_utf8(char32_t code, char* out)
{
    if (!is_scalar_value(code))
        code = replacement_character;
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

inline void append_utf8(std::string& out, char32_t code)
{
    char bytes[utf8_max_bytes];
    out.append(bytes, encode_utf8(code, bytes));
}

struct wide_character {
    char32_t code = 0;
    std::size_t length = 1;  // wchar_t units
};

// The character that starts at `wide[at]` (at < wide.size()): UTF-16
// where wchar_t has 16 bits (a pair is one character, a lone half is
// U+FFFD), UTF-32 elsewhere (what is no scalar value is U+FFFD).
inline wide_character decode_wide(std::wstring_view wide, std::size_t at)
{
    const auto c = static_cast<char32_t>(wide[at]);
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < wide.size()) {
            const auto low = static_cast<char32_t>(wide[at + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
                return {0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), 2};
        }
    }
    return {is_scalar_value(c) ? c : replacement_character, 1};
}

// Wide text as UTF-8, each character as decode_wide reads it.
inline std::string utf8_from_wide(std::wstring_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t at = 0; at < wide.size();) {
        const wide_character c = decode_wide(wide, at);
        append_utf8(out, c.code);
        at += c.length;
    }
    return out;
}

}  // namespace unicode
