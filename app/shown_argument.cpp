#include "app/shown_argument.h"

std::string ShownArgument(const std::string& text)
{
    static const char k_hex[] = "0123456789abcdef";
    std::string shown;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else if (c == '\\') {
            shown += "\\\\";
        } else {
            shown += "\\x";
            shown += k_hex[c >> 4];
            shown += k_hex[c & 0xF];
        }
    }
    return shown;
}
