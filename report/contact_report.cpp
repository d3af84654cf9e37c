#include "report/contact_report.h"

#include "report/fixed_text.h"

#include <limits>
#include <ostream>

namespace report {

namespace {

// The most contacts the text lists one by one; JSON lists every one kept.
constexpr std::size_t k_listed = 32;

double seconds(std::int64_t us) { return static_cast<double>(us) / 1e6; }

double duration_s(const contact_record& c) { return seconds(c.end_us - c.begin_us); }

// Packets per second over the contact's time; NaN for a contact of one instant.
double rate_hz(const contact_record& c)
{
    const double d = duration_s(c);
    return c.packets > 1 && d > 0.0 ? static_cast<double>(c.packets - 1) / d
                                    : std::numeric_limits<double>::quiet_NaN();
}

std::int64_t first_begin(const touch_contacts& t) { return t.contacts().empty() ? 0 : t.contacts().front().begin_us; }

}  // namespace

void WriteContactsText(std::ostream& out, const contact_report_facts& facts)
{
    const touch_contacts& t = *facts.contacts;
    out << "  contacts: " << t.seen() << " seen, at most " << t.most_at_once() << " at once";
    if (t.most_at_once() > 0)
        out << " (" << fixed(seconds(t.most_at_once_us() - first_begin(t)), 3) << " s after the first began)";
    out << "; slots: " << t.per_slot().size() << " used";
    if (facts.advertised_slots > 0)
        out << " of " << facts.advertised_slots << " advertised";
    out << std::endl;
    std::string slots;
    for (const auto& slot : t.per_slot())
        slots += (slots.empty() ? "" : ", ") + std::to_string(slot.first) + ": " + std::to_string(slot.second);
    out << "  contacts per slot: " << (slots.empty() ? "none" : slots) << std::endl;
    out << "  contacts ended without a lift (their slot taken by another tracking id): " << t.replaced() << std::endl;
    if (!facts.pen.empty())
        out << "  touch while the pen (" << facts.pen << ") was in range: " << t.with_pen() << " contacts" << std::endl;
    std::size_t listed = 0;
    for (const contact_record& c : t.contacts()) {
        if (listed++ == k_listed)
            break;
        out << "  contact " << c.tracking_id << " (slot " << c.slot << "): " << fixed(duration_s(c), 3) << " s, ";
        if (facts.millimetres)
            out << fixed(c.path / 100.0, 1) << " mm, ";
        else
            out << fixed(c.path, 0) << " device units of path, ";
        out << c.packets << " packets";
        const double rate = rate_hz(c);
        if (rate == rate)
            out << ", " << fixed(rate, 1) << " Hz";
        if (c.gone)
            out << ", still down when its device went away";
        else if (!c.ended)
            out << ", still down at the end";
        else if (c.replaced)
            out << ", ended without a lift";
        if (c.with_pen)
            out << ", with the pen in range";
        out << std::endl;
    }
    const std::uint64_t rest = t.seen() - std::min<std::uint64_t>(t.seen(), k_listed);
    if (rest > 0)
        out << "  ... " << rest << " more contacts not listed" << std::endl;
}

void WriteContactsJson(json_writer& json, const contact_report_facts& facts)
{
    const touch_contacts& t = *facts.contacts;
    json.key("contacts").begin_object();
    json.key("seen").value(static_cast<unsigned long long>(t.seen()));
    json.key("most_at_once").value(static_cast<unsigned long long>(t.most_at_once()));
    json.key("most_at_once_s");
    if (t.most_at_once() > 0)
        json.value(seconds(t.most_at_once_us() - first_begin(t)), 6);
    else
        json.null();
    json.key("advertised_slots");
    if (facts.advertised_slots > 0)
        json.value(facts.advertised_slots);
    else
        json.null();
    json.key("slots_used").value(static_cast<unsigned long long>(t.per_slot().size()));
    json.key("per_slot").begin_object();
    for (const auto& slot : t.per_slot())
        json.key(std::to_string(slot.first)).value(static_cast<unsigned long long>(slot.second));
    json.end_object();
    json.key("ended_without_lift").value(static_cast<unsigned long long>(t.replaced()));
    json.key("with_pen_in_range");
    if (!facts.pen.empty())
        json.value(static_cast<unsigned long long>(t.with_pen()));
    else
        json.null();
    json.key("pen");
    if (!facts.pen.empty())
        json.value(facts.pen);
    else
        json.null();
    json.key("not_listed").value(static_cast<unsigned long long>(t.not_kept()));
    json.key("list").begin_array();
    for (const contact_record& c : t.contacts()) {
        json.begin_object();
        json.key("contact").value(c.tracking_id);
        json.key("slot").value(c.slot);
        json.key("duration_s").value(duration_s(c), 6);
        json.key("path_mm");
        if (facts.millimetres)
            json.value(c.path / 100.0, 2);
        else
            json.null();
        json.key("path_packet_units").value(c.path, 1);
        json.key("packets").value(static_cast<unsigned long long>(c.packets));
        json.key("rate_hz").value(rate_hz(c), 2);
        json.key("ended").value(c.ended);
        json.key("without_lift").value(c.replaced);
        json.key("with_pen").value(c.with_pen);
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

}  // namespace report
