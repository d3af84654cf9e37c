#include "app/shown_argument.h"

#include "unicode/utf8.h"

namespace {

void AppendEscaped(std::string& shown, unsigned char c)
{
    static const char k_hex[] = "0123456789abcdef";
    shown += "\\x";
    shown += k_hex[c >> 4];
    shown += k_hex[c & 0xF];
}

#ifdef _WIN32
// The length of a well-formed UTF-8 sequence at `at` for a character a
// message may show as it is (letters of any script; no C1 controls, line
// separators or bidirectional overrides), or 0.
std::size_t ShowableCharacter(const std::string& text, std::size_t at)
{
    const unicode::utf8_sequence decoded = unicode::decode_utf8(text, at);
    if (decoded.status != unicode::utf8_status::valid)
        return 0;
    const char32_t code = decoded.code;
    if (code < 0xA0 || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
        return 0;
    return decoded.length;
}
#endif

}  // namespace

std::string ShownArgument(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else if (c == '\\') {
            shown += "\\\\";
        } else {
#ifdef _WIN32
            // Windows' arguments are text (UTF-16 made UTF-8), not bytes.
            if (const std::size_t length = ShowableCharacter(text, at)) {
                shown.append(text, at, length);
                at += length - 1;
                continue;
            }
#endif
            AppendEscaped(shown, c);
        }
    }
    return shown;
}
