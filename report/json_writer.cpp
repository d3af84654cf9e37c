#include "report/json_writer.h"

#include <charconv>
#include <cmath>

#include "report/utf8_append.h"

namespace report {

namespace {

constexpr char32_t k_replacement = 0xFFFD;

// One character of a string's content. Controls (C0, DEL, C1) and the
// line and paragraph separators are escaped, so a line of JSON is one
// line on any terminal and in any JavaScript.
void append_character(std::string& out, char32_t c)
{
    static const char k_hex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
        out += "\\u";
        out += k_hex[(c >> 12) & 0xF];
        out += k_hex[(c >> 8) & 0xF];
        out += k_hex[(c >> 4) & 0xF];
        out += k_hex[c & 0xF];
        return;
    }
    append_utf8(out, c);
}

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The character that starts at `text[at]`, and how many bytes it takes;
// an invalid sequence is U+FFFD for its first byte only.
char32_t decode_utf8(std::string_view text, std::size_t at, std::size_t& length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    length = 1;
    if (lead < 0x80)
        return lead;
    std::size_t count = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1, c = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2, c = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return k_replacement;
    }
    if (at + count >= text.size())
        return k_replacement;
    for (std::size_t i = 1; i <= count; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return k_replacement;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || is_surrogate(c))
        return k_replacement;
    length = count + 1;
    return c;
}

}  // namespace

void append_json_string(std::string& out, std::string_view utf8)
{
    out += '"';
    for (std::size_t at = 0; at < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[at]);
        // Plain ASCII goes straight through.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        std::size_t length = 1;
        append_character(out, decode_utf8(utf8, at, length));
        at += length;
    }
    out += '"';
}

void append_json_string(std::string& out, std::wstring_view wide)
{
    out += '"';
    for (std::size_t at = 0; at < wide.size(); ++at) {
        char32_t c = static_cast<char32_t>(wide[at]);
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16: a pair makes one character; a lone half is none.
            if (c >= 0xD800 && c <= 0xDBFF && at + 1 < wide.size()) {
                const char32_t low = static_cast<char32_t>(wide[at + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++at;
                }
            }
        }
        if (is_surrogate(c) || c > 0x10FFFF)
            c = k_replacement;
        append_character(out, c);
    }
    out += '"';
}

void json_writer::separate()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_text += ',';
        m_first.back() = false;
    }
}

void json_writer::open(char bracket)
{
    separate();
    m_text += bracket;
    m_first.push_back(true);
}

void json_writer::close(char bracket)
{
    m_text += bracket;
    m_first.pop_back();
}

void json_writer::begin_object() { open('{'); }
void json_writer::end_object() { close('}'); }
void json_writer::begin_array() { open('['); }
void json_writer::end_array() { close(']'); }

json_writer& json_writer::key(std::string_view name)
{
    separate();
    append_json_string(m_text, name);
    m_text += ':';
    m_after_key = true;
    return *this;
}

template <class Integer>
void json_writer::integer(Integer number)
{
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    m_text.append(digits, end);
}

void json_writer::value(long long number) { integer(number); }

void json_writer::value(unsigned long long number) { integer(number); }

void json_writer::value(double number, int decimals)
{
    if (!std::isfinite(number)) {
        null();
        return;
    }
    separate();
    char digits[352];
    const auto result = std::to_chars(digits, digits + sizeof digits, number, std::chars_format::fixed, decimals);
    // "-0.000" is a correct number, but reads as a sign where there is none.
    std::string_view text(digits, static_cast<std::size_t>(result.ptr - digits));
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string_view::npos)
        text.remove_prefix(1);
    m_text += text;
}

void json_writer::value(bool flag)
{
    separate();
    m_text += flag ? "true" : "false";
}

void json_writer::value(std::string_view utf8)
{
    separate();
    append_json_string(m_text, utf8);
}

void json_writer::value(std::wstring_view wide)
{
    separate();
    append_json_string(m_text, wide);
}

void json_writer::null()
{
    separate();
    m_text += "null";
}

void json_writer::clear()
{
    m_text.clear();
    m_first.clear();
    m_after_key = false;
}

}  // namespace report
