// Terminal bytes through the key decoder, in reads of any size, with or
// without pauses between them. Every record is a key the console may
// report, down then up; the held bytes stay few; where the reads split the
// bytes does not change the keys; nothing past a read is touched (each
// read is a heap block of its own size, which AddressSanitizer guards).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "winapi_linux/console/key_decoder.h"

using winapi_linux::console::key_decoder;

namespace {

// A control sequence is capped at 32 parameter bytes; the longest
// unfinished key held is ESC ESC [ and those 32.
constexpr std::size_t k_most_held = 3 + 32;

bool is_reported_key(WORD vk)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return true;
    if (vk >= VK_F1 && vk <= VK_F12)
        return true;
    if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE)  // the keypad's digits and operators
        return true;
    if (vk >= VK_PRIOR && vk <= VK_DOWN)  // Page Up/Down, End, Home, arrows
        return true;
    if (vk >= VK_OEM_1 && vk <= VK_OEM_3)
        return true;
    if (vk >= VK_OEM_4 && vk <= VK_OEM_7)
        return true;
    switch (vk) {
    case VK_CANCEL:
    case VK_BACK:
    case VK_TAB:
    case VK_CLEAR:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
    case VK_INSERT:
    case VK_DELETE:
        return true;
    default:
        return false;
    }
}

bool is_scalar_value(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void check_records(const std::vector<INPUT_RECORD>& records)
{
    FUZZ_CHECK(records.size() % 2 == 0, "every key gives a down and an up record");
    for (std::size_t i = 0; i < records.size(); i += 2) {
        const INPUT_RECORD& down = records[i];
        const INPUT_RECORD& up = records[i + 1];
        FUZZ_CHECK(down.EventType == KEY_EVENT && up.EventType == KEY_EVENT, "only key records");
        const KEY_EVENT_RECORD& d = down.Event.KeyEvent;
        const KEY_EVENT_RECORD& u = up.Event.KeyEvent;
        FUZZ_CHECK(d.bKeyDown && !u.bKeyDown, "a key goes down, then up");
        FUZZ_CHECK(d.wRepeatCount == 1 && u.wRepeatCount == 1, "one key per record");
        FUZZ_CHECK(d.wVirtualKeyCode == u.wVirtualKeyCode && d.uChar.UnicodeChar == u.uChar.UnicodeChar &&
                       d.dwControlKeyState == u.dwControlKeyState,
                   "the up record is the down record's key");
        FUZZ_CHECK((d.dwControlKeyState & ~(SHIFT_PRESSED | LEFT_ALT_PRESSED | LEFT_CTRL_PRESSED)) == 0,
                   "Shift, Alt and Ctrl are the only modifiers");
        const auto ch = static_cast<std::uint32_t>(d.uChar.UnicodeChar);
        if (d.wVirtualKeyCode == 0) {
            FUZZ_CHECK(ch >= 0x80 && is_scalar_value(ch), "a key without a code is a character beyond ASCII");
        } else {
            FUZZ_CHECK(is_reported_key(d.wVirtualKeyCode), "a virtual-key code the console reports");
            FUZZ_CHECK(ch < 0x80, "a named key's character is ASCII or none");
        }
    }
}

// Feeds `bytes` in reads whose sizes come from `seed`; with `pauses`, a
// pause (finish) follows each read whose bit is set.
std::vector<INPUT_RECORD> decode(const std::vector<unsigned char>& bytes, std::uint32_t seed, std::uint32_t pauses)
{
    key_decoder decoder;
    std::vector<INPUT_RECORD> records;
    std::size_t at = 0;
    for (unsigned int read = 0; at < bytes.size(); ++read) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t size = std::min<std::size_t>(1 + (seed >> 16) % 8, bytes.size() - at);
        std::vector<unsigned char> block(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
        decoder.feed(block.data(), block.size(), records);
        at += size;
        FUZZ_CHECK(decoder.held_bytes() <= k_most_held, "held bytes stay within the longest key");
        FUZZ_CHECK(decoder.held_bytes() == 0 || decoder.pending(), "held bytes are pending");
        if (pauses >> (read % 32) & 1u) {
            decoder.finish(records);
            FUZZ_CHECK(!decoder.pending() && decoder.held_bytes() == 0, "a pause decides everything held");
        }
    }
    decoder.finish(records);
    FUZZ_CHECK(!decoder.pending() && decoder.held_bytes() == 0, "the end decides everything held");
    return records;
}

bool same_records(const std::vector<INPUT_RECORD>& a, const std::vector<INPUT_RECORD>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const KEY_EVENT_RECORD& x = a[i].Event.KeyEvent;
        const KEY_EVENT_RECORD& y = b[i].Event.KeyEvent;
        if (x.bKeyDown != y.bKeyDown || x.wVirtualKeyCode != y.wVirtualKeyCode ||
            x.uChar.UnicodeChar != y.uChar.UnicodeChar || x.dwControlKeyState != y.dwControlKeyState)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reads' sizes and the pauses come from the input's last bytes, so
    // the terminal bytes at its front stay as a dictionary word left them.
    FuzzedDataProvider input(data, size);
    const auto seed = input.ConsumeIntegral<std::uint32_t>();
    const auto pauses = input.ConsumeIntegral<std::uint32_t>();
    const std::vector<unsigned char> bytes = input.ConsumeRemainingBytes<unsigned char>();

    key_decoder whole;
    std::vector<INPUT_RECORD> at_once;
    whole.feed(bytes.data(), bytes.size(), at_once);
    FUZZ_CHECK(whole.held_bytes() <= k_most_held, "held bytes stay within the longest key");
    whole.finish(at_once);
    check_records(at_once);

    const std::vector<INPUT_RECORD> in_reads = decode(bytes, seed, 0);
    FUZZ_CHECK(same_records(at_once, in_reads), "reads of any size give the keys one read gives");

    check_records(decode(bytes, seed, pauses));
    return 0;
}
