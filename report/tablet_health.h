// What one tablet's input says about its health: frames and packets,
// report intervals hovering and touching, pressure extremes and a nib
// that does not come back to zero, the range of every value and the
// values beyond the advertised range, the tools and buttons seen. Fed
// notification by notification on the stylus thread; it knows no COM,
// clock or output.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/interval_statistics.h"
#include "win32/guid_text.h"
#include "win32/system.h"

namespace report {

// A value of the tablet's packets: its name, its advertised range in the
// unit its packets carry, and that unit's name.
struct value_info {
    std::string name;
    long long minimum;
    long long maximum;
    std::string units = "device units";
};

// What the tools of a tablet are called.
enum class tablet_tools { pen, touch, pointer };

struct value_range {
    bool seen = false;
    long long lowest = 0;
    long long highest = 0;
    // Packets whose value lay below the advertised minimum, above the maximum.
    std::uint64_t below = 0;
    std::uint64_t above = 0;
};

// What the platform tells of a tool beyond its end and serial: the
// kernel's name of its tool key and the tool-type id (ABS_MISC).
struct tool_identity {
    std::string kernel_name;  // empty where unknown
    bool has_type = false;
    long long type = 0;
};

// A tool as the summary tells it apart.
struct tool_key {
    std::string kind;                // "tip", "eraser", "touch", "pointer"
    bool has_serial = false;         // false where the tablet gives none, or 0
    long long serial = 0;
    tool_identity identity;
    bool operator<(const tool_key& other) const;
};

// What a tablet's frames held, as its platform tells it: enough to say why
// frames gave no packet.
struct input_content {
    bool known = false;  // the platform told it
    std::uint64_t frames_with_events = 0;  // frames with an event besides their end
    bool has_tool_keys = false;            // tools come into range by tool keys
    bool tool_key_pressed = false;
    bool position_changed = false;               // X or Y changed in a frame
    std::vector<std::string> other_changed_axes;  // the names of the other axes that changed
    std::uint64_t frames_with_odd_times = 0;      // times a kernel never gives
    std::uint64_t frames_back_in_time = 0;        // earlier than the frame before
};

// Why a tablet whose frames came gave no packet.
struct no_packet_reasons {
    bool every_frame_empty = false;      // nothing but the frames' ends
    bool tool_key_never_came = false;    // its tools need a tool key, and none was pressed
    bool position_never_changed = false; // X and Y did not change
    std::vector<std::string> other_axes;  // what changed instead, where X and Y did not
    bool unknown = false;                // the platform told nothing of its frames
};

// The summary lists at most this many tools, the first in the order of
// tools(), and counts the rest: a pen that gives every proximity a new
// serial has as many tools as proximities.
inline constexpr std::size_t k_listed_tools = 16;

// The tools past the first k_listed_tools: how many, and how often they
// came into range in all.
struct tools_not_listed {
    std::uint64_t tools = 0;
    std::uint64_t times_in_range = 0;
};

struct button_count {
    GUID button;
    std::string kernel_name;  // empty where unknown
    std::uint64_t presses;
};

class tablet_health {
public:
    tablet_health(std::vector<value_info> values, tablet_tools tools);

    // Any notification of a frame; frames are counted once each. The
    // platform's own count, where it has one, replaces this at the end.
    void frame(std::uint64_t serial);
    void frames_read(std::uint64_t frames) { m_frames = frames; }
    void in_range(std::uint32_t cursor, const tool_identity& identity = {});
    void out_of_range(std::uint32_t cursor);
    // One packet of `values` (as many as the layout has, or fewer, whose
    // missing values are not looked at). `time_us` is the device's time.
    enum class packet_kind { hovering, touching, down, up };
    void packet(std::uint32_t cursor, bool inverted, packet_kind kind, const LONG* values, std::size_t count,
                std::int64_t time_us);
    void button_down(const GUID& button, const std::string& kernel_name = {});
    void lost(std::uint64_t dropped_events, std::uint64_t undelivered_frames, std::uint64_t events_lost);
    // The tablet went away (TabletRemoved). A device that goes away takes
    // its tools with it: one touching then went away while touching, never
    // a stuck nib. Where the kernel released its keys (BTN_TOUCH and the
    // tool key up, the pressure left where it was) the tip lifted, and the
    // tool left, in the tablet's last frame: with `last_frame_was_its_end`
    // (no frame came after the last one notified) such a lift and its leave
    // are the tablet's going, not the tool's.
    void removed(bool last_frame_was_its_end = true);
    // The tablet came (TabletAdded): back after it went away, or for the
    // first time in the session; `node` is where it is read now.
    void added(bool came_back, const std::string& node);
    void content(input_content content) { m_content = std::move(content); }

