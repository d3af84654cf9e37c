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
    };
    for (const auto& c : cases)
        EXPECT_EQ(display_text(c.bytes), c.shown) << c.what;
}

TEST(TabletDisplayText, Utf8FormForNarrowStreams)
{
    EXPECT_EQ(display_text_utf8("Caf\xC3\xA9\x1b"), "Caf\xC3\xA9\\x1b");
    EXPECT_EQ(display_text_utf8("\xF0\x9D\x84\x9E\xFF"), "\xF0\x9D\x84\x9E\\xff");
}
