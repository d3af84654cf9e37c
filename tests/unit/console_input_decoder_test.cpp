#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "winapi_linux/console/key_decoder.h"

using winapi_linux::console::key_decoder;

namespace {

constexpr DWORD shift = SHIFT_PRESSED;
constexpr DWORD ctrl = LEFT_CTRL_PRESSED;
constexpr DWORD alt = LEFT_ALT_PRESSED;

struct key {
    WORD vk;
    WCHAR ch;
    DWORD state;
    bool operator==(const key& o) const { return vk == o.vk && ch == o.ch && state == o.state; }
};

std::ostream& operator<<(std::ostream& out, const key& k)
{
    return out << "{vk " << k.vk << ", ch " << static_cast<unsigned long>(k.ch) << ", state " << k.state << "}";
}

std::string escaped(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// The keys of `records`, checking that each is a well-formed key-down record
// followed by the identical key-up record.
std::vector<key> keys_of(const std::vector<INPUT_RECORD>& records)
{
    std::vector<key> keys;
    EXPECT_EQ(records.size() % 2, 0u);
    for (std::size_t i = 0; i + 1 < records.size(); i += 2) {
        const INPUT_RECORD& down = records[i];
        const INPUT_RECORD& up = records[i + 1];
        EXPECT_EQ(down.EventType, KEY_EVENT);
        EXPECT_EQ(up.EventType, KEY_EVENT);
        EXPECT_TRUE(down.Event.KeyEvent.bKeyDown);
        EXPECT_FALSE(up.Event.KeyEvent.bKeyDown);
        EXPECT_EQ(down.Event.KeyEvent.wRepeatCount, 1);
        EXPECT_EQ(up.Event.KeyEvent.wRepeatCount, 1);
        const KEY_EVENT_RECORD& d = down.Event.KeyEvent;
        const KEY_EVENT_RECORD& u = up.Event.KeyEvent;
        EXPECT_EQ(d.wVirtualKeyCode, u.wVirtualKeyCode);
        EXPECT_EQ(d.uChar.UnicodeChar, u.uChar.UnicodeChar);
        EXPECT_EQ(d.dwControlKeyState, u.dwControlKeyState);
        keys.push_back({d.wVirtualKeyCode, d.uChar.UnicodeChar, d.dwControlKeyState});
    }
    return keys;
}

// Feeds `bytes` in the given chunk sizes (the rest in one go), then finishes.
std::vector<key> decode(const std::string& bytes, const std::vector<std::size_t>& chunks = {})
{
    key_decoder decoder;
    std::vector<INPUT_RECORD> records;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 0;
    for (std::size_t chunk : chunks) {
        chunk = std::min(chunk, bytes.size() - pos);
        decoder.feed(data + pos, chunk, records);
        pos += chunk;
    }
    decoder.feed(data + pos, bytes.size() - pos, records);
    decoder.finish(records);
    EXPECT_FALSE(decoder.pending());
    return keys_of(records);
}

bool is_quit_key(WORD vk) { return vk == VK_ESCAPE || vk == VK_CANCEL || vk == VK_CLEAR || vk == VK_DELETE; }

WORD f(int n) { return static_cast<WORD>(VK_F1 + n - 1); }

struct decode_case {
    std::string bytes;
    std::vector<key> keys;
};

const std::vector<decode_case>& key_forms()
{
    static const std::vector<decode_case> cases = {
        // printable and control bytes
        {"a", {{'A', L'a', 0}}},
        {"Z", {{'Z', L'Z', shift}}},
        {"7", {{'7', L'7', 0}}},
        {" ", {{VK_SPACE, L' ', 0}}},
        {".", {{VK_OEM_PERIOD, L'.', 0}}},
        {"!", {{'1', L'!', shift}}},
        {"?", {{VK_OEM_2, L'?', shift}}},
        {"\r", {{VK_RETURN, L'\r', 0}}},
        {"\n", {{VK_RETURN, L'\r', 0}}},
        {"\t", {{VK_TAB, L'\t', 0}}},
        {"\x7f", {{VK_BACK, 8, 0}}},
        {"\x08", {{VK_BACK, 8, 0}}},
        {"\x03", {{VK_CANCEL, 3, ctrl}}},
        {"\x01", {{'A', 1, ctrl}}},
        {"\x0c", {{'L', 12, ctrl}}},
        {std::string(1, '\0'), {{VK_SPACE, 0, ctrl}}},
        // Escape and Delete
        {"\x1b", {{VK_ESCAPE, 0x1b, 0}}},
        {"\x1b[3~", {{VK_DELETE, 0, 0}}},
        {"\x1b[3;5~", {{VK_DELETE, 0, ctrl}}},
        {"\x1b[3;2~", {{VK_DELETE, 0, shift}}},
        {"\x1b[3^", {{VK_DELETE, 0, ctrl}}},
        // Clear, the keypad's middle key
        {"\x1b[E", {{VK_CLEAR, 0, 0}}},
        {"\x1bOE", {{VK_CLEAR, 0, 0}}},
        {"\x1b[G", {{VK_CLEAR, 0, 0}}},
        {"\x1b[1;5E", {{VK_CLEAR, 0, ctrl}}},
        // arrows
        {"\x1b[A", {{VK_UP, 0, 0}}},
        {"\x1b[B", {{VK_DOWN, 0, 0}}},
        {"\x1b[C", {{VK_RIGHT, 0, 0}}},
        {"\x1b[D", {{VK_LEFT, 0, 0}}},
        {"\x1bOA", {{VK_UP, 0, 0}}},
        {"\x1bOD", {{VK_LEFT, 0, 0}}},
        {"\x1b[1;2A", {{VK_UP, 0, shift}}},
        {"\x1b[1;5D", {{VK_LEFT, 0, ctrl}}},
        {"\x1b[1;3C", {{VK_RIGHT, 0, alt}}},
        {"\x1b[1;8B", {{VK_DOWN, 0, shift | alt | ctrl}}},
        {"\x1b[a", {{VK_UP, 0, shift}}},
        {"\x1bOd", {{VK_LEFT, 0, ctrl}}},
        // the editing block
        {"\x1b[1~", {{VK_HOME, 0, 0}}},
        {"\x1b[2~", {{VK_INSERT, 0, 0}}},
        {"\x1b[4~", {{VK_END, 0, 0}}},
        {"\x1b[5~", {{VK_PRIOR, 0, 0}}},
        {"\x1b[6~", {{VK_NEXT, 0, 0}}},
        {"\x1b[7~", {{VK_HOME, 0, 0}}},
        {"\x1b[8~", {{VK_END, 0, 0}}},
        {"\x1b[H", {{VK_HOME, 0, 0}}},
        {"\x1b[F", {{VK_END, 0, 0}}},
        {"\x1bOH", {{VK_HOME, 0, 0}}},
        {"\x1bOF", {{VK_END, 0, 0}}},
        {"\x1b[5;5~", {{VK_PRIOR, 0, ctrl}}},
        // function keys
        {"\x1bOP", {{f(1), 0, 0}}},
        {"\x1bOS", {{f(4), 0, 0}}},
        {"\x1b[11~", {{f(1), 0, 0}}},
        {"\x1b[15~", {{f(5), 0, 0}}},
        {"\x1b[17~", {{f(6), 0, 0}}},
        {"\x1b[24~", {{f(12), 0, 0}}},
        {"\x1b[1;2P", {{f(1), 0, shift}}},
        {"\x1bO5Q", {{f(2), 0, ctrl}}},
        {"\x1b[[A", {{f(1), 0, 0}}},
        {"\x1b[[E", {{f(5), 0, 0}}},
        {"\x1b[Z", {{VK_TAB, L'\t', shift}}},
        // the keypad in application mode
        {"\x1bOM", {{VK_RETURN, L'\r', 0}}},
        {"\x1bOp", {{VK_NUMPAD0, L'0', 0}}},
        {"\x1bOy", {{VK_NUMPAD0 + 9, L'9', 0}}},
        {"\x1bOn", {{VK_DECIMAL, L'.', 0}}},
        {"\x1bOj", {{VK_MULTIPLY, L'*', 0}}},
        // Alt as a leading ESC
        {"\x1b" "a", {{'A', L'a', alt}}},
        {"\x1b" "A", {{'A', L'A', alt | shift}}},
        {"\x1b\x7f", {{VK_BACK, 8, alt}}},
        {"\x1b\x03", {{VK_CANCEL, 3, alt | ctrl}}},
        {"\x1b[", {{VK_OEM_4, L'[', alt}}},
        {"\x1bO", {{'O', L'O', alt | shift}}},
        {"\x1b\x1b", {{VK_ESCAPE, 0x1b, alt}}},
        {"\x1b\x1b[A", {{VK_UP, 0, alt}}},
        {"\x1b\x1bOP", {{f(1), 0, alt}}},
        {"\x1b\x1b\x1b", {{VK_ESCAPE, 0x1b, 0}, {VK_ESCAPE, 0x1b, alt}}},
        {"\x1b\x1b" "x", {{VK_ESCAPE, 0x1b, 0}, {'X', L'x', alt}}},
        {"\x1b\xc3\xa9", {{0, 0xE9, alt}}},
        // UTF-8
        {"\xc3\xa9", {{0, 0xE9, 0}}},
        {"\xe2\x82\xac", {{0, 0x20AC, 0}}},
        {"\xf0\x9f\x98\x80", {{0, 0x1F600, 0}}},
        // several keys in one read
        {"ab\x1b[3~c", {{'A', L'a', 0}, {'B', L'b', 0}, {VK_DELETE, 0, 0}, {'C', L'c', 0}}},
        {"\x1b[A\x1b[B\x1b", {{VK_UP, 0, 0}, {VK_DOWN, 0, 0}, {VK_ESCAPE, 0x1b, 0}}},
    };
    return cases;
}

// Unknown or broken input: consumed, no key of its own, and what follows
// decodes normally.
const std::vector<decode_case>& malformed_forms()
{
    static const std::vector<decode_case> cases = {
        {"\x1b[3", {}},
        {"\x1b[3;5", {}},
        {"\x1b[99~x", {{'X', L'x', 0}}},
        {"\x1b[~x", {{'X', L'x', 0}}},
        {"\x1b[3Xx", {{'X', L'x', 0}}},
        {"\x1b[<0;10;20Mx", {{'X', L'x', 0}}},
        {"\x1b[?1;2cx", {{'X', L'x', 0}}},
        {"\x1b[1:5Ax", {{'X', L'x', 0}}},
        {"\x1b[1 Ax", {{'X', L'x', 0}}},
        {"\x1b[1;2;3;4;5Ax", {{'X', L'x', 0}}},
        {"\x1b[99999999999999999999~x", {{'X', L'x', 0}}},
        {"\x1b[200~hi\x1b[201~", {{'H', L'h', 0}, {'I', L'i', 0}}},
        {"\x1b[3\x01", {{'A', 1, ctrl}}},
        {"\x1b[3\x1b[3~", {{VK_DELETE, 0, 0}}},
        {"\x1bO\x01", {{'A', 1, ctrl}}},
        {"\x1b[[", {}},
        {"\x1b[[Zx", {{'X', L'x', 0}}},
        {"\x1b\xff" "x", {{'X', L'x', 0}}},
        {"\x1b[" + std::string(1000, '1') + "~x", {{'X', L'x', 0}}},
        {"\x1b[" + std::string(1000, ';') + "\x1b[3~", {{VK_DELETE, 0, 0}}},
        {"\x1b[" + std::string(40, '1'), {}},
        {"\x80x", {{'X', L'x', 0}}},
        {"\xffx", {{'X', L'x', 0}}},
        {"\xc3", {}},
        {"\xc3x", {{'X', L'x', 0}}},
        {"\xe2\x82x", {{'X', L'x', 0}}},
        {"\xc0\xae", {}},
        {"\xe0\x80\xae", {}},
        {"\xed\xa0\x80", {}},
        {"\xf4\x90\x80\x80", {}},
    };
    return cases;
}

}  // namespace

TEST(KeyDecoder, DecodesEveryKeyForm)
{
    for (const auto& c : key_forms())
        EXPECT_EQ(decode(c.bytes), c.keys) << escaped(c.bytes);
}

TEST(KeyDecoder, ConsumesMalformedInputWithoutKeysOfItsOwn)
{
    for (const auto& c : malformed_forms())
        EXPECT_EQ(decode(c.bytes), c.keys) << escaped(c.bytes);
}

// A read may end anywhere; the keys must not depend on where.
TEST(KeyDecoder, SplitReadsGiveTheSameKeys)
{
    for (const auto* table : {&key_forms(), &malformed_forms()}) {
        for (const auto& c : *table) {
            for (std::size_t at = 1; at < c.bytes.size() && at < 12; ++at)
                EXPECT_EQ(decode(c.bytes, {at}), c.keys) << escaped(c.bytes) << " split at " << at;
            EXPECT_EQ(decode(c.bytes, std::vector<std::size_t>(c.bytes.size(), 1)), c.keys)
                << escaped(c.bytes) << " byte by byte";
        }
    }
}

// The ESC that starts a sequence must never come out as Escape while the
// rest is still on its way, nor may any other partial key come out early.
TEST(KeyDecoder, HoldsAnUnfinishedKeyUntilFinished)
{
    struct {
        std::string bytes;
        WORD vk_when_finished;
    } cases[] = {{"\x1b", VK_ESCAPE}, {"\x1b[", VK_OEM_4}, {"\x1b\x1b", VK_ESCAPE}, {"\xe2\x82", 0}, {"\x1b[3", 0}};
    for (const auto& c : cases) {
        key_decoder decoder;
        std::vector<INPUT_RECORD> records;
        decoder.feed(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), records);
        EXPECT_TRUE(records.empty()) << escaped(c.bytes);
        EXPECT_TRUE(decoder.pending()) << escaped(c.bytes);
        decoder.finish(records);
        EXPECT_FALSE(decoder.pending());
        const auto keys = keys_of(records);
        if (c.vk_when_finished == 0) {
            EXPECT_TRUE(keys.empty()) << escaped(c.bytes);
        } else {
            ASSERT_EQ(keys.size(), 1u) << escaped(c.bytes);
            EXPECT_EQ(keys[0].vk, c.vk_when_finished) << escaped(c.bytes);
        }
    }
}

