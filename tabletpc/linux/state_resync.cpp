#include "tabletpc/linux/state_resync.h"

#include <libevdev/libevdev.h>

#include <algorithm>

#include "tabletpc/linux/event_time.h"

namespace tabletpc {

std::vector<input_event> resync_events(const frame_decoder& decoder, const libevdev* now, const tablet_device& device,
                                       const input_event& dropped)
{
    std::vector<input_event> events;
    auto add = [&](unsigned int type, unsigned int code, int value) {
        input_event event = dropped;
        event.type = static_cast<std::uint16_t>(type);
        event.code = static_cast<std::uint16_t>(code);
        event.value = value;
        events.push_back(event);
    };
    for (unsigned int key : device.keys) {
        const bool down = libevdev_get_event_value(now, EV_KEY, key) != 0;
        if (down != decoder.key_value(key))
            add(EV_KEY, key, down ? 1 : 0);
    }
    for (const device_axis& axis : device.axes) {
        if (axis.code >= ABS_MT_SLOT)
            continue;
        const int value = libevdev_get_event_value(now, EV_ABS, axis.code);
        if (value != decoder.abs_value(axis.code))
            add(EV_ABS, axis.code, value);
    }
    // A device without slots has -1 of them.
    const int slots = std::min(libevdev_get_num_slots(now), decoder.slot_count());
    int slot = decoder.current_slot();
    for (int s = 0; s < slots; ++s) {
        for (const device_axis& axis : device.axes) {
            if (axis.code <= ABS_MT_SLOT)
                continue;
            const int value = libevdev_get_slot_value(now, static_cast<unsigned int>(s), axis.code);
            if (value == decoder.slot_axis_value(s, axis.code))
                continue;
            if (slot != s)
                add(EV_ABS, ABS_MT_SLOT, s);
            slot = s;
            add(EV_ABS, axis.code, value);
        }
    }
    if (slots > 0 && libevdev_get_current_slot(now) != slot)
        add(EV_ABS, ABS_MT_SLOT, libevdev_get_current_slot(now));
    add(EV_SYN, SYN_REPORT, 0);
    return events;
}

namespace {

// Far longer than the kernel takes to hand a frame on (microseconds), far
// shorter than a wrong clock is off by.
constexpr std::int64_t k_stale_window_us = 1000000;

}  // namespace

void stale_events::begin(std::int64_t before_us)
{
    m_skipping = true;
    m_before_us = before_us;
}

bool stale_events::skip(const input_event& event)
{
    if (!m_skipping)
        return false;
    const std::int64_t time_us = event_microseconds(event);
    m_skipping = time_us < m_before_us && time_us >= m_before_us - k_stale_window_us;
    return m_skipping;
}

}  // namespace tabletpc
