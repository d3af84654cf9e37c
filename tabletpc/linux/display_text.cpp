#include "tabletpc/linux/display_text.h"

#include <cstdint>
#include <cwchar>

namespace tabletpc {

namespace {

void append_escape(std::wstring& out, const wchar_t* format, std::uint32_t value)
{
    wchar_t buffer[12];
    std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, value);
    out += buffer;
}

// Unicode's format characters (bidirectional controls such as U+202E,
// zero-width and invisible characters such as U+200B and U+FEFF, tags)
// and the line and paragraph separators: invisible, yet they reorder or
// break the rest of a line.
constexpr std::uint32_t k_format_characters[][2] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// C1 controls and format characters: shown as \uNNNN, or \UNNNNNNNN past
// U+FFFF.
bool is_escaped_code_point(std::uint32_t code)
{
    if (code >= 0x80 && code <= 0x9F)
        return true;
    for (const auto& range : k_format_characters) {
        if (code >= range[0] && code <= range[1])
            return true;
    }
    return false;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Overlong forms, surrogates and values past U+10FFFF are not well formed.
std::size_t decode_utf8(const std::string& bytes, std::size_t i, std::uint32_t& code)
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
        const std::size_t length = decode_utf8(bytes, i, code);
        if (length == 0) {
            append_escape(out, L"\\x%02x", byte);
            ++i;
            continue;
        }
        if (is_escaped_code_point(code))
            append_escape(out, code > 0xFFFF ? L"\\U%08x" : L"\\u%04x", code);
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
