#include "report/health_report.h"

#include <cstdio>
#include <limits>
#include <ostream>
#include <utility>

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

// Where `value` lies in the advertised range, in per cent.
double percent(long long value, const value_info& info)
{
    const double span = static_cast<double>(info.maximum) - static_cast<double>(info.minimum);
    return span > 0 ? (static_cast<double>(value) - static_cast<double>(info.minimum)) * 100.0 / span : 0.0;
}

std::string times(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); }

void rate_text(std::ostream& out, const char* state, const interval_statistics& intervals)
{
    out << "  report rate " << state << ": ";
    if (intervals.count() == 0) {
        out << "none" << std::endl;
        return;
    }
    const double median = intervals.median();
    out << fixed(RateHz(median), 1) << " Hz (interval median " << fixed(median / 1000.0, 3) << " ms, 99th percentile "
        << fixed(intervals.quantile(0.99) / 1000.0, 3) << " ms, max "
        << fixed(static_cast<double>(intervals.maximum()) / 1000.0, 3) << " ms; "
        << intervals.count_above(2.0 * median) << " gaps over twice the median, " << intervals.count()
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
        line += " (of " + std::to_string(info.minimum) + ".." + std::to_string(info.maximum) + ")";
    }
    if (!line.empty())
        out << "  " << label << ": " << line << std::endl;
}

void pressure_text(std::ostream& out, const tablet_health& health)
{
    const int index = health.pressure_index();
    if (index < 0) {
        out << "  pressure: not reported by this tablet" << std::endl;
        return;
    }
    const value_info& info = health.values()[static_cast<std::size_t>(index)];
    const value_range& reached = health.pressure_nonzero();
    if (!reached.seen) {
        out << "  pressure: never above " << info.minimum << " (of " << info.minimum << ".." << info.maximum << ")"
            << std::endl;
    } else {
        out << "  pressure: lowest above zero " << reached.lowest << " (" << fixed(percent(reached.lowest, info), 1)
            << " %), highest " << reached.highest << " (" << fixed(percent(reached.highest, info), 1) << " %) of "
            << info.minimum << ".." << info.maximum << "; "
            << (reached.highest >= info.maximum ? "full pressure reached" : "full pressure NOT reached")
            << std::endl;
    }
    const value_range& contact = health.pressure_at_contact();
    if (contact.seen)
        out << "  pressure at first contact: " << contact.lowest << " to " << contact.highest << " over "
            << health.contacts() << (health.contacts() == 1 ? " contact" : " contacts") << std::endl;
    if (health.stuck_at_lift() == 0 && health.stuck_at_leave() == 0) {
        if (health.contacts() > 0 || health.hovering_packets() > 0)
            out << "  nib: pressure back to zero every time the tip lifted and the tool left" << std::endl;
        return;
    }
    out << "  nib: STUCK - pressure still above zero (up to " << health.stuck_pressure() << ", "
        << fixed(percent(health.stuck_pressure(), info), 1) << " %) " << times(health.stuck_at_lift())
        << " when the tip lifted, " << times(health.stuck_at_leave()) << " when the tool left range" << std::endl;
}

}  // namespace

double RateHz(double median_us) { return median_us > 0 ? 1000000.0 / median_us : 0.0; }

void WriteHealthText(std::ostream& out, std::wostream& wide_out, long index, const std::wstring& name,
                     const tablet_health& health)
{
    out << std::endl;
    out.flush();
    wide_out << L"Summary of tablet " << index << L": " << name << std::endl;
    out << "  frames: " << health.frames() << ", packets hovering: " << health.hovering_packets()
        << ", touching: " << health.touching_packets() << std::endl;
    out << "  lost: events dropped by the device (SYN_DROPPED) " << times(health.dropped_events()) << ", "
        << health.undelivered_frames() << " frames the trace did not keep up with" << std::endl;
    rate_text(out, "hovering", health.hovering_intervals());
    rate_text(out, "touching", health.touching_intervals());
    pressure_text(out, health);
    ranges_text(out, "tilt", health, k_tilt_names, sizeof k_tilt_names / sizeof k_tilt_names[0]);
    ranges_text(out, "distance", health, &k_distance_name, 1);

    std::string tools;
    for (const auto& tool : health.tools()) {
        if (!tools.empty())
            tools += ", ";
        tools += tool.first.kind;
        if (tool.first.serial != 0)
            tools += " serial " + std::to_string(tool.first.serial);
        tools += " (" + times(tool.second) + " in range)";
    }
    out << "  tools: " << (tools.empty() ? "none" : tools) << std::endl;
    std::string buttons;
    for (const auto& button : health.buttons()) {
        if (!buttons.empty())
            buttons += ", ";
        buttons += guid_text(button.first) + " pressed " + times(button.second);
    }
    out << "  buttons: " << (buttons.empty() ? "none pressed" : buttons) << std::endl;
}

