/*
 * Checks the escaping that makes device names fit to print on a terminal. Valid UTF-8 is decoded
 * and shown, while control characters, invisible formatting characters and malformed bytes become
 * visible escapes. One form returns a wide string and the other UTF-8.
 */
#include <gtest/gtest.h>

#include "tabletpc/linux/display_text.h"

using tabletpc::display_text;
using tabletpc::display_text_utf8;

TEST(TabletDisplayText, EscapesWhatMustNotReachATerminal)
{
    struct {
        const char* what;
        std::string bytes;
        std::wstring shown;
    } cases[] = {
        {"plain", "Wacom Intuos5 touch M Pen", L"Wacom Intuos5 touch M Pen"},
        {"escape sequence", "a\x1b[2Jb", L"a\\x1b[2Jb"},
        {"C0 and DEL", std::string("\t\n\r\x7f\x01", 5), L"\\x09\\x0a\\x0d\\x7f\\x01"},
        {"NUL inside", std::string("a\0b", 3), L"a\\x00b"},
        {"backslash", "back\\slash", L"back\\\\slash"},
        {"two-byte UTF-8", "Caf\xC3\xA9", L"Caf\u00E9"},
        {"three-byte UTF-8", "\xE2\x82\xAC", L"\u20AC"},
        {"four-byte UTF-8", "\xF0\x9D\x84\x9E", L"\U0001D11E"},
        {"C1 control, decoded", "x\xC2\x9B" "31m", L"x\\u009b31m"},
        {"C1 byte, not UTF-8", "x\x9b" "31m", L"x\\x9b31m"},
        {"invalid byte", "\xFF", L"\\xff"},
        {"truncated at the end", "ab\xE2\x82", L"ab\\xe2\\x82"},
        {"truncated before ASCII", "\xE2\x82z", L"\\xe2\\x82z"},
        {"overlong", "\xC0\xAF", L"\\xc0\\xaf"},
        {"overlong three bytes", "\xE0\x80\xAF", L"\\xe0\\x80\\xaf"},
        {"surrogate", "\xED\xA0\x80", L"\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\\xf4\\x90\\x80\\x80"},
        {"empty", "", L""},
        // Invisible characters that reorder or hide the rest of the line.
        {"right-to-left override", "a\xE2\x80\xAE" "cba\xE2\x80\xAC", L"a\\u202ecba\\u202c"},
        {"isolates and marks", "\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C", L"\\u2066\\u2069\\u200f\\u061c"},
        {"zero width", "a\xE2\x80\x8B" "b\xE2\x80\x8D" "c\xE2\x81\xA0", L"a\\u200bb\\u200dc\\u2060"},
        {"byte order mark", "\xEF\xBB\xBFpen", L"\\ufeffpen"},
        {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9", L"\\u2028\\u2029"},
        {"soft hyphen", "a\xC2\xAD" "b", L"a\\u00adb"},
        {"tag character", "\xF3\xA0\x80\x81", L"\\U000e0001"},
        {"last tag", "\xF3\xA0\x81\xBF", L"\\U000e007f"},
        {"around the ranges", "\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xAF\xEF\xBB\xBE", L"\u200a\u2010\u202f\ufefe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.bytes), c.shown) << c.what;
}

TEST(TabletDisplayText, Utf8FormForNarrowStreams)
{
    // Printable characters come back as their original bytes; the escapes themselves are plain
    // ASCII.
    EXPECT_EQ(display_text_utf8("Caf\xC3\xA9\x1b"), "Caf\xC3\xA9\\x1b");
    EXPECT_EQ(display_text_utf8("\xF0\x9D\x84\x9E\xFF"), "\xF0\x9D\x84\x9E\\xff");
}
