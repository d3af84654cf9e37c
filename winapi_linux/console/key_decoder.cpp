// Key bytes as xterm-compatible terminals, the Linux console and rxvt send
// them, decoded into key records.
#include "winapi_linux/console/key_decoder.h"

#include <algorithm>
#include <iterator>

#include "unicode/utf8.h"

namespace {

constexpr unsigned char esc = 0x1B;

// Parameter and intermediate bytes accepted in one control sequence; real
// keys need a handful, and the cap bounds what is held between reads.
constexpr std::size_t max_sequence = 32;

// Code points above U+FFFF are kept whole in one record.
static_assert(sizeof(WCHAR) >= 4, "WCHAR holds a whole code point");

struct key {
    WORD vk = 0;
    WCHAR ch = 0;
    DWORD state = 0;
};

// One decoding step over the bytes at the front of the held input.
struct step {
    std::size_t consumed = 0;  // 0: the bytes are the start of a key; more are needed
    bool has_key = false;
    key k;
    bool overlong = false;  // a sequence ran past max_sequence; its rest is skipped
};

step need_more() { return {}; }

step no_key(std::size_t consumed)
{
    step s;
    s.consumed = consumed;
    return s;
}

step with_key(std::size_t consumed, key k)
{
    step s;
    s.consumed = consumed;
    s.has_key = true;
    s.k = k;
    return s;
}

step with_alt(step s)
{
    s.k.state |= LEFT_ALT_PRESSED;
    return s;
}

// The terminal sends characters, not key positions; for punctuation the US
// layout is the closest guess at the key that made them.
struct punctuation_key {
    char ch;
    WORD vk;
    bool shift;
};

constexpr punctuation_key punctuation_keys[] = {
    {'`', VK_OEM_3, false},     {'~', VK_OEM_3, true},      {'-', VK_OEM_MINUS, false}, {'_', VK_OEM_MINUS, true},
    {'=', VK_OEM_PLUS, false},  {'+', VK_OEM_PLUS, true},   {'[', VK_OEM_4, false},     {'{', VK_OEM_4, true},
    {']', VK_OEM_6, false},     {'}', VK_OEM_6, true},      {'\\', VK_OEM_5, false},    {'|', VK_OEM_5, true},
    {';', VK_OEM_1, false},     {':', VK_OEM_1, true},      {'\'', VK_OEM_7, false},    {'"', VK_OEM_7, true},
    {',', VK_OEM_COMMA, false}, {'<', VK_OEM_COMMA, true},  {'.', VK_OEM_PERIOD, false}, {'>', VK_OEM_PERIOD, true},
    {'/', VK_OEM_2, false},     {'?', VK_OEM_2, true},      {'!', '1', true},           {'@', '2', true},
    {'#', '3', true},           {'$', '4', true},           {'%', '5', true},           {'^', '6', true},
    {'&', '7', true},           {'*', '8', true},           {'(', '9', true},           {')', '0', true},
};

// A key that is one byte below 0x80.
key ascii_key(unsigned char b)
{
    const auto ch = static_cast<WCHAR>(b);
    switch (b) {
    case 0x03:
        return {VK_CANCEL, ch, LEFT_CTRL_PRESSED};
    case 0x08:
    case 0x7F:
        return {VK_BACK, 0x08, 0};
    case 0x09:
        return {VK_TAB, ch, 0};
    case 0x0A:  // what a pipe or file sends for Enter
    case 0x0D:
        return {VK_RETURN, L'\r', 0};
    case esc:
        return {VK_ESCAPE, ch, 0};
    case 0x00:
        return {VK_SPACE, 0, LEFT_CTRL_PRESSED};
    case 0x1C:
        return {VK_OEM_5, ch, LEFT_CTRL_PRESSED};
    case 0x1D:
        return {VK_OEM_6, ch, LEFT_CTRL_PRESSED};
    case 0x1E:
        return {'6', ch, LEFT_CTRL_PRESSED | SHIFT_PRESSED};
    case 0x1F:
        return {VK_OEM_MINUS, ch, LEFT_CTRL_PRESSED | SHIFT_PRESSED};
    case ' ':
        return {VK_SPACE, ch, 0};
    default:
        break;
    }
    if (b < 0x20)
        return {static_cast<WORD>('A' + b - 1), ch, LEFT_CTRL_PRESSED};
    if (b >= 'a' && b <= 'z')
        return {static_cast<WORD>('A' + (b - 'a')), ch, 0};
    if (b >= 'A' && b <= 'Z')
        return {b, ch, SHIFT_PRESSED};
    if (b >= '0' && b <= '9')
        return {b, ch, 0};
    for (const punctuation_key& p : punctuation_keys) {
        if (p.ch == static_cast<char>(b))
            return {p.vk, ch, p.shift ? SHIFT_PRESSED : 0u};
    }
    return {0, ch, 0};
}

// One UTF-8 character; its key has no virtual-key code, only the character.
// A bad lead (a stray continuation byte, or one UTF-8 never uses) is
// dropped alone; a sequence cut short is dropped up to the byte that broke
// it, which starts the next key; one that decodes to no character, whole.
step utf8_char(const unsigned char* p, std::size_t n, bool at_end)
{
    const unicode::utf8_sequence decoded = unicode::decode_utf8(p, n);
    switch (decoded.status) {
    case unicode::utf8_status::valid:
        return with_key(decoded.length, {0, static_cast<WCHAR>(decoded.code), 0});
    case unicode::utf8_status::truncated:
        return at_end ? no_key(n) : need_more();
    case unicode::utf8_status::invalid:
        break;
    }
    return no_key(decoded.length);
}

struct parameters {
    unsigned value[4] = {};
    std::size_t count = 0;
};

// Numeric parameters separated by ';' (a missing one is 0). Anything else
// (private markers, sub-parameters, intermediates) is no key of ours.
bool parse_parameters(const unsigned char* p, std::size_t n, parameters& params)
{
    params = {};
    if (n == 0)
        return true;
    params.count = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == ';') {
            if (params.count == std::size(params.value))
                return false;
            ++params.count;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        unsigned& v = params.value[params.count - 1];
        v = std::min(v * 10 + (c - '0'), 100000u);
    }
    return true;
}

