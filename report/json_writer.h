// JSON text, built in a string one value at a time. Whatever text it is
// given, the result is valid JSON: text that is not valid UTF-8 (or, for
// wide text, not valid UTF-16/UTF-32) has U+FFFD in place of what cannot
// be read, and every control character is escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace report {

class json_writer {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next value in an object.
    json_writer& key(std::string_view name);

    void value(long long number);
    void value(unsigned long long number);
    void value(int number) { value(static_cast<long long>(number)); }
    void value(long number) { value(static_cast<long long>(number)); }
    void value(unsigned int number) { value(static_cast<unsigned long long>(number)); }
    void value(unsigned long number) { value(static_cast<unsigned long long>(number)); }
    // With `decimals` digits after the point; NaN and infinities are null.
    void value(double number, int decimals);
    void value(bool flag);
    void value(std::string_view utf8);
    void value(const char* utf8) { value(std::string_view(utf8)); }
    void value(std::wstring_view wide);
    void null();

    const std::string& text() const { return m_text; }
    void clear();

private:
    void separate();
    void open(char bracket);
    void close(char bracket);
    template <class Integer>
    void integer(Integer number);

    std::string m_text;
    std::vector<bool> m_first;  // per open object or array: nothing in it yet
    bool m_after_key = false;
};

// The JSON string (quotes included) for UTF-8 text, appended to `out`.
void append_json_string(std::string& out, std::string_view utf8);
void append_json_string(std::string& out, std::wstring_view wide);

}  // namespace report
