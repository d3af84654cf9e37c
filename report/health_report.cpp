#include "report/health_report.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

namespace report {

namespace {

const char* const k_tilt_names[] = {"X_TILT_ORIENTATION", "Y_TILT_ORIENTATION", "AZIMUTH_ORIENTATION",
                                    "ALTITUDE_ORIENTATION"};
const char* const k_distance_name = "Z";

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string hex(long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value) & 0xFFFFFFFFull);
    return text;
}

double percent(long long value, const value_info& info)
{
    const double span = static_cast<double>(info.maximum) - static_cast<double>(info.minimum);
    return span > 0 ? (static_cast<double>(value) - static_cast<double>(info.minimum)) * 100.0 / span : 0.0;
}

std::string times(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

std::string range_text(const value_info& info)
{
    return std::to_string(info.minimum) + ".." + std::to_string(info.maximum);
}

// A pressure as a share of the advertised range, for people.
std::string percent_text(long long value, const value_info& info)
{
    if (value > info.maximum)
        return "above the advertised maximum";
    if (value < info.minimum)
        return "below the advertised minimum";
    return fixed(ShownPercent(value, info, 1), 1) + " %";
}

std::string ms(double microseconds) { return fixed(microseconds / 1000.0, 3); }

void rate_text(std::ostream& out, const char* state, const interval_statistics& intervals)
{
    out << "  report rate " << state << ": ";
    if (intervals.count() == 0) {
        out << "none" << std::endl;
        return;
    }
    const report_rate rate = intervals.rate();
    if (rate.known)
        out << fixed(rate.hz, 1) << " Hz (";
    else
        out << "unknown (the device's timestamps did not advance; ";
    out << "interval min " << ms(static_cast<double>(intervals.minimum())) << ", mean " << ms(rate.mean_us)
        << ", median " << ms(intervals.median()) << ", 99th percentile " << ms(intervals.quantile(0.99)) << ", max "
        << ms(static_cast<double>(intervals.maximum())) << " ms; jitter " << ms(rate.deviation_us)
        << " ms standard deviation; " << rate.gaps << (rate.gaps == 1 ? " gap" : " gaps")
        << " over twice the typical " << ms(rate.typical_us) << " ms, left out; " << intervals.count()
        << " intervals)" << std::endl;
}

void ranges_text(std::ostream& out, const char* label, const tablet_health& health, const char* const* names,
                 std::size_t count)
{
    std::string line;
    for (std::size_t i = 0; i < count; ++i) {
        const int index = health.index_of(names[i]);
        if (index < 0)
            continue;
        const value_range& range = health.ranges()[static_cast<std::size_t>(index)];
        const value_info& info = health.values()[static_cast<std::size_t>(index)];
        if (!line.empty())
            line += ", ";
        line += names[i];
        line += range.seen ? " " + std::to_string(range.lowest) + ".." + std::to_string(range.highest)
                           : std::string(" not seen");
        line += " (of " + range_text(info) + ")";
    }
    if (!line.empty())
        out << "  " << label << ": " << line << std::endl;
}

// One line for each value the device sent beyond what it advertised.
void outside_text(std::ostream& out, const tablet_health& health)
{
    for (std::size_t i = 0; i < health.values().size(); ++i) {
        const value_range& range = health.ranges()[i];
        const value_info& info = health.values()[i];
        const std::uint64_t outside = range.below + range.above;
        if (outside == 0)
            continue;
        out << "  outside the advertised range: " << info.name << " in " << outside
            << (outside == 1 ? " packet" : " packets") << " (" << range.below << " below " << info.minimum << ", "
            << range.above << " above " << info.maximum << "; seen " << range.lowest << ".." << range.highest;
        if (info.units != "device units")
            out << ", in " << info.units;
        out << ")" << std::endl;
    }
}

void pressure_text(std::ostream& out, const tablet_health& health)
{
    const int index = health.pressure_index();
    if (index < 0) {
        out << "  pressure: not reported by this tablet" << std::endl;
        return;
    }
    const value_info& info = health.values()[static_cast<std::size_t>(index)];
    // "zero" where the axis starts there, as on nearly every pen.
    const std::string rest = info.minimum == 0 ? "zero" : "the minimum";
    const value_range& reached = health.pressure_nonzero();
    if (!reached.seen) {
        out << "  pressure: never above " << info.minimum << " (of " << range_text(info) << ")" << std::endl;
    } else {
        out << "  pressure: lowest above " << rest << " " << reached.lowest << " ("
            << percent_text(reached.lowest, info) << "), highest " << reached.highest << " ("
            << percent_text(reached.highest, info) << ") of " << range_text(info) << "; "
            << (reached.highest >= info.maximum ? "full pressure reached" : "full pressure NOT reached")
            << std::endl;
    }
    const value_range& contact = health.pressure_at_contact();
    if (contact.seen)
        out << "  pressure at first contact: " << contact.lowest << " to " << contact.highest << " over "
            << health.contacts() << (health.contacts() == 1 ? " contact" : " contacts") << std::endl;
    // A tablet that went away with a tool touching says nothing of the nib.
    const std::string went_away = health.went_away_touching() > 0
                                      ? "; the tablet went away while touching (" +
                                            times(health.went_away_touching()) + ")"
                                      : std::string();
    if (health.stuck_at_lift() > 0 || health.stuck_at_leave() > 0) {
        out << "  nib: STUCK - pressure still above " << rest << " (up to " << health.stuck_pressure() << ", "
            << percent_text(health.stuck_pressure(), info) << ") " << times(health.stuck_at_lift())
            << " when the tip lifted, " << times(health.stuck_at_leave()) << " when the tool left range" << went_away
            << std::endl;
        return;
    }
    // Only lifts and leaves that happened tell of the nib.
    if (health.lifts() > 0) {
        out << "  nib: pressure back to " << rest << " every time the tip lifted (" << times(health.lifts()) << ")";
        if (health.leaves() > 0)
            out << " and the tool left range (" << times(health.leaves()) << ")";
        out << went_away << std::endl;
    } else if (health.contacts() > 0 && health.went_away_touching() > 0) {
        out << "  nib: the tip never lifted on its own: whether pressure comes back to " << rest
            << " is not known" << went_away << std::endl;
    } else if (health.contacts() > 0) {
        out << "  nib: the tip never lifted (the session ended in contact): whether pressure comes back to " << rest
            << " is not known" << std::endl;
    } else if (health.hovering_packets() > 0) {
        out << "  nib: the tip never touched";
        if (health.leaves() > 0)
            out << "; pressure at " << rest << " when the tool left range (" << times(health.leaves()) << ")";
        out << std::endl;
    }
}

// How often the tablet went away and came back.
void plugging_text(std::ostream& out, const tablet_health& health)
{
    if (!health.plugged())
        return;
    out << "  plugging: ";
    if (health.added_during_session())
        out << "plugged in during the session (TabletAdded)";
    if (health.removals() > 0 || health.returns() > 0) {
        if (health.added_during_session())
            out << ", ";
        out << "unplugged " << times(health.removals()) << " (TabletRemoved), plugged in again "
            << times(health.returns()) << " (TabletAdded)";
        if (health.returns() > 0 && !health.last_node().empty())
            out << ", last at " << health.last_node();
    }
    out << std::endl;
}

std::string tool_text(const tool_key& tool)
{
    std::string text = tool.kind;
    if (!tool.identity.kernel_name.empty())
        text += " " + tool.identity.kernel_name;
    if (tool.has_serial)
        text += " serial " + std::to_string(tool.serial) + " (" + hex(tool.serial) + ")";
    if (tool.identity.has_type)
        text += " tool type " + hex(tool.identity.type);
    return text;
}

}  // namespace

