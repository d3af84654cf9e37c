#include "tabletpc/linux/event_filter.h"

#include <libevdev/libevdev.h>

#include <algorithm>
#include <ostream>

#include "tabletpc/linux/display_text.h"

namespace tabletpc {

event_filter::event_filter(const libevdev* evdev, std::string devnode) : m_evdev(evdev), m_devnode(std::move(devnode))
{
    for (int slot = 0; slot < libevdev_get_num_slots(evdev); ++slot)
        m_tracking_ids.push_back(libevdev_get_slot_value(evdev, static_cast<unsigned>(slot), ABS_MT_TRACKING_ID));
    m_slot = std::max(libevdev_get_current_slot(evdev), 0);
}

bool event_filter::accept(const input_event& event, std::ostream& diagnostics)
{
    if (event.type == EV_SYN)
        return true;
    if (libevdev_has_event_code(m_evdev, event.type, event.code) == 0)
        return false;
    if (event.type != EV_ABS || m_tracking_ids.empty())
        return true;
    if (event.code == ABS_MT_SLOT) {
        if (event.value < 0 || static_cast<std::size_t>(event.value) >= m_tracking_ids.size()) {
            if (!m_told_slot_index)
                diagnostics << "inkprobe: " << display_text_utf8(m_devnode) << ": invalid slot index " << event.value
                            << " (the device has " << m_tracking_ids.size() << " slots): its events are ignored"
                            << std::endl;
            m_told_slot_index = true;
            m_slot = -1;
            return false;
        }
        m_slot = event.value;
    } else if (event.code > ABS_MT_SLOT && m_slot < 0) {
        return false;
    } else if (event.code == ABS_MT_TRACKING_ID) {
        int& id = m_tracking_ids[static_cast<std::size_t>(m_slot)];
        if (event.value != -1 && id != -1 && !m_told_tracking_id) {
            diagnostics << "inkprobe: " << display_text_utf8(m_devnode) << ": double tracking ID " << event.value
                        << " in slot " << m_slot << ", whose contact " << id << " had not ended" << std::endl;
            m_told_tracking_id = true;
        }
        id = event.value;
    }
    return true;
}

}  // namespace tabletpc
