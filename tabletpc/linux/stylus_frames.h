// Turns one tablet's evdev events into real-time stylus notifications, a
// frame (the events up to SYN_REPORT) at a time. No I/O, no clock and no
// threads: events in, notifications with their packets out.
#pragma once

#include <linux/input.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// The barrel buttons' GUIDs, this layer's own: a pen's BTN_STYLUS,
// BTN_STYLUS2 and BTN_STYLUS3, and a mouse's BTN_RIGHT and BTN_MIDDLE,
// in that order.
inline constexpr GUID k_barrel_button_guids[3] = {
    {0x3B5A2F60, 0x7C1E, 0x4D2A, {0x9E, 0x41, 0x5F, 0x0C, 0x6B, 0x11, 0xA0, 0x01}},
    {0x3B5A2F60, 0x7C1E, 0x4D2A, {0x9E, 0x41, 0x5F, 0x0C, 0x6B, 0x11, 0xA0, 0x02}},
    {0x3B5A2F60, 0x7C1E, 0x4D2A, {0x9E, 0x41, 0x5F, 0x0C, 0x6B, 0x11, 0xA0, 0x03}},
};

// The key codes behind the barrel buttons' GUIDs on a tablet of `kind`,
// in the GUIDs' order; 0 past the tablet's buttons.
std::array<unsigned int, 3> barrel_button_codes(TabletDeviceKind kind);

// PACKET_STATUS bits.
inline constexpr LONG k_status_touching = 0x1;
inline constexpr LONG k_status_inverted = 0x2;
inline constexpr LONG k_status_barrel = 0x8;

// Which cursor of a tablet a notification is about: 0 for the one cursor
// of a tablet without tool keys (a bare pen, a mouse, a touch screen with
// multi-touch off), 1 to 8 for the tools BTN_TOOL_PEN to BTN_TOOL_LENS,
// 16 + slot for a contact when multi-touch is on (a type-A device's
// contacts, which have no slots, by their place in the frame).
using local_stylus_id = unsigned int;
inline constexpr local_stylus_id k_first_contact_id = 16;
// The tool key of a cursor (BTN_TOOL_PEN ...), or 0 for a cursor without one.
unsigned int tool_key_of(local_stylus_id stylus);
// Contacts in slots beyond this are not followed.
inline constexpr int k_max_slots = 64;

enum class stylus_event_kind {
    in_range,
    button_down,
    down,
    up,
    packets,
    in_air_packets,
    button_up,
    out_of_range,
};

struct stylus_notification {
    stylus_event_kind kind;
    local_stylus_id stylus;
    bool inverted;          // the eraser end of the pen
    const GUID* button;     // button_down and button_up only
    std::size_t packet;     // offset in the batch's values of the cursor's packet in this frame
    // A contact's (multi-touch on): its tracking id (a type-A device
    // without them: the decoder's count of contacts begun) and slot; -1
    // for any other cursor.
    int contact = -1;
    int slot = -1;
    // out_of_range of a contact whose slot took another contact in the
    // same frame, without the lift (tracking id -1) between.
    bool replaced = false;
};

// A run of notifications and their packets, reused from frame to frame.
struct notification_batch {
    std::vector<stylus_notification> notifications;
    std::vector<LONG> values;  // packets back to back, one value per layout entry

    void clear()
    {
        notifications.clear();
        values.clear();
    }
};

class frame_decoder {
public:
    // `layout` is the packet layout (see packet_layout.h). With
    // `multi_touch` a touch screen's slots are cursors of their own;
    // without it the touch screen is one cursor on the single-touch axes.
    frame_decoder(const tablet_device& device, std::vector<supported_property> layout, bool multi_touch);

    // The device's state before the first event, as read when the node was
    // opened. Codes out of range are ignored.
    void set_value(unsigned int type, unsigned int code, int value);
    void set_slot_value(int slot, unsigned int code, int value);
    void set_current_slot(int slot);