double ShownPercent(long long value, const value_info& info, int decimals)
{
    const double exact = percent(value, info);
    const double step = std::pow(10.0, -decimals);
    const double shown = std::round(exact / step) * step;
    if (value < info.maximum && shown >= 100.0)
        return 100.0 - step;
    if (value > info.minimum && shown <= 0.0)
        return step;
    return shown;
}

namespace {

// Why frames gave no packet: each reason's name for JSON and its words.
std::vector<std::pair<const char*, std::string>> no_packet_text(const no_packet_reasons& why)
{
    std::vector<std::pair<const char*, std::string>> reasons;
    if (why.unknown)
        reasons.emplace_back("not-told", "the platform does not tell what its frames held");
    if (why.every_frame_empty)
        reasons.emplace_back("every-frame-empty", "every frame was empty (nothing but its SYN_REPORT)");
    if (why.tool_key_never_came)
        reasons.emplace_back("tool-key-never-came",
                             "its tools come into range with a tool key (BTN_TOOL_*), and none was pressed");
    if (why.position_never_changed) {
        std::string axes;
        for (const std::string& axis : why.other_axes)
            axes += (axes.empty() ? "" : ", ") + axis;
        reasons.emplace_back("position-never-changed",
                             axes.empty() ? "X and Y never changed" : "X and Y never changed; values came on " + axes);
    }
    if (reasons.empty())
        reasons.emplace_back("no-tool-in-range", "no tool came into range");
    return reasons;
}

}  // namespace