// Skipping the tail of an over-long sequence is pending too: a key typed
// after it (a final byte such as 'x') must not be eaten by the skip once the
// caller has decided the held input.
TEST(KeyDecoder, SkippingAnOverlongSequenceEndsWhenFinished)
{
    key_decoder decoder;
    std::vector<INPUT_RECORD> records;
    const std::string garbage = "\x1b[" + std::string(100, '1');
    decoder.feed(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size(), records);
    EXPECT_TRUE(decoder.pending());
    decoder.finish(records);
    const unsigned char x = 'x';
    decoder.feed(&x, 1, records);
    EXPECT_EQ(keys_of(records), (std::vector<key>{{'X', L'x', 0}}));
}

// Only Ctrl+C and ESC may quit among single bytes; in particular '.' (0x2E,
// the value of VK_DELETE) and Ctrl+L (0x0C, the value of VK_CLEAR) must not.
TEST(KeyDecoder, NoOtherSingleByteIsAQuitKey)
{
    for (int b = 0; b < 0x80; ++b) {
        if (b == 0x03 || b == 0x1b)
            continue;
        const auto keys = decode(std::string(1, static_cast<char>(b)));
        ASSERT_EQ(keys.size(), 1u) << b;
        EXPECT_FALSE(is_quit_key(keys[0].vk)) << b;
    }
}