    // ---- what it found ----
    const std::vector<value_info>& values() const { return m_values; }
    tablet_tools tools_kind() const { return m_tools_kind; }
    std::uint64_t frames() const { return m_frames; }
    std::uint64_t hovering_packets() const { return m_hovering_packets; }
    std::uint64_t touching_packets() const { return m_touching_packets; }
    std::uint64_t dropped_events() const { return m_dropped_events; }
    std::uint64_t undelivered_frames() const { return m_undelivered_frames; }
    std::uint64_t events_lost() const { return m_events_lost; }
    const interval_statistics& hovering_intervals() const { return m_hovering; }
    const interval_statistics& touching_intervals() const { return m_touching; }
    // Where the pressure is in the packet, or -1.
    int pressure_index() const { return m_pressure; }
    // The lowest pressure above the advertised minimum, and the highest.
    const value_range& pressure_nonzero() const { return m_pressure_nonzero; }
    // The pressure of the first packet of each contact.
    const value_range& pressure_at_contact() const { return m_pressure_at_contact; }
    std::uint64_t contacts() const { return m_contacts; }
    // Times the tip lifted, and times a tool left range.
    std::uint64_t lifts() const { return m_lifts; }
    std::uint64_t leaves() const { return m_leaves; }
    // Contacts whose tip left with pressure above the minimum, tools that
    // left range so, and the highest such pressure.
    std::uint64_t stuck_at_lift() const { return m_stuck_at_lift; }
    std::uint64_t stuck_at_leave() const { return m_stuck_at_leave; }
    long long stuck_pressure() const { return m_stuck_pressure; }
    // Tools touching when their tablet went away.
    std::uint64_t went_away_touching() const { return m_went_away_touching; }
    // Times the tablet went away and came back, whether it first came
    // during the session, and the node it came back on last.
    std::uint64_t removals() const { return m_removals; }
    std::uint64_t returns() const { return m_returns; }
    bool added_during_session() const { return m_added_during_session; }
    const std::string& last_node() const { return m_last_node; }
    bool plugged() const { return m_removals > 0 || m_returns > 0 || m_added_during_session; }
    const std::vector<value_range>& ranges() const { return m_ranges; }
    const std::map<tool_key, std::uint64_t>& tools() const { return m_tools; }
    tools_not_listed tools_past_the_list() const;
    // Each button in the order first pressed, with its presses.
    const std::vector<button_count>& buttons() const { return m_buttons; }
    bool had_input() const { return m_frames > 0; }
    // Frames came but no packet: why, as far as the frames tell.
    bool no_packet() const { return m_frames > 0 && m_hovering_packets == 0 && m_touching_packets == 0; }
    no_packet_reasons why_no_packet() const;
    const input_content& content() const { return m_content; }

    // The index of the value named `name`, or -1.
    int index_of(const std::string& name) const;

private:
    struct cursor_state {
        bool known_tool = false;     // its tool has been counted since it came in range
        bool has_time = false;
        std::int64_t last_time = 0;
        bool last_touching = false;
        long long last_pressure = 0;
        tool_identity identity;
    };

    cursor_state& cursor(std::uint32_t id) { return m_cursors[id]; }

    // A lift in the frame being taken, and the leave that came with it:
    // taken back should the tablet's going turn out to have made them.
    struct lift_in_frame {
        bool stuck = false;
        bool left = false;
        bool left_stuck = false;
    };

    std::vector<value_info> m_values;
    tablet_tools m_tools_kind;
    int m_pressure = -1;
    int m_serial = -1;

    std::uint64_t m_last_frame = 0;
    bool m_any_frame = false;
    std::uint64_t m_frames = 0;
    std::uint64_t m_hovering_packets = 0;
    std::uint64_t m_touching_packets = 0;
    std::uint64_t m_dropped_events = 0;
    std::uint64_t m_undelivered_frames = 0;
    std::uint64_t m_events_lost = 0;
    interval_statistics m_hovering;
    interval_statistics m_touching;
    value_range m_pressure_nonzero;
    value_range m_pressure_at_contact;
    std::uint64_t m_contacts = 0;
    std::uint64_t m_lifts = 0;
    std::uint64_t m_leaves = 0;
    std::uint64_t m_stuck_at_lift = 0;
    std::uint64_t m_stuck_at_leave = 0;
    long long m_stuck_pressure = 0;
    // The highest stuck pressure but for this frame's lifts and their leaves.
    long long m_stuck_pressure_firm = 0;
    std::map<std::uint32_t, lift_in_frame> m_frame_lifts;
    std::uint64_t m_went_away_touching = 0;
    std::uint64_t m_removals = 0;
    std::uint64_t m_returns = 0;
    bool m_added_during_session = false;
    std::string m_last_node;
    std::vector<value_range> m_ranges;
    std::map<tool_key, std::uint64_t> m_tools;
    std::vector<button_count> m_buttons;
    std::map<std::uint32_t, cursor_state> m_cursors;
    input_content m_content;
};

using Halvorn::Win32::guid_text;

}  // namespace report