void WriteHealthText(std::ostream& out, std::wostream& wide_out, long index, const std::wstring& name,
                     const std::string& node, const tablet_health& health)
{
    out << std::endl;
    out.flush();
    // A tablet the inventory did not list came during the session.
    if (index < 0 && health.added_during_session())
        wide_out << L"Summary of a tablet plugged in during the session";
    else
        wide_out << L"Summary of tablet " << index;
    if (!node.empty())
        wide_out << L" (" << std::wstring(node.begin(), node.end()) << L")";
    wide_out << L": " << name << std::endl;
    out << "  frames: " << health.frames() << ", packets hovering: " << health.hovering_packets()
        << ", touching: " << health.touching_packets() << std::endl;
    if (health.no_packet()) {
        out << "  no packet:";
        const char* separator = " ";
        for (const auto& reason : no_packet_text(health.why_no_packet())) {
            out << separator << reason.second;
            separator = "; ";
        }
        out << std::endl;
    }
    out << "  lost: events dropped by the device (SYN_DROPPED) " << times(health.dropped_events()) << ", "
        << health.undelivered_frames() << " frames the trace did not keep up with, " << health.events_lost()
        << " events lost in reading" << std::endl;
    const input_content& content = health.content();
    if (content.frames_with_odd_times > 0 || content.frames_back_in_time > 0)
        out << "  times: " << content.frames_with_odd_times
            << " frames stamped with times no kernel gives (microseconds outside 0..999999, or seconds past any clock), "
            << content.frames_back_in_time
            << " frames stamped before the frame ahead of them (left out of the report rate)" << std::endl;
    plugging_text(out, health);
    rate_text(out, "hovering", health.hovering_intervals());
    rate_text(out, "touching", health.touching_intervals());
    pressure_text(out, health);
    ranges_text(out, "tilt", health, k_tilt_names, sizeof k_tilt_names / sizeof k_tilt_names[0]);
    ranges_text(out, "distance", health, &k_distance_name, 1);
    outside_text(out, health);

    std::string tools;
    std::size_t listed = 0;
    for (const auto& tool : health.tools()) {
        if (listed++ == k_listed_tools)
            break;
        if (!tools.empty())
            tools += ", ";
        tools += tool_text(tool.first) + " (" + times(tool.second) + " in range)";
    }
    // Past the list, the count comes first: the sheet shows what its room holds.
    const tools_not_listed rest = health.tools_past_the_list();
    if (rest.tools > 0)
        tools = std::to_string(health.tools().size()) + ", the first " + std::to_string(k_listed_tools) +
                " listed: " + tools + "; " + std::to_string(rest.tools) + " more not listed, " +
                times(rest.times_in_range) + " in range";
    out << "  tools: " << (tools.empty() ? "none" : tools) << std::endl;
    std::string buttons;
    for (const button_count& button : health.buttons()) {
        if (!buttons.empty())
            buttons += ", ";
        if (!button.kernel_name.empty())
            buttons += button.kernel_name + " ";
        buttons += guid_text(button.button) + " pressed " + times(button.presses);
    }
    out << "  buttons: " << (buttons.empty() ? "none pressed" : buttons) << std::endl;
}

