// The UTF-8 module every layer decodes and encodes with.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "unicode/utf8.h"

using unicode::utf8_status;

namespace {

// Checks the decoder, the two encoders and the wide-text conversion against byte strings written
// out by hand and against each other. A decode hands back status, length and code together; the
// tables pin these for chosen sequences, and a sweep sends the code points through encoder and
// decoder and expects them back. The function below turns a status into a word, so that a failed
// table row names what it got. The tests share no state and can run in any order.
const char* status_name(utf8_status status)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when utf8_status grows.
    switch (status) {
    case utf8_status::valid:
        return "valid";
    case utf8_status::invalid:
        return "invalid";
    case utf8_status::truncated:
        return "truncated";
    }
    return "?";
}

}  // namespace

// The encodings are Unicode's published examples and the edges of each
// sequence length; what follows a sequence must not change it.
TEST(Utf8, DecodesEachSequenceAndTellsHowFarABrokenOneReaches)
{
    // The rows come in three groups: valid sequences at both ends of each length, sequences broken
    // for good, and sequences that merely stop too early.
    struct {
        const char* what;
        // A std::string carries its own length, which the NUL row needs: it is built with a count,
        // because a plain literal would end at the zero byte and arrive empty.
        std::string bytes;
        utf8_status status;
        // For a broken sequence this counts the bytes that still fit together. F0 9F C3 A9 gives
        // 2, because C3 starts a new character; E0 80 AF gives 3, because its shape is right and
        // only its value is overlong.
        std::size_t length;
        // Compared for valid rows only; the zeros in the other rows are fillers. Example: E2 82 AC
        // carries the bits 2, 02 and 2C, so the code is 0x2000 + 0x80 + 0x2C = 0x20AC.
        char32_t code;
    } cases[] = {
        {"NUL", std::string(1, '\0'), utf8_status::valid, 1, 0},
        {"ASCII, then more", "Az", utf8_status::valid, 1, U'A'},
        {"two bytes, lowest", "\xC2\x80", utf8_status::valid, 2, 0x80},
        {"two bytes", "\xC3\xA9x", utf8_status::valid, 2, 0xE9},
        {"two bytes, highest", "\xDF\xBF", utf8_status::valid, 2, 0x7FF},
        {"three bytes, lowest", "\xE0\xA0\x80", utf8_status::valid, 3, 0x800},
        {"three bytes", "\xE2\x82\xAC", utf8_status::valid, 3, 0x20AC},
        {"three bytes, below the surrogates", "\xED\x9F\xBF", utf8_status::valid, 3, 0xD7FF},
        {"three bytes, above the surrogates", "\xEE\x80\x80", utf8_status::valid, 3, 0xE000},
        {"three bytes, highest", "\xEF\xBF\xBF", utf8_status::valid, 3, 0xFFFF},
        {"four bytes, lowest", "\xF0\x90\x80\x80", utf8_status::valid, 4, 0x10000},
        {"four bytes", "\xF0\x9F\x96\x8A\xC3", utf8_status::valid, 4, 0x1F58A},
        {"four bytes, highest", "\xF4\x8F\xBF\xBF", utf8_status::valid, 4, 0x10FFFF},
        {"a stray continuation byte", "\x80\x80", utf8_status::invalid, 1, 0},
        {"C0, only ever overlong", "\xC0\xAF", utf8_status::invalid, 1, 0},
        {"C1, only ever overlong", "\xC1\xBF", utf8_status::invalid, 1, 0},
        {"F5, only ever past U+10FFFF", "\xF5\x80\x80\x80", utf8_status::invalid, 1, 0},
        {"FF", "\xFF", utf8_status::invalid, 1, 0},
        {"overlong three bytes (U+002F)", "\xE0\x80\xAF", utf8_status::invalid, 3, 0},
        {"overlong four bytes (U+FFFF)", "\xF0\x8F\xBF\xBF", utf8_status::invalid, 4, 0},
        {"the first surrogate", "\xED\xA0\x80", utf8_status::invalid, 3, 0},
        {"the last surrogate", "\xED\xBF\xBF", utf8_status::invalid, 3, 0},
        {"just past U+10FFFF", "\xF4\x90\x80\x80", utf8_status::invalid, 4, 0},
        {"broken by ASCII after the lead", "\xE2" "A", utf8_status::invalid, 1, 0},
        {"broken by a new lead after two bytes", "\xF0\x9F\xC3\xA9", utf8_status::invalid, 2, 0},
        {"a lone lead", "\xC3", utf8_status::truncated, 1, 0},
        {"three of four bytes", "\xF0\x9F\x96", utf8_status::truncated, 3, 0},
        {"an overlong form, cut before it shows", "\xE0\x80", utf8_status::truncated, 2, 0},
    };
    for (const auto& c : cases) {
        const unicode::utf8_sequence got = unicode::decode_utf8(c.bytes, 0);
        // Compared as text by content, so that a failure prints "truncated" against "invalid".
        EXPECT_STREQ(status_name(got.status), status_name(c.status)) << c.what;
        EXPECT_EQ(got.length, c.length) << c.what;
        if (c.status == utf8_status::valid) {
            EXPECT_EQ(got.code, c.code) << c.what;
        }
    }
}