// xterm's modifier parameter: 1 plus bits for Shift (1), Alt (2), Ctrl (4)
// and Meta (8, taken as Alt).
DWORD modifiers_of(unsigned param)
{
    if (param < 2)
        return 0;
    const unsigned bits = (param - 1) & 0xF;
    DWORD state = 0;
    if (bits & 1)
        state |= SHIFT_PRESSED;
    if (bits & (2 | 8))
        state |= LEFT_ALT_PRESSED;
    if (bits & 4)
        state |= LEFT_CTRL_PRESSED;
    return state;
}

// The key numbers of `ESC [ n ~` (7 and 8 are rxvt's Home and End).
WORD numbered_key(unsigned n)
{
    switch (n) {
    case 1:
    case 7:
        return VK_HOME;
    case 2:
        return VK_INSERT;
    case 3:
        return VK_DELETE;
    case 4:
    case 8:
        return VK_END;
    case 5:
        return VK_PRIOR;
    case 6:
        return VK_NEXT;
    default:
        break;
    }
    if (n >= 11 && n <= 15)
        return static_cast<WORD>(VK_F1 + (n - 11));
    if (n >= 17 && n <= 21)
        return static_cast<WORD>(VK_F1 + 5 + (n - 17));
    if (n == 23 || n == 24)
        return static_cast<WORD>(VK_F1 + 10 + (n - 23));
    return 0;
}

// Keys named by the final byte of `ESC [ ... X` or `ESC O ... X`.
key lettered_key(unsigned char final, bool ss3)
{
    switch (final) {
    case 'A':
        return {VK_UP};
    case 'B':
        return {VK_DOWN};
    case 'C':
        return {VK_RIGHT};
    case 'D':
        return {VK_LEFT};
    case 'H':
        return {VK_HOME};
    case 'F':
        return {VK_END};
    case 'E':  // the keypad's middle key without Num Lock (xterm)
    case 'G':  // the same on the Linux console
        return {VK_CLEAR};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return {static_cast<WORD>(VK_F1 + (final - 'P'))};
    case 'a':  // rxvt: Shift+arrow as ESC [ a, Ctrl+arrow as ESC O a
    case 'b':
    case 'c':
    case 'd': {
        constexpr WORD arrows[] = {VK_UP, VK_DOWN, VK_RIGHT, VK_LEFT};
        return {arrows[final - 'a'], 0, ss3 ? LEFT_CTRL_PRESSED : SHIFT_PRESSED};
    }
    default:
        break;
    }
    if (!ss3)
        return final == 'Z' ? key{VK_TAB, L'\t', SHIFT_PRESSED} : key{};
    // The keypad in application mode.
    if (final == 'M')
        return {VK_RETURN, L'\r'};
    if (final >= 'p' && final <= 'y')
        return {static_cast<WORD>(VK_NUMPAD0 + (final - 'p')), static_cast<WCHAR>('0' + (final - 'p'))};
    if (final >= 'j' && final <= 'o') {
        constexpr WORD operators[] = {VK_MULTIPLY, VK_ADD, VK_SEPARATOR, VK_SUBTRACT, VK_DECIMAL, VK_DIVIDE};
        return {operators[final - 'j'], static_cast<WCHAR>(final - 'j' + '*')};
    }
    return {};
}

