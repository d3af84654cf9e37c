#include "tabletpc/linux/display_text.h"

#include <cstdint>
#include <cwchar>

namespace tabletpc {

namespace {

void append_escape(std::wstring& out, const wchar_t* format, std::uint32_t value)
{
    wchar_t buffer[8];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, value);
    out += buffer;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length and code point of the well-formed UTF-8 sequence at `i`, or 0.
// Overlong forms, surrogates and values past U+10FFFF are not well formed.
std::size_t decode(const std::string& bytes, std::size_t i, std::uint32_t& code)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    std::uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!is_continuation(at(i + k)))
            return 0;
        code = code << 6 | (at(i + k) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::wstring display_text(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                append_escape(out, L"\\x%02x", byte);
            else if (byte == '\\')
                out += L"\\\\";
            else
                out += static_cast<wchar_t>(byte);
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = decode(bytes, i, code);
        if (length == 0) {
            append_escape(out, L"\\x%02x", byte);
            ++i;
            continue;
        }
        if (code >= 0x80 && code <= 0x9F)
            append_escape(out, L"\\u%04x", code);
        else
            out += static_cast<wchar_t>(code);
        i += length;
    }
    return out;
}

std::string display_text_utf8(const std::string& bytes)
{
    std::string out;
    for (wchar_t wide : display_text(bytes)) {
        const auto code = static_cast<std::uint32_t>(wide);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace tabletpc