namespace {

void intervals_json(json_writer& json, const interval_statistics& intervals)
{
    if (intervals.count() == 0) {
        json.null();
        return;
    }
    const double median = intervals.median();
    json.begin_object();
    json.key("count").value(static_cast<unsigned long long>(intervals.count()));
    json.key("median").value(median / 1000.0, 3);
    json.key("p99").value(intervals.quantile(0.99) / 1000.0, 3);
    json.key("max").value(static_cast<double>(intervals.maximum()) / 1000.0, 3);
    json.key("gaps").value(static_cast<unsigned long long>(intervals.count_above(2.0 * median)));
    json.end_object();
}

void rate_json(json_writer& json, const interval_statistics& intervals)
{
    if (intervals.count() == 0)
        json.null();
    else
        json.value(RateHz(intervals.median()), 3);
}

void range_json(json_writer& json, const value_range& range)
{
    if (!range.seen) {
        json.null();
        return;
    }
    json.begin_object();
    json.key("min").value(range.lowest);
    json.key("max").value(range.highest);
    json.end_object();
}

}  // namespace

void WriteHealthJson(json_writer& json, long index, const std::wstring& name, const tablet_health& health)
{
    json.begin_object();
    json.key("type").value("summary");
    json.key("tablet").value(index);
    json.key("name").value(std::wstring_view(name));
    json.key("frames").value(static_cast<unsigned long long>(health.frames()));
    json.key("packets").begin_object();
    json.key("hovering").value(static_cast<unsigned long long>(health.hovering_packets()));
    json.key("touching").value(static_cast<unsigned long long>(health.touching_packets()));
    json.end_object();
    json.key("lost").begin_object();
    json.key("dropped_reports").value(static_cast<unsigned long long>(health.dropped_events()));
    json.key("frames_not_delivered").value(static_cast<unsigned long long>(health.undelivered_frames()));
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

    json.key("pressure").begin_object();
    const int pressure = health.pressure_index();
    const value_range& reached = health.pressure_nonzero();
    if (pressure >= 0 && reached.seen) {
        json.key("min_nonzero").value(reached.lowest);
        json.key("max").value(reached.highest);
    } else {
        json.key("min_nonzero").null();
        json.key("max").null();
    }
    if (pressure >= 0) {
        const value_info& info = health.values()[static_cast<std::size_t>(pressure)];
        json.key("advertised_min").value(info.minimum);
        json.key("advertised_max").value(info.maximum);
        json.key("min_nonzero_percent").value(reached.seen ? percent(reached.lowest, info) : std::numeric_limits<double>::quiet_NaN(), 2);
        json.key("max_percent").value(reached.seen ? percent(reached.highest, info) : std::numeric_limits<double>::quiet_NaN(), 2);
    } else {
        json.key("advertised_min").null();
        json.key("advertised_max").null();
    }
    json.key("at_contact");
    range_json(json, health.pressure_at_contact());
    json.key("contacts").value(static_cast<unsigned long long>(health.contacts()));
    json.key("stuck_at_lift").value(static_cast<unsigned long long>(health.stuck_at_lift()));
    json.key("stuck_at_leave").value(static_cast<unsigned long long>(health.stuck_at_leave()));
    json.key("stuck_max").value(health.stuck_pressure());
    json.end_object();

    json.key("ranges").begin_object();
    for (std::size_t i = 0; i < health.values().size(); ++i) {
        const value_info& info = health.values()[i];
        json.key(info.name);
        if (!health.ranges()[i].seen) {
            json.null();
            continue;
        }
        json.begin_object();
        json.key("min").value(health.ranges()[i].lowest);
        json.key("max").value(health.ranges()[i].highest);
        json.key("advertised_min").value(info.minimum);
        json.key("advertised_max").value(info.maximum);
        json.end_object();
    }
    json.end_object();

    json.key("tools").begin_array();
    for (const auto& tool : health.tools()) {
        json.begin_object();
        json.key("kind").value(tool.first.kind);
        json.key("serial").value(tool.first.serial);
        json.key("times_in_range").value(static_cast<unsigned long long>(tool.second));
        json.end_object();
    }
    json.end_array();
    json.key("buttons").begin_array();
    for (const auto& button : health.buttons()) {
        json.begin_object();
        json.key("button").value(guid_text(button.first));
        json.key("presses").value(static_cast<unsigned long long>(button.second));
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

}  // namespace report
