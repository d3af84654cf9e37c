// The formatter behind ConsolePrintf: a printf subset in the Windows
// formatter's dialect (%s is wide text, %hs narrow). A conversion it does not
// know is copied as it stands and takes no argument.
#include <climits>
#include <cstdarg>
#include <type_traits>

#include "winapi_linux/console.h"

namespace {

constexpr int k_capacity = 4096;  // characters, the terminating NUL included

class output {
public:
    explicit output(LPWSTR buffer) : m_buffer(buffer) {}

    void put(wchar_t c)
    {
        if (m_length < k_capacity - 1)
            m_buffer[m_length++] = c;
    }

    // `length` characters of `text`, as many as there is room for.
    template <class Char>
    void append(const Char* text, int length)
    {
        const int room = k_capacity - 1 - m_length;
        const int count = length < room ? length : room;
        wchar_t* out = m_buffer + m_length;
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<wchar_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
        m_length += count > 0 ? count : 0;
    }

    void repeat(wchar_t c, int count)
    {
        for (int i = 0; i < count; ++i)
            put(c);
    }

    int finish()
    {
        m_buffer[m_length] = L'\0';
        return m_length;
    }

private:
    LPWSTR m_buffer;
    int m_length = 0;
};

struct conversion {
    bool left = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    char size = 0;  // 'h', 'l' or none
};

// Writes `text` of `length` characters padded to the field width.
template <class Char>
void put_field(output& out, const conversion& s, const Char* text, int length, wchar_t pad)
{
    const int padding = s.width > length ? s.width - length : 0;
    if (!s.left)
        out.repeat(pad, padding);
    out.append(text, length);
    if (s.left)
        out.repeat(L' ', padding);
}

void put_number(output& out, const conversion& s, unsigned int magnitude, bool negative, unsigned base, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[2 + sizeof(unsigned int) * CHAR_BIT + 1];
    int length = 0;
    // Decimal and hexadecimal apart: a constant divisor is a multiply, a
    // variable one a slow division, and a packet line holds twenty numbers.
    if (base == 10) {
        do {
            text[length++] = digits[magnitude % 10];
            magnitude /= 10;
        } while (magnitude != 0);
    } else {
        do {
            text[length++] = digits[magnitude % 16];
            magnitude /= 16;
        } while (magnitude != 0);
    }

    const char* prefix = negative ? "-" : (s.alternate && base == 16 ? (upper ? "0X" : "0x") : "");
    int prefix_length = 0;
    while (prefix[prefix_length] != '\0')
        ++prefix_length;

    const int padding = s.width > length + prefix_length ? s.width - length - prefix_length : 0;
    // Zeros go between the sign and the digits; spaces go outside both.
    if (!s.left && !s.zero)
        out.repeat(L' ', padding);
    for (int i = 0; i < prefix_length; ++i)
        out.put(static_cast<wchar_t>(prefix[i]));
    if (!s.left && s.zero)
        out.repeat(L'0', padding);
    while (length > 0)
        out.put(static_cast<wchar_t>(text[--length]));
    if (s.left)
        out.repeat(L' ', padding);
}

template <class Char>
int string_length(const Char* text)
{
    int length = 0;
    while (length < k_capacity && text[length] != 0)
        ++length;
    return length;
}

}  // namespace

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list arguments)
{
    if (buffer == nullptr)
        return 0;
    output out(buffer);
    if (format == nullptr)
        return out.finish();

    va_list args;
    va_copy(args, arguments);
    const wchar_t* p = format;
    while (*p != L'\0') {
        if (*p != L'%') {
            const wchar_t* literal = p;
            while (*p != L'\0' && *p != L'%')
                ++p;
            out.append(literal, static_cast<int>(p - literal));
            continue;
        }
        const wchar_t* start = p++;
        conversion s;
        for (;; ++p) {
            if (*p == L'-')
                s.left = true;
            else if (*p == L'0')
                s.zero = true;
            else if (*p == L'#')
                s.alternate = true;
            else
                break;
        }
        while (*p >= L'0' && *p <= L'9') {
            if (s.width < k_capacity)
                s.width = s.width * 10 + (*p - L'0');
            ++p;
        }
        if (*p == L'h' || *p == L'l')
            s.size = static_cast<char>(*p++);

        switch (*p) {
        case L'd':
        case L'i': {
            int value = va_arg(args, int);
            if (s.size == 'h')
                value = static_cast<short>(value);
            const bool negative = value < 0;
            const unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
            put_number(out, s, magnitude, negative, 10, false);
            break;
        }
        case L'u':
        case L'x':
        case L'X': {
            unsigned value = va_arg(args, unsigned);
            if (s.size == 'h')
                value = static_cast<unsigned short>(value);
            put_number(out, s, value, false, *p == L'u' ? 10 : 16, *p == L'X');
            break;
        }
        case L'c': {
            const wchar_t c = s.size == 'h' ? static_cast<wchar_t>(static_cast<unsigned char>(va_arg(args, int)))
                                            : static_cast<wchar_t>(va_arg(args, wint_t));
            put_field(out, s, &c, 1, L' ');
            break;
        }
        case L's':
            // Narrow text is widened byte by byte; the program passes ASCII only.
            if (s.size == 'h') {
                const char* text = va_arg(args, const char*);
                if (text == nullptr)
                    text = "(null)";
                put_field(out, s, text, string_length(text), L' ');
            } else {
                const wchar_t* text = va_arg(args, const wchar_t*);
                if (text == nullptr)
                    text = L"(null)";
                put_field(out, s, text, string_length(text), L' ');
            }
            break;
        case L'%':
            if (p == start + 1) {
                out.put(L'%');
                break;
            }
            [[fallthrough]];
        default:
            // Unknown or cut short: the text stands as written.
            for (const wchar_t* q = start; q < p; ++q)
                out.put(*q);
            continue;
        }
        ++p;
    }
    va_end(args);
    return out.finish();
}