    // Takes one event into the device state. True when it ended a frame:
    // then end_frame() is due.
    bool feed(const input_event& event);

    // Appends the frame's notifications to `out`. `tick` is the
    // TIMER_TICK value of its packets.
    void end_frame(LONG tick, notification_batch& out);

    std::size_t packet_size() const { return m_layout.size(); }
    // An axis' value as the events have left it; 0 for a code out of range.
    int abs_value(unsigned int code) const { return code < ABS_CNT ? m_abs[code] : 0; }
    // The same for a key, and for a slot's axis (0 for a slot not followed).
    bool key_value(unsigned int code) const { return code < KEY_CNT && m_keys.test(code); }
    int slot_axis_value(int slot, unsigned int code) const;
    int slot_count() const { return m_slot_count; }
    int current_slot() const { return m_slot; }
    const std::vector<supported_property>& layout() const { return m_layout; }

private:
    // What the plugins were last told about a cursor.
    struct cursor_state {
        bool in_range = false;
        local_stylus_id stylus = 0;
        bool inverted = false;
        bool touching = false;
        unsigned int buttons = 0;  // bit i: k_barrel_button_guids[i]
        int serial = 0;            // MSC_SERIAL as the cursor's frames carry it
        int contact = -1;          // a contact's tracking id
        const int* axes = nullptr; // a contact's slot values, where they are not the slot's now
    };
    using slot_axes = std::array<int, ABS_MT_TOOL_Y - ABS_MT_TOUCH_MAJOR + 1>;

    void decode_cursor(cursor_state& told, const cursor_state& now, int slot, LONG tick, notification_batch& out);
    std::size_t append_packet(const cursor_state& cursor, int slot, LONG tick, notification_batch& out) const;
    void notify(notification_batch& out, stylus_event_kind kind, const cursor_state& cursor, std::size_t packet,
                const GUID* button = nullptr, bool replaced = false) const;
    // Type A: the contact whose values came since the last SYN_MT_REPORT.
    void end_type_a_contact();
    cursor_state single_cursor_now() const;
    bool is_another_tool(const cursor_state& told, const cursor_state& now) const;
    int slot_value(int slot, unsigned int code) const;
    int primary_slot();
    bool key(unsigned int code) const { return m_keys.test(code); }

    TabletDeviceKind m_kind;
    std::vector<supported_property> m_layout;
    input_absinfo m_x{}, m_y{};
    input_absinfo m_mt_x{}, m_mt_y{};
    bool m_has_mt_pressure = false;
    bool m_has_tool_keys = false;
    bool m_contacts = false;       // multi-touch on, on a device with slots or type-A contacts
    bool m_type_a = false;         // contacts without slots, each ended by SYN_MT_REPORT
    bool m_has_tracking_id = false;
    unsigned int m_tip;
    std::array<unsigned int, 3> m_buttons{};
    int m_button_count = 0;

    // The device state, as the events have left it.
    std::array<int, ABS_CNT> m_abs{};
    std::bitset<KEY_CNT> m_keys;
    int m_serial = 0;
    unsigned int m_tool_key = 0;   // the tool last brought into range, or 0
    int m_slot = 0;
    int m_slot_count = 1;
    std::vector<slot_axes> m_slots;  // per-slot axes
    int m_primary = 0;             // the slot a single-touch cursor reports
    // Type A: the values of the contact being reported, and the contacts
    // of the frame so far (their values in m_slots, in frame order).
    slot_axes m_pending{};
    bool m_pending_any = false;
    int m_frame_contacts = 0;
    int m_contacts_begun = 0;      // type A without tracking ids: the next contact's id

    cursor_state m_told;                     // the single cursor
    std::vector<cursor_state> m_told_slots;  // contacts, with multi-touch on
    // Each contact's values as last told: a contact whose slot another one
    // takes leaves where it was, not where the new one is.
    std::vector<slot_axes> m_told_axes;
};

}  // namespace tabletpc
