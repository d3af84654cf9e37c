// Turns the bytes a terminal sends for key presses into console key records.
#pragma once

#include <cstddef>
#include <vector>

#include "winapi_linux/console.h"

namespace winapi_linux::console {

// Incremental: a key whose bytes are split across reads is decoded once its
// last byte arrives. Each key gives a key-down record and then a key-up
// record. Bytes that form no known key are consumed and give nothing.
//
// An ESC byte is ambiguous until the next byte shows whether it starts a
// sequence; the decoder holds it, and the caller calls finish() once no more
// bytes came within a short time (or the input ended). Only then does a lone
// ESC become the Escape key.
class key_decoder {
public:
    // Decodes `count` bytes, appending records for every complete key to `out`.
    void feed(const unsigned char* bytes, std::size_t count, std::vector<INPUT_RECORD>& out);

    // No further bytes are coming soon: decides what is held. A lone ESC is
    // Escape, ESC ESC is Alt+Escape, ESC [ and ESC O are Alt+[ and Alt+O;
    // an incomplete longer sequence or UTF-8 character is dropped.
    void finish(std::vector<INPUT_RECORD>& out);

    // Bytes of an incomplete key are held (finish() would decide them).
    bool pending() const { return !m_held.empty() || m_skipping; }
    // How many; a handful for a real key, and capped whatever the input
    // (ESC ESC [ and 32 parameter bytes at most).
    std::size_t held_bytes() const { return m_held.size(); }

    // Forgets held bytes.
    void reset();

private:
    void decode(bool at_end, std::vector<INPUT_RECORD>& out);

    std::vector<unsigned char> m_held;
    // Inside an over-long control sequence whose start was dropped: its
    // remaining parameter bytes and its final byte are dropped too.
    bool m_skipping = false;
};

}  // namespace winapi_linux::console