TEST(KeyDecoder, ResetForgetsHeldBytes)
{
    key_decoder decoder;
    std::vector<INPUT_RECORD> records;
    const std::string start = "\x1b[3";
    decoder.feed(reinterpret_cast<const unsigned char*>(start.data()), start.size(), records);
    decoder.reset();
    EXPECT_FALSE(decoder.pending());
    const std::string rest = "~";
    decoder.feed(reinterpret_cast<const unsigned char*>(rest.data()), rest.size(), records);
    decoder.finish(records);
    EXPECT_EQ(keys_of(records), (std::vector<key>{{VK_OEM_3, L'~', shift}}));
}

// Random bytes, weighted towards sequence bytes, in random chunks with
// random finishes: every record pair stays well-formed and nothing is held
// after a finish.
TEST(KeyDecoder, SurvivesRandomInput)
{
    const unsigned char alphabet[] = {0x1b, '[', 'O', '[', '1', '3', ';', '5', '~', 'A', 'E', 'P', 'a', 'x', 0x03,
                                      0x7f, 0xc3, 0xa9, 0xe2, 0x82, 0xf0, 0x9f, 0x80, 0xff, '<', '?', ':', ' '};
    std::mt19937 rng(20240611);
    key_decoder decoder;
    std::vector<INPUT_RECORD> records;
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> chunk(rng() % 24);
        for (auto& b : chunk)
            b = rng() % 4 == 0 ? static_cast<unsigned char>(rng()) : alphabet[rng() % sizeof alphabet];
        decoder.feed(chunk.data(), chunk.size(), records);
        if (rng() % 5 == 0) {
            decoder.finish(records);
            EXPECT_FALSE(decoder.pending());
        }
    }
    decoder.finish(records);
    keys_of(records);
}
