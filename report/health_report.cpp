#include "report/health_report.h"

#include "report/fixed_text.h"

#include <cstdio>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

namespace report {

namespace {

std::string hex(long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value) & 0xFFFFFFFFull);
    return text;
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

// Each reason's name for JSON and its words.
const char* reason_name(no_packet_reason reason)
{
    switch (reason) {
    case no_packet_reason::not_told: return "not-told";
    case no_packet_reason::every_frame_empty: return "every-frame-empty";
    case no_packet_reason::tool_key_never_came: return "tool-key-never-came";
    case no_packet_reason::position_never_changed: return "position-never-changed";
    case no_packet_reason::no_tool_in_range: break;
    }
    return "no-tool-in-range";
}

std::string reason_words(no_packet_reason reason, const std::vector<std::string>& other_axes)
{
    switch (reason) {
    case no_packet_reason::not_told: return "the platform does not tell what its frames held";
    case no_packet_reason::every_frame_empty: return "every frame was empty (nothing but its SYN_REPORT)";
    case no_packet_reason::tool_key_never_came:
        return "its tools come into range with a tool key (BTN_TOOL_*), and none was pressed";
    case no_packet_reason::position_never_changed: {
        std::string axes;
        for (const std::string& axis : other_axes)
            axes += (axes.empty() ? "" : ", ") + axis;
        return axes.empty() ? "X and Y never changed" : "X and Y never changed; values came on " + axes;
    }
    case no_packet_reason::no_tool_in_range: break;
    }
    return "no tool came into range";
}

void rate_text(std::ostream& out, const char* state, const rate_figures& figures)
{
    out << "  report rate " << state << ": ";
    if (figures.intervals == 0) {
        out << "none" << std::endl;
        return;
    }
    const report_rate& rate = figures.rate;
    if (rate.known)
        out << fixed(rate.hz, 1) << " Hz (";
    else
        out << "unknown (the device's timestamps did not advance; ";
    out << "interval min " << ms(figures.minimum_us) << ", mean " << ms(rate.mean_us) << ", median "
        << ms(figures.median_us) << ", 99th percentile " << ms(figures.p99_us) << ", max " << ms(figures.maximum_us)
        << " ms; jitter " << ms(rate.deviation_us) << " ms standard deviation; " << rate.gaps
        << (rate.gaps == 1 ? " gap" : " gaps") << " over twice the typical " << ms(rate.typical_us)
        << " ms, left out; " << figures.intervals << " intervals)" << std::endl;
}

void ranges_text(std::ostream& out, const char* label, const health_figures& figures,
                 const std::vector<std::size_t>& axes)
{
    std::string line;
    for (std::size_t index : axes) {
        const value_figures& value = figures.values[index];
        if (!line.empty())
            line += ", ";
        line += value.info.name;
        line += value.range.seen ? " " + std::to_string(value.range.lowest) + ".." + std::to_string(value.range.highest)
                                 : std::string(" not seen");
        line += " (of " + range_text(value.info) + ")";
    }
    if (!line.empty())
        out << "  " << label << ": " << line << std::endl;
}

// One line for each value the device sent beyond what it advertised.
void outside_text(std::ostream& out, const health_figures& figures)
{
    for (const value_figures& value : figures.values) {
        if (value.outside == 0)
            continue;
        const value_info& info = value.info;
        const value_range& range = value.range;
        out << "  outside the advertised range: " << info.name << " in " << value.outside
            << (value.outside == 1 ? " packet" : " packets") << " (" << range.below << " below " << info.minimum
            << ", " << range.above << " above " << info.maximum << "; seen " << range.lowest << ".."
            << range.highest;
        if (info.units != "device units")
            out << ", in " << info.units;
        out << ")" << std::endl;
    }
}

void nib_text(std::ostream& out, const pressure_figures& p)
{
    const std::string rest = p.rest_is_zero ? "zero" : "the minimum";
    const std::string went_away = p.went_away_touching > 0 ? "; the tablet went away while touching (" +
                                                                 times(p.went_away_touching) + ")"
                                                           : std::string();
    switch (p.nib) {
    case nib_verdict::stuck:
        out << "  nib: STUCK - pressure still above " << rest << " (up to " << p.stuck_max << ", "
            << percent_text(p.stuck_max, p.axis) << ") " << times(p.stuck_at_lift) << " when the tip lifted, "
            << times(p.stuck_at_leave) << " when the tool left range" << went_away << std::endl;
        break;
    case nib_verdict::back_to_rest:
        out << "  nib: pressure back to " << rest << " every time the tip lifted (" << times(p.lifts) << ")";
        if (p.leaves > 0)
            out << " and the tool left range (" << times(p.leaves) << ")";
        out << went_away << std::endl;
        break;
    case nib_verdict::never_lifted_went_away:
        out << "  nib: the tip never lifted on its own: whether pressure comes back to " << rest << " is not known"
            << went_away << std::endl;
        break;
    case nib_verdict::never_lifted_ended_touching:
        out << "  nib: the tip never lifted (the session ended in contact): whether pressure comes back to " << rest
            << " is not known" << std::endl;
        break;
    case nib_verdict::never_touched:
        out << "  nib: the tip never touched";
        if (p.leaves > 0)
            out << "; pressure at " << rest << " when the tool left range (" << times(p.leaves) << ")";
        out << std::endl;
        break;
    case nib_verdict::untold:
        break;
    }
}

void pressure_text(std::ostream& out, const pressure_figures& p)
{
    if (!p.reported) {
        out << "  pressure: not reported by this tablet" << std::endl;
        return;
    }
    const value_info& info = p.axis;
    if (!p.above_rest.seen) {
        out << "  pressure: never above " << info.minimum << " (of " << range_text(info) << ")" << std::endl;
    } else {
        out << "  pressure: lowest above " << (p.rest_is_zero ? "zero" : "the minimum") << " " << p.above_rest.lowest
            << " (" << percent_text(p.above_rest.lowest, info) << "), highest " << p.above_rest.highest << " ("
            << percent_text(p.above_rest.highest, info) << ") of " << range_text(info) << "; "
            << (p.full_reached ? "full pressure reached" : "full pressure NOT reached") << std::endl;
    }
    if (p.at_contact.seen)
        out << "  pressure at first contact: " << p.at_contact.lowest << " to " << p.at_contact.highest << " over "
            << p.contacts << (p.contacts == 1 ? " contact" : " contacts") << std::endl;
    nib_text(out, p);
}

// How often the tablet went away and came back.
void plugging_text(std::ostream& out, const plugging_figures& plugging)
{
    if (!plugging.plugged)
        return;
    out << "  plugging: ";
    if (plugging.new_in_session)
        out << "plugged in during the session (TabletAdded)";
    if (plugging.removed > 0 || plugging.came_back > 0) {
        if (plugging.new_in_session)
            out << ", ";
        out << "unplugged " << times(plugging.removed) << " (TabletRemoved), plugged in again "
            << times(plugging.came_back) << " (TabletAdded)";
        if (!plugging.came_back_on.empty())
            out << ", last at " << plugging.came_back_on;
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

void write_text(std::ostream& out, std::wostream& wide_out, long index, const std::wstring& name,
                const std::string& node, const health_figures& f)
{
    out << std::endl;
    out.flush();
    // A tablet the inventory did not list came during the session.
    if (index < 0 && f.plugging.new_in_session)
        wide_out << L"Summary of a tablet plugged in during the session";
    else
        wide_out << L"Summary of tablet " << index;
    if (!node.empty())
        wide_out << L" (" << std::wstring(node.begin(), node.end()) << L")";
    wide_out << L": " << name << std::endl;
    out << "  frames: " << f.frames << ", packets hovering: " << f.hovering_packets
        << ", touching: " << f.touching_packets << std::endl;
    if (f.no_packet) {
        out << "  no packet:";
        const char* separator = " ";
        for (no_packet_reason reason : f.no_packet_reasons) {
            out << separator << reason_words(reason, f.other_axes);
            separator = "; ";
        }
        out << std::endl;
    }
    out << "  lost: events dropped by the device (SYN_DROPPED) " << times(f.dropped_reports) << ", "
        << f.frames_not_delivered << " frames the trace did not keep up with, " << f.events_lost
        << " events lost in reading" << std::endl;
    if (f.frames_with_odd_times > 0 || f.frames_back_in_time > 0)
        out << "  times: " << f.frames_with_odd_times
            << " frames stamped with times no kernel gives (microseconds outside 0..999999, or seconds past any clock), "
            << f.frames_back_in_time
            << " frames stamped before the frame ahead of them (left out of the report rate)" << std::endl;
    plugging_text(out, f.plugging);
    rate_text(out, "hovering", f.hovering);
    rate_text(out, "touching", f.touching);
    pressure_text(out, f.pressure);
    ranges_text(out, "tilt", f, f.tilt);
    ranges_text(out, "distance", f, f.distance);
    outside_text(out, f);

    std::string tools;
    for (const auto& tool : f.tools) {
        if (!tools.empty())
            tools += ", ";
        tools += tool_text(tool.first) + " (" + times(tool.second) + " in range)";
    }
    // Past the list, the count comes first: the sheet shows what its room holds.
    const tools_not_listed& rest = f.tools_past_the_list;
    if (rest.tools > 0)
        tools = std::to_string(f.all_tools) + ", the first " + std::to_string(k_listed_tools) + " listed: " + tools +
                "; " + std::to_string(rest.tools) + " more not listed, " + times(rest.times_in_range) + " in range";
    out << "  tools: " << (tools.empty() ? "none" : tools) << std::endl;
    std::string buttons;
    for (const button_count& button : f.buttons) {
        if (!buttons.empty())
            buttons += ", ";
        if (!button.kernel_name.empty())
            buttons += button.kernel_name + " ";
        buttons += guid_text(button.button) + " pressed " + times(button.presses);
    }
    out << "  buttons: " << (buttons.empty() ? "none pressed" : buttons) << std::endl;
}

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

void intervals_json(json_writer& json, const rate_figures& figures)
{
    if (figures.intervals == 0) {
        json.null();
        return;
    }
    const report_rate& rate = figures.rate;
    const bool any_counted = rate.counted > 0;
    json.begin_object();
    count(json, "count", figures.intervals);
    json.key("min").value(figures.minimum_us / 1000.0, 3);
    json.key("mean").value(any_counted ? rate.mean_us / 1000.0 : k_nan, 3);
    json.key("sd").value(any_counted ? rate.deviation_us / 1000.0 : k_nan, 3);
    json.key("median").value(figures.median_us / 1000.0, 3);
    json.key("p99").value(figures.p99_us / 1000.0, 3);
    json.key("max").value(figures.maximum_us / 1000.0, 3);
    json.key("typical").value(rate.typical_us / 1000.0, 3);
    count(json, "gaps", rate.gaps);
    json.end_object();
}

void pressure_json(json_writer& json, const pressure_figures& p)
{
    json.key("pressure").begin_object();
    json.key("min_nonzero");
    if (p.above_rest.seen)
        json.value(p.above_rest.lowest);
    else
        json.null();
    json.key("max");
    if (p.any_seen)
        json.value(p.highest_seen);
    else
        json.null();
    json.key("advertised_min");
    if (p.reported) {
        json.value(p.axis.minimum);
        json.key("advertised_max").value(p.axis.maximum);
        json.key("min_nonzero_percent")
            .value(p.above_rest.seen ? ShownPercent(p.above_rest.lowest, p.axis, 2) : k_nan, 2);
        json.key("max_percent").value(p.above_rest.seen ? ShownPercent(p.above_rest.highest, p.axis, 2) : k_nan, 2);
    } else {
        json.null();
        json.key("advertised_max").null();
        json.key("min_nonzero_percent").null();
        json.key("max_percent").null();
    }
    json.key("at_contact");
    if (p.at_contact.seen) {
        json.begin_object();
        json.key("min").value(p.at_contact.lowest);
        json.key("max").value(p.at_contact.highest);
        json.end_object();
    } else {
        json.null();
    }
    count(json, "contacts", p.contacts);
    count(json, "lifts", p.lifts);
    count(json, "leaves", p.leaves);
    count(json, "stuck_at_lift", p.stuck_at_lift);
    count(json, "stuck_at_leave", p.stuck_at_leave);
    json.key("stuck_max").value(p.stuck_max);
    count(json, "went_away_touching", p.went_away_touching);
    json.end_object();
}

void ranges_json(json_writer& json, const health_figures& f)
{
    json.key("ranges").begin_object();
    for (const value_figures& value : f.values) {
        json.key(value.info.name);
        if (!value.range.seen) {
            json.null();
            continue;
        }
        json.begin_object();
        json.key("units").value(value.info.units);
        json.key("min").value(value.range.lowest);
        json.key("max").value(value.range.highest);
        json.key("advertised_min").value(value.info.minimum);
        json.key("advertised_max").value(value.info.maximum);
        count(json, "outside", value.outside);
        count(json, "below", value.range.below);
        count(json, "above", value.range.above);
        json.end_object();
    }
    json.end_object();
}

void write_json(json_writer& json, long index, const tablet_name& name, const health_figures& f,
                const std::function<void(json_writer&)>& more)
{
    json.begin_object();
    json.key("type").value("summary");
    json.key("tablet").value(index);
    json.key("name");
    WriteNameJson(json, name);
    count(json, "frames", f.frames);
    json.key("packets").begin_object();
    count(json, "hovering", f.hovering_packets);
    count(json, "touching", f.touching_packets);
    json.end_object();
    json.key("no_packet");
    if (f.no_packet) {
        json.begin_object();
        json.key("reasons").begin_array();
        for (no_packet_reason reason : f.no_packet_reasons)
            json.value(reason_name(reason));
        json.end_array();
        json.key("other_axes").begin_array();
        for (const std::string& axis : f.other_axes)
            json.value(axis);
        json.end_array();
        json.end_object();
    } else {
        json.null();
    }
    json.key("lost").begin_object();
    count(json, "dropped_reports", f.dropped_reports);
    count(json, "frames_not_delivered", f.frames_not_delivered);
    count(json, "events_lost", f.events_lost);
    json.end_object();
    json.key("times").begin_object();
    count(json, "odd", f.frames_with_odd_times);
    count(json, "back", f.frames_back_in_time);
    json.end_object();
    json.key("plugging").begin_object();
    json.key("new_in_session").value(f.plugging.new_in_session);
    count(json, "removed", f.plugging.removed);
    count(json, "came_back", f.plugging.came_back);
    json.end_object();
    const std::pair<const char*, const rate_figures*> states[] = {{"hovering", &f.hovering},
                                                                  {"touching", &f.touching}};
    json.key("report_rate_hz").begin_object();
    for (const auto& state : states) {
        const report_rate& rate = state.second->rate;
        json.key(state.first).value(rate.known ? rate.hz : k_nan, 3);
    }
    json.end_object();
    json.key("intervals_ms").begin_object();
    for (const auto& state : states) {
        json.key(state.first);
        intervals_json(json, *state.second);
    }
    json.end_object();
    pressure_json(json, f.pressure);
    ranges_json(json, f);

    json.key("tools").begin_array();
    for (const auto& tool : f.tools) {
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
    if (f.tools_past_the_list.tools > 0) {
        json.key("tools_not_listed").begin_object();
        count(json, "tools", f.tools_past_the_list.tools);
        count(json, "times_in_range", f.tools_past_the_list.times_in_range);
        json.end_object();
    }
    json.key("buttons").begin_array();
    for (const button_count& button : f.buttons) {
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

}  // namespace

void WriteHealthText(std::ostream& out, std::wostream& wide_out, long index, const std::wstring& name,
                     const std::string& node, const tablet_health& health)
{
    write_text(out, wide_out, index, name, node, SummaryFigures(health));
}

void WriteHealthJson(json_writer& json, long index, const tablet_name& name, const tablet_health& health,
                     const std::function<void(json_writer&)>& more)
{
    write_json(json, index, name, SummaryFigures(health), more);
}

}  // namespace report