// The key of a complete sequence, or vk 0 when it names none we know.
key sequence_key(const unsigned char* params, std::size_t n, unsigned char final, bool ss3)
{
    parameters ps;
    if (!parse_parameters(params, n, ps))
        return {};
    if (!ss3 && (final == '~' || final == '^' || final == '$' || final == '@')) {
        if (ps.count == 0)
            return {};
        const WORD vk = numbered_key(ps.value[0]);
        if (vk == 0)
            return {};
        DWORD state = ps.count > 1 ? modifiers_of(ps.value[1]) : 0;
        // rxvt marks modifiers by the final byte instead.
        if (final == '^' || final == '@')
            state |= LEFT_CTRL_PRESSED;
        if (final == '$' || final == '@')
            state |= SHIFT_PRESSED;
        return {vk, 0, state};
    }
    key k = lettered_key(final, ss3);
    if (k.vk == 0)
        return {};
    // Modifiers come second (ESC [ 1 ; 5 A) or, in older forms, alone (ESC O 5 A).
    k.state |= modifiers_of(ps.count >= 2 ? ps.value[1] : ps.count == 1 ? ps.value[0] : 1);
    return k;
}

// `ESC [ [ A` to `ESC [ [ E`: F1 to F5 on the Linux console.
step linux_console_function_key(const unsigned char* p, std::size_t n, bool at_end)
{
    if (n == 3)
        return at_end ? no_key(3) : need_more();
    const unsigned char c = p[3];
    if (c >= 'A' && c <= 'E')
        return with_key(4, {static_cast<WORD>(VK_F1 + (c - 'A'))});
    return c >= 0x40 && c <= 0x7E ? no_key(4) : no_key(3);
}

// `ESC [` or `ESC O`, then parameter and intermediate bytes, then a final byte.
step control_sequence(const unsigned char* p, std::size_t n, bool at_end, bool ss3)
{
    if (n == 2)
        return at_end ? with_alt(with_key(2, ascii_key(p[1]))) : need_more();
    if (!ss3 && p[2] == '[')
        return linux_console_function_key(p, n, at_end);
    for (std::size_t i = 2; i < n; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x40 && c <= 0x7E) {
            const key k = sequence_key(p + 2, i - 2, c, ss3);
            return k.vk != 0 ? with_key(i + 1, k) : no_key(i + 1);
        }
        if (c < 0x20 || c > 0x3F)
            return no_key(i);  // cannot be inside a sequence: it starts the next key
        if (i - 2 >= max_sequence) {
            step s = no_key(i + 1);
            s.overlong = true;
            return s;
        }
    }
    return at_end ? no_key(n) : need_more();
}

step decode_escape(const unsigned char* p, std::size_t n, bool at_end)
{
    if (n == 1)
        return at_end ? with_key(1, ascii_key(esc)) : need_more();
    const unsigned char c = p[1];
    if (c == '[' || c == 'O')
        return control_sequence(p, n, at_end, c == 'O');
    step s;
    if (c == esc) {
        // ESC ESC is Alt+Escape, and Alt before a sequence key (rxvt's
        // Alt+Up is ESC ESC [ A); before anything else the first ESC was a
        // plain Escape.
        if (n == 2)
            return at_end ? with_alt(with_key(2, ascii_key(esc))) : need_more();
        if (p[2] != '[' && p[2] != 'O')
            return with_key(1, ascii_key(esc));
        s = control_sequence(p + 1, n - 1, at_end, p[2] == 'O');
    } else if (c < 0x80) {
        s = with_key(1, ascii_key(c));
    } else {
        s = utf8_char(p + 1, n - 1, at_end);
    }
    if (s.consumed == 0)
        return s;
    ++s.consumed;
    return with_alt(s);
}

step decode_one(const unsigned char* p, std::size_t n, bool at_end)
{
    if (p[0] == esc)
        return decode_escape(p, n, at_end);
    if (p[0] < 0x80)
        return with_key(1, ascii_key(p[0]));
    return utf8_char(p, n, at_end);
}

void append_key(std::vector<INPUT_RECORD>& out, const key& k)
{
    for (BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        KEY_EVENT_RECORD& e = record.Event.KeyEvent;
        e.bKeyDown = down;
        e.wRepeatCount = 1;
        e.wVirtualKeyCode = k.vk;
        e.uChar.UnicodeChar = k.ch;
        e.dwControlKeyState = k.state;
        out.push_back(record);
    }
}

}  // namespace

namespace winapi_linux::console {

void key_decoder::feed(const unsigned char* bytes, std::size_t count, std::vector<INPUT_RECORD>& out)
{
    m_held.insert(m_held.end(), bytes, bytes + count);
    decode(false, out);
}

void key_decoder::finish(std::vector<INPUT_RECORD>& out)
{
    decode(true, out);
    reset();
}

void key_decoder::reset()
{
    m_held.clear();
    m_skipping = false;
}

void key_decoder::decode(bool at_end, std::vector<INPUT_RECORD>& out)
{
    std::size_t pos = 0;
    while (pos < m_held.size()) {
        if (m_skipping) {
            const unsigned char c = m_held[pos];
            if (c >= 0x20 && c <= 0x3F) {
                ++pos;
                continue;
            }
            m_skipping = false;
            if (c >= 0x40 && c <= 0x7E)
                ++pos;
            continue;
        }
        const step s = decode_one(m_held.data() + pos, m_held.size() - pos, at_end);
        if (s.consumed == 0)
            break;
        if (s.has_key)
            append_key(out, s.k);
        m_skipping = s.overlong;
        pos += s.consumed;
    }
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace winapi_linux::console
