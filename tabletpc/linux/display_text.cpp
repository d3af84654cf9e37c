#include "tabletpc/linux/display_text.h"

#include <cstdint>
#include <cwchar>

#include "unicode/utf8.h"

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
        const unicode::utf8_sequence decoded = unicode::decode_utf8(bytes, i);
        if (decoded.status != unicode::utf8_status::valid) {
            append_escape(out, L"\\x%02x", byte);
            ++i;
            continue;
        }
        const std::uint32_t code = decoded.code;
        if (is_escaped_code_point(code))
            append_escape(out, code > 0xFFFF ? L"\\U%08x" : L"\\u%04x", code);
        else
            out += static_cast<wchar_t>(code);
        i += decoded.length;
    }
    return out;
}

std::string display_text_utf8(const std::string& bytes)
{
    std::string out;
    for (wchar_t wide : display_text(bytes))
        unicode::append_utf8(out, static_cast<char32_t>(wide));
    return out;
}

}  // namespace tabletpc
