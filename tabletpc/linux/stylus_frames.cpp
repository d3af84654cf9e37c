#include "tabletpc/linux/stylus_frames.h"

#include <algorithm>

#include "tabletpc/linux/ink_units.h"

namespace tabletpc {

namespace {

constexpr unsigned int k_first_tool_key = BTN_TOOL_PEN;
constexpr unsigned int k_last_tool_key = BTN_TOOL_LENS;

bool is_tool_key(unsigned int code) { return code >= k_first_tool_key && code <= k_last_tool_key; }

// The axes every slot has a value of its own for.
bool is_slot_code(unsigned int code) { return code >= ABS_MT_TOUCH_MAJOR && code <= ABS_MT_TOOL_Y; }

constexpr int k_inactive = -1;  // ABS_MT_TRACKING_ID of an empty slot

}  // namespace

std::array<unsigned int, 3> barrel_button_codes(TabletDeviceKind kind)
{
    if (kind == TDK_Mouse)
        return {BTN_RIGHT, BTN_MIDDLE, 0};
    return {BTN_STYLUS, BTN_STYLUS2, BTN_STYLUS3};
}

unsigned int tool_key_of(local_stylus_id stylus)
{
    return stylus >= 1 && stylus <= k_last_tool_key - k_first_tool_key + 1 ? k_first_tool_key + stylus - 1 : 0;
}

frame_decoder::frame_decoder(const tablet_device& device, std::vector<supported_property> layout, bool multi_touch)
    : m_kind(device.kind), m_layout(std::move(layout)), m_tip(device.kind == TDK_Mouse ? BTN_LEFT : BTN_TOUCH)
{
    for (const device_axis& axis : device.axes)
        m_abs[axis.code] = axis.info.value;
    if (const device_axis* x = device.axis(ABS_X))
        m_x = x->info;
    if (const device_axis* y = device.axis(ABS_Y))
        m_y = y->info;
    const device_axis* mt_x = device.axis(ABS_MT_POSITION_X);
    const device_axis* mt_y = device.axis(ABS_MT_POSITION_Y);
    m_mt_x = mt_x != nullptr ? mt_x->info : m_x;
    m_mt_y = mt_y != nullptr ? mt_y->info : m_y;
    m_has_mt_pressure = device.axis(ABS_MT_PRESSURE) != nullptr;

    if (m_kind == TDK_Pen) {
        for (unsigned int code = k_first_tool_key; code <= k_last_tool_key; ++code)
            m_has_tool_keys = m_has_tool_keys || device.has_key(code);
    }
    m_buttons = barrel_button_codes(m_kind);
    m_button_count = m_kind == TDK_Mouse ? 2 : 3;

    const device_axis* slots = device.axis(ABS_MT_SLOT);
    if (slots != nullptr)
        m_slot_count = static_cast<int>(std::clamp(static_cast<long long>(slots->info.maximum) + 1, 1LL,
                                                   static_cast<long long>(k_max_slots)));
    m_slots.resize(static_cast<std::size_t>(m_slot_count));
    for (auto& slot : m_slots) {
        slot.fill(0);
        slot[ABS_MT_TRACKING_ID - ABS_MT_TOUCH_MAJOR] = k_inactive;
    }
    m_has_tracking_id = device.axis(ABS_MT_TRACKING_ID) != nullptr;
    m_type_a = multi_touch && m_kind == TDK_Touch && slots == nullptr && mt_x != nullptr && mt_y != nullptr;
    if (m_type_a) {
        m_slot_count = k_max_slots;
        m_slots.resize(static_cast<std::size_t>(m_slot_count));
        for (auto& slot : m_slots) {
            slot.fill(0);
            slot[ABS_MT_TRACKING_ID - ABS_MT_TOUCH_MAJOR] = k_inactive;
        }
    }
    m_contacts = multi_touch && m_kind == TDK_Touch && (slots != nullptr || m_type_a);
    if (m_contacts) {
        m_told_slots.resize(static_cast<std::size_t>(m_slot_count));
        m_told_axes.resize(static_cast<std::size_t>(m_slot_count));
    }
}

void frame_decoder::set_value(unsigned int type, unsigned int code, int value)
{
    if (type == EV_ABS && (code == ABS_MT_SLOT || is_slot_code(code)))
        return;  // per slot: set_slot_value
    input_event event{};
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    if (type == EV_ABS || type == EV_KEY || type == EV_MSC)
        feed(event);
}

void frame_decoder::set_slot_value(int slot, unsigned int code, int value)
{
    if (slot >= 0 && slot < m_slot_count && is_slot_code(code))
        m_slots[static_cast<std::size_t>(slot)][code - ABS_MT_TOUCH_MAJOR] = value;
}

void frame_decoder::set_current_slot(int slot) { m_slot = slot; }

int frame_decoder::slot_axis_value(int slot, unsigned int code) const
{
    return slot >= 0 && slot < m_slot_count && is_slot_code(code) ? slot_value(slot, code) : 0;
}

bool frame_decoder::feed(const input_event& event)
{
    switch (event.type) {
    case EV_SYN:
        // SYN_DROPPED needs nothing here: libevdev follows it with the
        // changes that bring the state up to date, then a SYN_REPORT.
        if (event.code == SYN_MT_REPORT && m_type_a)
            end_type_a_contact();
        return event.code == SYN_REPORT;
    case EV_KEY:
        if (event.code < KEY_CNT) {
            const bool pressed = event.value != 0;  // 2 is autorepeat
            m_keys.set(event.code, pressed);
            if (is_tool_key(event.code)) {
                if (pressed)
                    m_tool_key = event.code;
                else if (m_tool_key == event.code)
                    m_tool_key = 0;
            }
        }
        return false;
    case EV_ABS:
        if (m_type_a && is_slot_code(event.code)) {
            m_pending[event.code - ABS_MT_TOUCH_MAJOR] = event.value;
            m_pending_any = true;
        } else if (event.code == ABS_MT_SLOT) {
            m_slot = event.value;
        } else if (is_slot_code(event.code)) {
            if (m_slot >= 0 && m_slot < m_slot_count)
                m_slots[static_cast<std::size_t>(m_slot)][event.code - ABS_MT_TOUCH_MAJOR] = event.value;
        }
        if (event.code < ABS_CNT)
            m_abs[event.code] = event.value;
        return false;
    case EV_MSC:
        if (event.code == MSC_SERIAL)
            m_serial = event.value;
        return false;
    default:
        return false;
    }
}

frame_decoder::cursor_state frame_decoder::single_cursor_now() const
{
    cursor_state now;
    switch (m_kind) {
    case TDK_Pen:
        if (m_has_tool_keys) {
            unsigned int tool = key(m_tool_key) ? m_tool_key : 0;
            for (unsigned int code = k_first_tool_key; tool == 0 && code <= k_last_tool_key; ++code) {
                if (key(code))
                    tool = code;
            }
            now.in_range = tool != 0;
            now.stylus = tool != 0 ? tool - k_first_tool_key + 1 : 0;
            now.inverted = tool == BTN_TOOL_RUBBER;
        } else {
            now.in_range = true;
        }
        break;
    case TDK_Mouse:
        now.in_range = true;
        break;
    case TDK_Touch:
        now.in_range = key(BTN_TOUCH);
        break;
    }
    now.serial = m_serial;
    if (now.in_range) {
        now.touching = key(m_tip);
        for (int i = 0; i < m_button_count; ++i) {
            if (key(m_buttons[static_cast<std::size_t>(i)]))
                now.buttons |= 1u << i;
        }
    }
    return now;
}

int frame_decoder::slot_value(int slot, unsigned int code) const
{
    return m_slots[static_cast<std::size_t>(slot)][code - ABS_MT_TOUCH_MAJOR];
}

// The single-touch cursor reports the lowest slot in contact, and keeps
// the last one when the contact ends, so its up packet still shows it.
int frame_decoder::primary_slot()
{
    for (int slot = 0; slot < m_slot_count; ++slot) {
        if (slot_value(slot, ABS_MT_TRACKING_ID) != k_inactive) {
            m_primary = slot;
            break;
        }
    }
    return m_primary;
}

// A type-A contact is whatever values came before its SYN_MT_REPORT; one
// without any (a frame that says "no contacts") is none. Its tracking id
// is the device's where it sends them; else a contact is the one in the
// same place of the frame before, and a new place is a new contact.
void frame_decoder::end_type_a_contact()
{
    if (!m_pending_any)
        return;
    m_pending_any = false;
    if (m_frame_contacts >= m_slot_count)
        return;  // beyond the places followed
    auto& place = m_slots[static_cast<std::size_t>(m_frame_contacts)];
    const int before = place[ABS_MT_TRACKING_ID - ABS_MT_TOUCH_MAJOR];
    place = m_pending;
    int& id = place[ABS_MT_TRACKING_ID - ABS_MT_TOUCH_MAJOR];
    if (!m_has_tracking_id)
        id = before != k_inactive ? before : m_contacts_begun++ & 0x7FFFFFFF;
    else if (id < 0)
        id = 0;  // a contact is there, whatever its id says
    ++m_frame_contacts;
}

void frame_decoder::end_frame(LONG tick, notification_batch& out)
{
    if (!m_contacts) {
        const int slot = primary_slot();
        decode_cursor(m_told, single_cursor_now(), slot, tick, out);
        return;
    }
    if (m_type_a) {
        // A contact left without its SYN_MT_REPORT counts as reported.
        end_type_a_contact();
        for (int place = m_frame_contacts; place < m_slot_count; ++place)
            m_slots[static_cast<std::size_t>(place)][ABS_MT_TRACKING_ID - ABS_MT_TOUCH_MAJOR] = k_inactive;
        m_frame_contacts = 0;
        m_pending.fill(0);
    }
    for (int slot = 0; slot < m_slot_count; ++slot) {
        cursor_state now;
        now.contact = slot_value(slot, ABS_MT_TRACKING_ID);
        now.in_range = now.contact != k_inactive;
        now.stylus = k_first_contact_id + static_cast<local_stylus_id>(slot);
        now.touching = now.in_range;
        cursor_state& told = m_told_slots[static_cast<std::size_t>(slot)];
        if (!told.in_range && !now.in_range)
            continue;
        slot_axes& axes = m_told_axes[static_cast<std::size_t>(slot)];
        told.axes = axes.data();
        decode_cursor(told, now, slot, tick, out);
        told.axes = nullptr;
        if (now.in_range)
            axes = m_slots[static_cast<std::size_t>(slot)];
    }
}

// Tablets that tell their tools apart by serial (Wacom's) may switch tools
// of one kind, two pens say, without the tool key going to 0 between them:
// the serial is then the only sign that another tool came. A serial of 0
// is none yet (some tablets send it a frame after the tool key).
bool frame_decoder::is_another_tool(const cursor_state& told, const cursor_state& now) const
{
    if (!now.in_range || now.stylus != told.stylus)
        return true;
    if (m_contacts)
        return now.contact != told.contact;  // the slot's tracking id changed without a lift
    return m_kind == TDK_Pen && m_has_tool_keys && told.serial != 0 && now.serial != 0 && told.serial != now.serial;
}

void frame_decoder::decode_cursor(cursor_state& told, const cursor_state& now, int slot, LONG tick,
                                  notification_batch& out)
{
    // A tool that leaves, or that another tool replaces in one frame, is
    // taken out of range first, lifting its tip and buttons.
    if (told.in_range && is_another_tool(told, now)) {
        cursor_state leaving = told;
        leaving.touching = false;
        leaving.buttons = 0;
        if (!now.in_range)
            leaving.axes = nullptr;  // a lifted contact's slot keeps its last values
        const std::size_t packet = append_packet(leaving, slot, tick, out);
        if (told.touching)
            notify(out, stylus_event_kind::up, told, packet);
        for (int i = 0; i < m_button_count; ++i) {
            if (told.buttons & (1u << i))
                notify(out, stylus_event_kind::button_up, told, packet, &k_barrel_button_guids[i]);
        }
        notify(out, stylus_event_kind::out_of_range, told, packet, nullptr, m_contacts && now.in_range);
        told = cursor_state{};
    }
    if (!now.in_range)
        return;

    const std::size_t packet = append_packet(now, slot, tick, out);
    if (!told.in_range)
        notify(out, stylus_event_kind::in_range, now, packet);
    for (int i = 0; i < m_button_count; ++i) {
        if ((now.buttons & ~told.buttons) & (1u << i))
            notify(out, stylus_event_kind::button_down, now, packet, &k_barrel_button_guids[i]);
    }
    if (now.touching && !told.touching)
        notify(out, stylus_event_kind::down, now, packet);
    else if (!now.touching && told.touching)
        notify(out, stylus_event_kind::up, now, packet);
    else if (now.touching)
        notify(out, stylus_event_kind::packets, now, packet);
    else
        notify(out, stylus_event_kind::in_air_packets, now, packet);
    for (int i = 0; i < m_button_count; ++i) {
        if ((told.buttons & ~now.buttons) & (1u << i))
            notify(out, stylus_event_kind::button_up, now, packet, &k_barrel_button_guids[i]);
    }
    told = now;
}

std::size_t frame_decoder::append_packet(const cursor_state& cursor, int slot, LONG tick,
                                         notification_batch& out) const
{
    const std::size_t offset = out.values.size();
    const auto slot_value = [&](int at, unsigned int code) {
        return cursor.axes != nullptr ? cursor.axes[code - ABS_MT_TOUCH_MAJOR] : this->slot_value(at, code);
    };
    for (const supported_property& p : m_layout) {
        LONG value = 0;
        switch (p.property) {
        case packet_property::x:
            value = m_contacts ? to_ink_units(slot_value(slot, ABS_MT_POSITION_X), m_mt_x)
                               : to_ink_units(m_abs[ABS_X], m_x);
            break;
        case packet_property::y:
            value = m_contacts ? to_ink_units(slot_value(slot, ABS_MT_POSITION_Y), m_mt_y)
                               : to_ink_units(m_abs[ABS_Y], m_y);
            break;
        case packet_property::packet_status:
            if (cursor.touching)
                value |= k_status_touching;
            if (cursor.inverted)
                value |= k_status_inverted;
            if (m_kind != TDK_Mouse && (cursor.buttons & 1u))
                value |= k_status_barrel;
            break;
        case packet_property::timer_tick:
            value = tick;
            break;
        case packet_property::serial_number:
            // A tool that leaves as another comes keeps its own serial.
            value = m_contacts ? m_serial : cursor.serial;
            break;
        default:
            if (p.source_type != EV_ABS || p.source_code >= ABS_CNT)
                break;
            if (m_contacts && p.source_code == ABS_PRESSURE && m_has_mt_pressure)
                value = slot_value(slot, ABS_MT_PRESSURE);
            else if (is_slot_code(p.source_code))
                value = slot_value(slot, p.source_code);
            else
                value = m_abs[p.source_code];
            break;
        }
        out.values.push_back(value);
    }
    return offset;
}

void frame_decoder::notify(notification_batch& out, stylus_event_kind kind, const cursor_state& cursor,
                           std::size_t packet, const GUID* button, bool replaced) const
{
    const int slot = m_contacts ? static_cast<int>(cursor.stylus - k_first_contact_id) : -1;
    out.notifications.push_back({kind, cursor.stylus, cursor.inverted, button, packet,
                                 m_contacts ? cursor.contact : -1, slot, replaced});
}

}  // namespace tabletpc
