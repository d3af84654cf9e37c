// What one tablet's input says is wrong with it, each finding named, with
// its evidence and a sentence for the user: fed beside the tablet's health
// by the same notifications and the frames' facts, in memory that does not
// grow with the session; it knows no COM, clock or output. A finding is
// one row of k_finding_kinds and one rule in tablet_findings.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/interval_statistics.h"
#include "report/tablet_health.h"
#include "report/touch_contacts.h"

namespace report {

enum class severity { fault, warning, note };
const char* severity_name(severity level);

// One occurrence: when, in seconds after the tablet's first traced frame,
// and where it has one, its place in packet units.
struct occurrence {
    double seconds = 0.0;
    bool has_position = false;
    long long x = 0, y = 0;
};

struct figure {
    std::string name;  // a JSON key: "median_ms"
    double value;
    int decimals;
    std::string words;  // for people: "median" (the unit is in the name's end)
};

struct finding {
    std::string name;
    severity level;
    std::uint64_t count;  // occurrences in all
    std::string counted;  // what the count counts: "frames", "contacts"
    std::vector<occurrence> first;  // the first few
    std::vector<figure> figures;
    std::string advice;
};

// The finding kinds: their stable names and what each tells the user.
struct finding_kind {
    const char* name;
    const char* advice;
};
extern const std::vector<finding_kind> k_finding_kinds;

// What the stylus tells of the frame a notification belongs to.
struct finding_frame {
    std::uint64_t serial = 0;
    std::int64_t time_us = 0;
    bool device_clock = false;  // the times and the rest are the device's
    std::uint64_t changed_axes = 0;
    unsigned int tool_keys = 0;
    unsigned int buttons = 0;
    bool has_read_time = false;
    std::int64_t read_us = 0;
};

// What the frames held that no notification told (from the stylus at its end).
struct moving_out_of_range {
    std::int64_t time_us;
    long long x, y;
};
struct findings_content {
    bool known = false;
    std::uint64_t frames_moving_out_of_range = 0;
    std::vector<moving_out_of_range> first_moving;
    unsigned long read_times = 0;  // k_read_times_*
};

class tablet_findings {
public:
    tablet_findings(std::vector<value_info> values, tablet_tools tools);

    void frame(const finding_frame& frame);
    void in_range(std::uint32_t cursor);
    void out_of_range(std::uint32_t cursor);
    void packet(std::uint32_t cursor, bool inverted, tablet_health::packet_kind kind, const LONG* values,
                std::size_t count);
    // The tablet went away with its tools.
    void removed();
    void content(findings_content content) { m_content = std::move(content); }
    // With multi-touch on, the touch screen's contacts (kept by the caller
    // for as long as this) and the cursors it advertises (0: unknown).
    void contacts(const touch_contacts* contacts, unsigned long advertised)
    {
        m_touch = contacts;
        m_advertised = advertised;
    }

    // After the session: what was found, faults first.
    std::vector<finding> findings(const tablet_health& health) const;
    // Why no delivery latency was measured, or empty where it was.
    std::string latency_not_measured() const;

    const interval_statistics& latency() const { return m_latency; }

private:
    struct still_sample {
        std::int64_t t;
        long long x, y;
    };
    struct cursor_state {
        bool has_packet = false;
        bool touching = false;
        bool inverted = false;
        std::int64_t last_time = 0;
        long long x = 0, y = 0, pressure = 0;
        std::uint64_t last_axes = 0;
        // The contact under way.
        bool in_contact = false;
        std::int64_t contact_start = 0;
        long long contact_max = 0;
        bool contact_moved = false;
        bool started_low = false;
        // The run of packets jitter is measured over.
        std::array<still_sample, 32> run{};
        std::size_t run_size = 0;
    };
    // A list of occurrences: every one counted, the first few kept.
    struct occurrences {
        std::uint64_t count = 0;
        std::vector<occurrence> first;
        void add(double seconds, std::size_t keep);
        void add(const occurrence& at, std::size_t keep);
    };
    struct split_pair {
        double seconds;
        std::uint64_t interval_us;
        bool touching;
    };

    double seconds(std::int64_t time_us) const;
    void add(occurrences& list, std::int64_t time_us) const;
    void end_run(cursor_state& c);
    bool has_units() const;
    void contact_findings(std::vector<finding>& out) const;

    std::vector<value_info> m_values;
    tablet_tools m_tools;
    int m_pressure = -1;
    bool m_units = false;
    std::size_t m_keep;

    finding_frame m_frame;
    bool m_any_frame = false;
    bool m_has_origin = false;
    std::int64_t m_origin = 0;
    std::int64_t m_last_time = 0;
    std::map<std::uint32_t, cursor_state> m_cursors;

    // The last leave, for the tool that comes next.
    struct leave {
        bool any = false;
        std::uint64_t serial = 0;
        std::uint32_t cursor = 0;
        std::int64_t time = 0;
        bool inverted = false;
        bool key_still_down = false;
    } m_leave;
    std::map<std::uint32_t, bool> m_first_packet_due;  // cursors in range without a packet yet

    occurrences m_ghost_resting;
    occurrences m_no_leave_key;
    occurrences m_no_leave_silence;
    occurrences m_button_held;
    occurrences m_pressure_hovering;
    occurrences m_tip_without_pressure;
    occurrences m_fast_switch;
    occurrences m_low_activation;
    std::uint64_t m_contacts_judged = 0;
    std::uint64_t m_never_above_tip = 0;
    double m_lowest_first_share = 101.0, m_highest_first_share = -1.0;
    std::int64_t m_longest_below_us = 0;
    std::uint64_t m_hovering_packets = 0;
    double m_highest_hover_share = 0.0;
    occurrences m_jitter;
    std::uint64_t m_still_runs = 0;
    double m_worst_jitter_mm = 0.0;
    std::int64_t m_shortest_switch_us = -1;
    std::uint64_t m_pressure_seen = 0;  // packets with pressure above the minimum

    // Split frames: candidates by interval, judged at the end against the
    // typical interval; the first few kept with theirs.
    interval_statistics m_split_hovering, m_split_touching;
    std::vector<split_pair> m_split_first;
    std::uint64_t m_frames_in_range = 0;

    interval_statistics m_latency;
    std::uint64_t m_latency_before_stamp = 0;
    findings_content m_content;
    const touch_contacts* m_touch = nullptr;
    unsigned long m_advertised = 0;
};

}  // namespace report
