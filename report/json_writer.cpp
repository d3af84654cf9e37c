#include "report/json_writer.h"

#include <charconv>
#include <cmath>

#include "unicode/utf8.h"

namespace report {

namespace {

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
    unicode::append_utf8(out, c);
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
        // An invalid sequence is U+FFFD for its first byte only.
        const unicode::utf8_sequence decoded = unicode::decode_utf8(utf8, at);
        const bool valid = decoded.status == unicode::utf8_status::valid;
        append_character(out, valid ? decoded.code : unicode::replacement_character);
        at += valid ? decoded.length : 1;
    }
    out += '"';
}

void append_json_string(std::string& out, std::wstring_view wide)
{
    out += '"';
    for (std::size_t at = 0; at < wide.size();) {
        const unicode::wide_character c = unicode::decode_wide(wide, at);
        append_character(out, c.code);
        at += c.length;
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