namespace {

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

void count(json_writer& json, const char* name, std::uint64_t n)
{
    json.key(name).value(static_cast<unsigned long long>(n));
}

void text_or_null(json_writer& json, const char* name, const std::string& text)
{
    json.key(name);
    if (text.empty())
        json.null();
    else
        json.value(text);
}

void intervals_json(json_writer& json, const interval_statistics& intervals)
{
    if (intervals.count() == 0) {
        json.null();
        return;
    }
    const report_rate rate = intervals.rate();
    const bool any_counted = rate.counted > 0;
    json.begin_object();
    count(json, "count", intervals.count());
    json.key("min").value(static_cast<double>(intervals.minimum()) / 1000.0, 3);
    json.key("mean").value(any_counted ? rate.mean_us / 1000.0 : k_nan, 3);
    json.key("sd").value(any_counted ? rate.deviation_us / 1000.0 : k_nan, 3);
    json.key("median").value(intervals.median() / 1000.0, 3);
    json.key("p99").value(intervals.quantile(0.99) / 1000.0, 3);
    json.key("max").value(static_cast<double>(intervals.maximum()) / 1000.0, 3);
    json.key("typical").value(rate.typical_us / 1000.0, 3);
    count(json, "gaps", rate.gaps);
    json.end_object();
}

void rate_json(json_writer& json, const interval_statistics& intervals)
{
    const report_rate rate = intervals.rate();
    json.value(rate.known ? rate.hz : k_nan, 3);
}

void pressure_json(json_writer& json, const tablet_health& health)
{
    json.key("pressure").begin_object();
    const int index = health.pressure_index();
    const value_range& reached = health.pressure_nonzero();
    const value_range* seen = index >= 0 ? &health.ranges()[static_cast<std::size_t>(index)] : nullptr;
    json.key("min_nonzero");
    if (reached.seen)
        json.value(reached.lowest);
    else
        json.null();
    json.key("max");
    if (seen != nullptr && seen->seen)
        json.value(seen->highest);
    else
        json.null();
    json.key("advertised_min");
    if (index >= 0) {
        const value_info& info = health.values()[static_cast<std::size_t>(index)];
        json.value(info.minimum);
        json.key("advertised_max").value(info.maximum);
        json.key("min_nonzero_percent").value(reached.seen ? ShownPercent(reached.lowest, info, 2) : k_nan, 2);
        json.key("max_percent").value(reached.seen ? ShownPercent(reached.highest, info, 2) : k_nan, 2);
    } else {
        json.null();
        json.key("advertised_max").null();
        json.key("min_nonzero_percent").null();
        json.key("max_percent").null();
    }
    json.key("at_contact");
    const value_range& contact = health.pressure_at_contact();
    if (contact.seen) {
        json.begin_object();
        json.key("min").value(contact.lowest);
        json.key("max").value(contact.highest);
        json.end_object();
    } else {
        json.null();
    }
    count(json, "contacts", health.contacts());
    count(json, "lifts", health.lifts());
    count(json, "leaves", health.leaves());
    count(json, "stuck_at_lift", health.stuck_at_lift());
    count(json, "stuck_at_leave", health.stuck_at_leave());
    json.key("stuck_max").value(health.stuck_pressure());
    count(json, "went_away_touching", health.went_away_touching());
    json.end_object();
}

void ranges_json(json_writer& json, const tablet_health& health)
{
    json.key("ranges").begin_object();
    for (std::size_t i = 0; i < health.values().size(); ++i) {
        const value_info& info = health.values()[i];
        const value_range& range = health.ranges()[i];
        json.key(info.name);
        if (!range.seen) {
            json.null();
            continue;
        }
        json.begin_object();
        json.key("units").value(info.units);
        json.key("min").value(range.lowest);
        json.key("max").value(range.highest);
        json.key("advertised_min").value(info.minimum);
        json.key("advertised_max").value(info.maximum);
        count(json, "outside", range.below + range.above);
        count(json, "below", range.below);
        count(json, "above", range.above);
        json.end_object();
    }
    json.end_object();
}

}  // namespace