TEST(Utf8, DecodesFromTheMiddleOfText)
{
    const std::string text = "ab\xE2\x82\xAC";
    // The length counts from the given offset: 3 for the euro sign's own bytes, not 5 from the
    // start of the text.
    const unicode::utf8_sequence got = unicode::decode_utf8(text, 2);
    EXPECT_EQ(got.status, utf8_status::valid);
    EXPECT_EQ(got.length, 3u);
    EXPECT_EQ(got.code, 0x20ACu);
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoCharacter)
{
    // Pairs of neighbours such as 0x7F and 0x80 hold the point where one more byte is needed. The
    // last four rows are no characters, and each becomes EF BF BD, which is U+FFFD.
    struct {
        char32_t code;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that the bytes are appended and what was there
        // stays.
        std::string out = "<";
        unicode::append_utf8(out, c.code);
        EXPECT_EQ(out, "<" + c.bytes) << std::hex << static_cast<unsigned long>(c.code);
    }
}

// Every character, each on its own and each after another: what is encoded
// decodes to itself, in as many bytes as were written.
TEST(Utf8, EveryCharacterComesBackAsItWent)
{
    // Room for two characters of the greatest length, since each round writes one right behind the
    // other.
    char bytes[2 * unicode::utf8_max_bytes];
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogates are left out because they cannot make the round trip.
        if (unicode::is_surrogate(code))
            continue;
        const std::size_t length = unicode::encode_utf8(code, bytes);
        // The follower runs backwards through the range, so short characters meet long ones: code
        // 0 is followed by U+10FFFF. Its length goes into the size passed to the decoder, but must
        // not show in the decoded length.
        const std::size_t after = unicode::encode_utf8(0x10FFFF - code, bytes + length);
        const auto* start = reinterpret_cast<const unsigned char*>(bytes);
        const unicode::utf8_sequence got = unicode::decode_utf8(start, length + after);
        // Asserting ends the sweep at the first bad character instead of reporting over a million
        // of them.
        ASSERT_EQ(got.status, utf8_status::valid) << std::hex << static_cast<unsigned long>(code);
        ASSERT_EQ(got.length, length) << std::hex << static_cast<unsigned long>(code);
        ASSERT_EQ(got.code, code);
        // Each shorter prefix needs more bytes.
        for (std::size_t cut = 1; cut < length; ++cut)
            ASSERT_EQ(unicode::decode_utf8(start, cut).status, utf8_status::truncated);
    }
}

TEST(Utf8, WideTextAsTheSystemHoldsIt)
{
    // ASCII, two- and three-byte characters, and one past U+FFFF (a
    // UTF-16 pair on Windows).
    EXPECT_EQ(unicode::utf8_from_wide(L"\u00e9t\u00e9 \u20ac \U0001F58A!"),
              "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\x8A!");
    EXPECT_EQ(unicode::utf8_from_wide(L""), "");

#if WCHAR_MAX <= 0xFFFF
    // UTF-16: lone halves, the low one first and the high one last.
    const std::wstring broken = {static_cast<wchar_t>(0xDC00), L'a', static_cast<wchar_t>(0xD83D)};
#else
    // UTF-32: a surrogate and values past U+10FFFF.
    const std::wstring broken = {static_cast<wchar_t>(0xDC00), L'a', static_cast<wchar_t>(0x110000),
                                 static_cast<wchar_t>(-1)};
#endif
    // Each broken unit gives a replacement of its own, and neighbours are not merged. Three units
    // make 3 + 1 + 3 = 7 bytes, and the four of the UTF-32 case make 10.
    std::string expected;
    for (const wchar_t c : broken)
        expected += c == L'a' ? "a" : "\xEF\xBF\xBD";
    EXPECT_EQ(unicode::utf8_from_wide(broken), expected);
}
