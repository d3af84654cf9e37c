// Console key records as tests compare them, on both systems.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "win32/system.h"

struct key_record {
    WORD vk;
    bool down;
    bool operator==(const key_record& o) const { return vk == o.vk && down == o.down; }
};

inline std::ostream& operator<<(std::ostream& out, const key_record& k)
{
    return out << "{vk " << k.vk << (k.down ? " down}" : " up}");
}

inline key_record key_of(const INPUT_RECORD& r)
{
    EXPECT_EQ(r.EventType, KEY_EVENT);
    return {r.Event.KeyEvent.wVirtualKeyCode, r.Event.KeyEvent.bKeyDown != FALSE};
}