void WriteHealthJson(json_writer& json, long index, const tablet_name& name, const tablet_health& health,
                     const std::function<void(json_writer&)>& more)
{
    json.begin_object();
    json.key("type").value("summary");
    json.key("tablet").value(index);
    json.key("name");
    WriteNameJson(json, name);
    count(json, "frames", health.frames());
    json.key("packets").begin_object();
    count(json, "hovering", health.hovering_packets());
    count(json, "touching", health.touching_packets());
    json.end_object();
    json.key("no_packet");
    if (health.no_packet()) {
        const no_packet_reasons why = health.why_no_packet();
        json.begin_object();
        json.key("reasons").begin_array();
        for (const auto& reason : no_packet_text(why))
            json.value(reason.first);
        json.end_array();
        json.key("other_axes").begin_array();
        for (const std::string& axis : why.other_axes)
            json.value(axis);
        json.end_array();
        json.end_object();
    } else {
        json.null();
    }
    json.key("lost").begin_object();
    count(json, "dropped_reports", health.dropped_events());
    count(json, "frames_not_delivered", health.undelivered_frames());
    count(json, "events_lost", health.events_lost());
    json.end_object();
    json.key("times").begin_object();
    count(json, "odd", health.content().frames_with_odd_times);
    count(json, "back", health.content().frames_back_in_time);
    json.end_object();
    json.key("plugging").begin_object();
    json.key("new_in_session").value(health.added_during_session());
    count(json, "removed", health.removals());
    count(json, "came_back", health.returns());
    json.end_object();
    const std::pair<const char*, const interval_statistics*> states[] = {
        {"hovering", &health.hovering_intervals()}, {"touching", &health.touching_intervals()}};
    json.key("report_rate_hz").begin_object();
    for (const auto& state : states) {
        json.key(state.first);
        rate_json(json, *state.second);
    }
    json.end_object();
    json.key("intervals_ms").begin_object();
    for (const auto& state : states) {
        json.key(state.first);
        intervals_json(json, *state.second);
    }
    json.end_object();
    pressure_json(json, health);
    ranges_json(json, health);

    json.key("tools").begin_array();
    std::size_t listed = 0;
    for (const auto& tool : health.tools()) {
        if (listed++ == k_listed_tools)
            break;
        json.begin_object();
        json.key("kind").value(tool.first.kind);
        text_or_null(json, "tool_name", tool.first.identity.kernel_name);
        json.key("tool_type");
        if (tool.first.identity.has_type)
            json.value(tool.first.identity.type);
        else
            json.null();
        json.key("serial");
        if (tool.first.has_serial)
            json.value(tool.first.serial);
        else
            json.null();
        text_or_null(json, "serial_hex", tool.first.has_serial ? hex(tool.first.serial) : std::string());
        count(json, "times_in_range", tool.second);
        json.end_object();
    }
    json.end_array();
    // Only where there are more: a summary of fewer tools stays as it was.
    const tools_not_listed rest = health.tools_past_the_list();
    if (rest.tools > 0) {
        json.key("tools_not_listed").begin_object();
        count(json, "tools", rest.tools);
        count(json, "times_in_range", rest.times_in_range);
        json.end_object();
    }
    json.key("buttons").begin_array();
    for (const button_count& button : health.buttons()) {
        json.begin_object();
        json.key("button").value(guid_text(button.button));
        text_or_null(json, "button_name", button.kernel_name);
        count(json, "presses", button.presses);
        json.end_object();
    }
    json.end_array();
    if (more)
        more(json);
    json.end_object();
}

}  // namespace report
