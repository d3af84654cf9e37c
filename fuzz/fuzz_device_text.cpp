// Arbitrary bytes (a device's name) through the terminal escaping. No C0
// control, ESC, DEL, C1 control, bidirectional control or other format
// character, and no line or paragraph separator, survives; the result is
// valid UTF-8; and it is reversible: reading \\, \xNN, \uNNNN and
// \UNNNNNNNN back gives the original bytes, and no other backslash occurs.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "tabletpc/linux/display_text.h"
#include "utf8_reference.h"

namespace {

// Unicode 15's format characters (general category Cf), and the line and
// paragraph separators (Zl, Zp).
constexpr char32_t k_invisible[][2] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891}, {0x08E2, 0x08E2}, {0x180E, 0x180E}, {0x200B, 0x200F},   {0x2028, 0x2029},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F}, {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

bool must_not_survive(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    for (const auto& range : k_invisible) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

std::optional<char32_t> hex(const std::u32string& text, std::size_t& at, std::size_t digits)
{
    if (text.size() - at < digits)
        return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char32_t c = text[at++];
        const int digit = c >= '0' && c <= '9' ? static_cast<int>(c - '0')
                        : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a' + 10)
                        : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A' + 10) : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// The bytes the escaped text stands for; nothing when an escape is bad.
std::optional<std::string> unescape(const std::u32string& text)
{
    std::string bytes;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = text[at++];
        if (c != '\\') {
            fuzz::append_utf8(bytes, c);
            continue;
        }
        if (at >= text.size())
            return std::nullopt;
        const char32_t kind = text[at++];
        if (kind == '\\') {
            bytes += '\\';
            continue;
        }
        const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
        const std::optional<char32_t> value = digits != 0 ? hex(text, at, digits) : std::nullopt;
        if (!value)
            return std::nullopt;
        if (kind == 'x')
            bytes += static_cast<char>(*value);
        else if (*value <= 0x10FFFF && (*value < 0xD800 || *value > 0xDFFF))
            fuzz::append_utf8(bytes, *value);
        else
            return std::nullopt;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string shown = tabletpc::display_text_utf8(bytes);
    FUZZ_CHECK(fuzz::is_valid_utf8(shown), "the shown text is valid UTF-8");
    const std::u32string code_points = fuzz::decode_replacing(shown);
    for (char32_t c : code_points)
        FUZZ_CHECK(!must_not_survive(c), "no control or format character survives");

    const std::wstring wide = tabletpc::display_text(bytes);
    FUZZ_CHECK(std::u32string(wide.begin(), wide.end()) == code_points, "the wide and UTF-8 forms agree");

    const std::optional<std::string> back = unescape(code_points);
    FUZZ_CHECK(back.has_value(), "every backslash starts an escape");
    FUZZ_CHECK(*back == bytes, "the escapes give back the original bytes");
    return 0;
}
