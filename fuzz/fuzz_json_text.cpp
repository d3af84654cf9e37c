// Arbitrary bytes as a device's name through the JSON writer, and
// arbitrary wide text as a name the tablet object gives. The line is one
// JSON object on one line that a strict reader (below) parses back to the
// same text, with U+FFFD for each byte that is not valid UTF-8 and for
// each wide unit that is no Unicode scalar value; no control, DEL, C1
// control or line or paragraph separator is left raw in it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "report/json_writer.h"
#include "report/tablet_name.h"
#include "utf8_reference.h"

namespace {

// Reads one object from left to right, with m_at the next byte to read. Broken structure makes a
// method return false or nullopt, while a forbidden raw character fails a FUZZ_CHECK on the spot.
// After a failure m_at stays where reading stopped, so a reader serves for one parse. It accepts
// no white space between the parts.
class json_reader {
public:
    explicit json_reader(std::string_view text) : m_text(text) {}

    // {"KEY":"VALUE"} and nothing after it.
    bool object(std::u32string& key, std::u32string& value)
    {
        // The && chain fixes the order of reading and stops at the first part that fails. The last
        // test rejects text after the closing brace.
        return literal('{') && string(key) && literal(':') && string(value) && literal('}') && m_at == m_text.size();
    }

private:
    // Moves on only when the character matches; the end of the text counts as a mismatch.
    bool literal(char c)
    {
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return false;
        ++m_at;
        return true;
    }

    std::optional<char32_t> hex4()
    {
        // m_at never passes the end, so the subtraction cannot wrap around.
        if (m_text.size() - m_at < 4)
            return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0)
                return std::nullopt;
            // For 00e9 the value goes 0, 0, 14, then 14 * 16 + 9 = 233.
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    std::optional<char32_t> escape()
    {
        if (m_at >= m_text.size())
            return std::nullopt;
        switch (m_text[m_at++]) {
        case '"': return U'"';
        case '\\': return U'\\';
        case '/': return U'/';
        case 'b': return U'\b';
        case 'f': return U'\f';
        case 'n': return U'\n';
        case 'r': return U'\r';
        case 't': return U'\t';
        case 'u': break;
        default: return std::nullopt;
        }
        const std::optional<char32_t> unit = hex4();
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
            return std::nullopt;
        if (*unit < 0xD800 || *unit > 0xDBFF)
            return unit;
        if (!literal('\\') || !literal('u'))
            return std::nullopt;
        const std::optional<char32_t> low = hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
            return std::nullopt;
        // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }

    bool string(std::u32string& out)
    {
        out.clear();
        if (!literal('"'))
            return false;
        // Running out of text before the closing quote ends the loop and fails.
        while (m_at < m_text.size()) {
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                ++m_at;
                const std::optional<char32_t> e = escape();
                if (!e)
                    return false;
                out += *e;
                continue;
            }
            char32_t code = 0;
            // The tests below look at the decoded code point, not at bytes: U+0085 is the two
            // bytes C2 85, and 85 is also an ordinary continuation byte. Escaped characters were
            // added above without these tests, since escaping is how a control may appear.
            const std::size_t length = fuzz::well_formed(m_text, m_at, code);
            FUZZ_CHECK(length != 0, "the line is valid UTF-8");
            FUZZ_CHECK(code >= 0x20, "no raw control character");
            FUZZ_CHECK(code < 0x7F || code > 0x9F, "no raw DEL or C1 control");
            FUZZ_CHECK(code != 0x2028 && code != 0x2029, "no raw line or paragraph separator");
            out += code;
            m_at += length;
        }
        return false;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

void check_line(const std::string& line, const std::u32string& expected)
{
    FUZZ_CHECK(line.find('\n') == std::string::npos, "one line");
    std::u32string key, value;
    FUZZ_CHECK(json_reader(line).object(key, value), "the line is a JSON object");
    FUZZ_CHECK(key == U"name", "the key reads back");
    FUZZ_CHECK(value == expected, "the text reads back, U+FFFD for what is not valid");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built with the size, so NUL bytes stay part of the name.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    report::json_writer json;
    json.begin_object();
    json.key("name");
    report::WriteNameJson(json, report::tablet_name{L"", bytes});
    json.end_object();
    check_line(json.text(), fuzz::decode_replacing(bytes));

    // Bytes that do not fill a last wchar_t are dropped: 10 bytes make 2 units of 4 bytes. They
    // are copied because data need not be aligned for wchar_t.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    std::u32string expected;
    for (wchar_t unit : wide) {
        // As unsigned, a negative unit becomes a value above 0x10FFFF and is replaced. Each unit
        // is judged alone, so two surrogates in a row give two U+FFFD.
        const auto c = static_cast<std::uint32_t>(unit);
        expected += c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? fuzz::k_replacement : static_cast<char32_t>(c);
    }
    // The same writer is used again, and check_line accepts exactly one object, so the first must
    // be gone.
    json.clear();
    json.begin_object();
    json.key("name");
    report::WriteNameJson(json, report::tablet_name{wide, std::nullopt});
    json.end_object();
    check_line(json.text(), expected);
    return 0;
}
