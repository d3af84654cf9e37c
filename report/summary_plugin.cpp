#include "report/summary_plugin.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "report/contact_report.h"
#include "report/findings_report.h"
#include "report/health_report.h"
#include "unicode/utf8.h"

namespace report {

namespace {

constexpr auto k_interest = static_cast<RealTimeStylusDataInterest>(
    RTSDI_RealTimeStylusEnabled | RTSDI_RealTimeStylusDisabled | RTSDI_StylusInRange | RTSDI_StylusOutOfRange |
    RTSDI_StylusDown | RTSDI_StylusUp | RTSDI_StylusButtonDown | RTSDI_InAirPackets | RTSDI_Packets |
    RTSDI_TabletAdded | RTSDI_TabletRemoved);

}  // namespace

summary_plugin::summary_plugin(std::vector<inventory_tablet> inventory, bool keep_series)
    : sync_plugin(k_interest), m_tablets(std::move(inventory)), m_keep_series(keep_series)
{
}

tablet_health* summary_plugin::health(TABLET_CONTEXT_ID tablet)
{
    const auto found = m_health.find(tablet);
    if (found != m_health.end())
        return &found->second;
    const session_tablet* known = m_tablets.find(tablet);
    if (known == nullptr)
        return nullptr;
    std::vector<value_info> values = PacketValues(*known);
    const tablet_tools tools = known->kind == TDK_Touch   ? tablet_tools::touch
                               : known->kind == TDK_Mouse ? tablet_tools::pointer
                                                          : tablet_tools::pen;
    if (m_keep_series)
        m_series.emplace(tablet, tablet_series(values, tools));
    m_findings.emplace(tablet, tablet_findings(values, tools));
    return &m_health.emplace(tablet, tablet_health(std::move(values), tools)).first->second;
}

tablet_series* summary_plugin::series(TABLET_CONTEXT_ID tablet)
{
    const auto found = m_series.find(tablet);
    return found == m_series.end() ? nullptr : &found->second;
}

HRESULT STDMETHODCALLTYPE summary_plugin::RealTimeStylusEnabled(IRealTimeStylus* source, ULONG count,
                                                                const TABLET_CONTEXT_ID* ids)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_health.clear();
    m_series.clear();
    m_findings.clear();
    m_frames_at_change.clear();
    m_contacts.clear();
    m_pens_in_range.clear();
    m_pen_of_device.clear();
    m_width_index.clear();
    m_tablets.enabled(source, count, ids);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::RealTimeStylusDisabled(IRealTimeStylus* source, ULONG,
                                                                 const TABLET_CONTEXT_ID*)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tablets.disabled(source);
    // A tablet whose frames gave no notification is summarised too.
    for (const auto& tablet : m_tablets.tablets()) {
        STYLUS_INPUT_COUNTS counts{};
        if (m_tablets.counts(tablet.first, counts) && counts.framesRead > 0)
            health(tablet.first);
    }
    for (auto& entry : m_health) {
        entry.second.content(m_tablets.content(entry.first));
        findings(entry.first).content(m_tablets.content_for_findings(entry.first));
        STYLUS_INPUT_COUNTS counts{};
        if (!m_tablets.counts(entry.first, counts))
            continue;
        entry.second.lost(counts.droppedReports, counts.framesNotDelivered, counts.eventsLost);
        entry.second.frames_read(counts.framesRead);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet,
                                                        STYLUS_ID stylus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tablets.saw(stylus, tablet);
    if (tablet_health* h = health(tablet)) {
        // Without the device's frames each notification counts as one:
        // only its packet's, then.
        const frame_time time = m_tablets.now();
        if (time.device_clock)
            h->frame(time.serial);
        h->in_range(stylus, m_tablets.identify(stylus));
        tablet_findings& f = findings(tablet);
        f.frame(m_tablets.frame_for_findings());
        f.in_range(stylus);
        if (tablet_series* s = series(tablet))
            s->in_range(stylus);
        if (const std::optional<STYLUS_CONTACT_INFO> contact = m_tablets.contact()) {
            contacts(tablet).begin(stylus, contact->trackingId, contact->slot, time.microseconds);
            if (tablet_series* s = series(tablet))
                s->contact_began(stylus, contact->trackingId, contact->slot);
        } else {
            pen_range(tablet, true);
        }
    }
    return S_OK;
}

touch_contacts& summary_plugin::contacts(TABLET_CONTEXT_ID tablet)
{
    const auto found = m_contacts.find(tablet);
    if (found != m_contacts.end())
        return found->second;
    touch_contacts& made = m_contacts[tablet];
    const session_tablet* known = m_tablets.find(tablet);
    int width = -1;
    if (known != nullptr) {
        for (std::size_t i = 0; i < known->names.size(); ++i) {
            if (known->names[i] == "WIDTH")
                width = static_cast<int>(i);
        }
        if (!known->physical.empty()) {
            for (int pens = m_pens_in_range[known->physical]; pens > 0; --pens)
                made.pen(true);
        }
    }
    m_width_index[tablet] = width;
    const auto judged = m_findings.find(tablet);
    if (judged != m_findings.end())
        judged->second.contacts(&made, known != nullptr ? known->maximum_cursors : 0);
    return made;
}

// A pen tablet's tool coming or going, for the touch screens of its device.
void summary_plugin::pen_range(TABLET_CONTEXT_ID tablet, bool in_range)
{
    const session_tablet* known = m_tablets.find(tablet);
    if (known == nullptr || known->kind != TDK_Pen || known->physical.empty())
        return;
    m_pen_of_device[known->physical] = tablet;
    int& pens = m_pens_in_range[known->physical];
    if (!in_range && pens == 0)
        return;
    pens += in_range ? 1 : -1;
    for (auto& entry : m_contacts) {
        const session_tablet* touch = m_tablets.find(entry.first);
        if (touch != nullptr && touch->physical == known->physical)
            entry.second.pen(in_range);
    }
}

HRESULT STDMETHODCALLTYPE summary_plugin::StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet,
                                                           STYLUS_ID stylus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (tablet_health* h = health(tablet)) {
        // The frame a tool leaves in may have no packet of its own.
        const frame_time time = m_tablets.now();
        if (time.device_clock)
            h->frame(time.serial);
        h->out_of_range(stylus);
        tablet_findings& f = findings(tablet);
        f.frame(m_tablets.frame_for_findings());
        f.out_of_range(stylus);
        mark_change(tablet);
        if (const std::optional<STYLUS_CONTACT_INFO> contact = m_tablets.contact())
            contacts(tablet).end(stylus, contact->replaced != FALSE, time.microseconds);
        else
            pen_range(tablet, false);
    }
    if (tablet_series* s = series(tablet))
        s->out_of_range(stylus);
    return S_OK;
}

void summary_plugin::mark_change(TABLET_CONTEXT_ID tablet)
{
    if (const std::optional<std::uint64_t> frames = m_tablets.frames_read_now(tablet))
        m_frames_at_change[tablet] = *frames;
}

HRESULT STDMETHODCALLTYPE summary_plugin::TabletAdded(IRealTimeStylus* source, IInkTablet* tablet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<added_tablet> added = m_tablets.added(source, tablet);
    if (!added)
        return S_OK;
    if (tablet_health* h = health(added->id))
        h->added(added->came_back, added->node);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::TabletRemoved(IRealTimeStylus* source, LONG index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const TABLET_CONTEXT_ID tablet = m_tablets.removed(source, index);
    tablet_health* h = tablet != 0 ? health(tablet) : nullptr;
    if (h == nullptr)
        return S_OK;
    // The tablet's last lift or leave was in its last frame when no frame
    // was read after it (where the stylus tells).
    const auto marked = m_frames_at_change.find(tablet);
    const std::optional<std::uint64_t> frames = m_tablets.frames_read_now(tablet);
    h->removed(marked == m_frames_at_change.end() || !frames || *frames == marked->second);
    findings(tablet).removed();
    const auto touch = m_contacts.find(tablet);
    if (touch != m_contacts.end()) {
        const frame_time time = m_tablets.now();
        touch->second.removed(time.device_clock ? time.microseconds : 0);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::StylusDown(IRealTimeStylus*, const StylusInfo* info, ULONG size,
                                                     LONG* packet, LONG**)
{
    packets(info, tablet_health::packet_kind::down, 1, size, packet);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::StylusUp(IRealTimeStylus*, const StylusInfo* info, ULONG size,
                                                   LONG* packet, LONG**)
{
    packets(info, tablet_health::packet_kind::up, 1, size, packet);
    if (info != nullptr) {
        std::lock_guard<std::mutex> lock(m_mutex);
        mark_change(info->tcid);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::StylusButtonDown(IRealTimeStylus*, STYLUS_ID stylus, const GUID* button,
                                                           POINT*)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const TABLET_CONTEXT_ID tablet = m_tablets.tablet_of(stylus);
    tablet_health* h = health(tablet);
    if (h != nullptr && button != nullptr)
        h->button_down(*button, m_tablets.button_name(tablet, *button));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::InAirPackets(IRealTimeStylus*, const StylusInfo* info, ULONG count,
                                                       ULONG length, LONG* values, ULONG*, LONG**)
{
    packets(info, tablet_health::packet_kind::hovering, count, length, values);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE summary_plugin::Packets(IRealTimeStylus*, const StylusInfo* info, ULONG count,
                                                  ULONG length, LONG* values, ULONG*, LONG**)
{
    packets(info, tablet_health::packet_kind::touching, count, length, values);
    return S_OK;
}

void summary_plugin::packets(const StylusInfo* info, tablet_health::packet_kind kind, ULONG count, ULONG length,
                             const LONG* values)
{
    if (info == nullptr || values == nullptr || count == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tablets.saw(info->cid, info->tcid);
    tablet_health* h = health(info->tcid);
    if (h == nullptr)
        return;
    const frame_time time = m_tablets.now();
    h->frame(time.serial);
    const ULONG size = length / count;
    tablet_series* s = series(info->tcid);
    const bool contact = size >= 2 && m_tablets.contact().has_value();
    touch_contacts* touch = contact ? &contacts(info->tcid) : nullptr;
    const int width = touch != nullptr ? m_width_index[info->tcid] : -1;
    tablet_findings& f = findings(info->tcid);
    f.frame(m_tablets.frame_for_findings());
    for (ULONG p = 0; p < count; ++p) {
        const LONG* packet = values + static_cast<std::size_t>(p) * size;
        h->packet(info->cid, info->bIsInvertedCursor != FALSE, kind, packet, size, time.microseconds);
        if (s != nullptr)
            s->packet(info->cid, info->bIsInvertedCursor != FALSE, kind, packet, size, time.microseconds);
        if (touch != nullptr)
            touch->packet(info->cid, packet[0], packet[1],
                          width >= 0 && static_cast<ULONG>(width) < size ? packet[width] : -1, time.microseconds);
        f.packet(info->cid, info->bIsInvertedCursor != FALSE, kind, packet, size);
    }
}

namespace {

// The tablets with input, in inventory order (unknown ones last).
template <class Each>
void each_with_input(const std::map<TABLET_CONTEXT_ID, tablet_health>& health, const session_tablets& tablets,
                     Each each)
{
    std::vector<std::pair<LONG, TABLET_CONTEXT_ID>> order;
    for (const auto& entry : health) {
        const session_tablet* known = tablets.find(entry.first);
        if (entry.second.had_input() && known != nullptr)
            order.emplace_back(known->index < 0 ? LONG{0x7FFFFFFF} : known->index, entry.first);
    }
    std::sort(order.begin(), order.end());
    for (const auto& item : order) {
        const session_tablet& known = *tablets.find(item.second);
        each(known, health.at(item.second), item.second);
    }
}

}  // namespace

std::optional<contact_report_facts> summary_plugin::contact_facts(TABLET_CONTEXT_ID id) const
{
    const auto found = m_contacts.find(id);
    const session_tablet* tablet = m_tablets.find(id);
    if (found == m_contacts.end() || tablet == nullptr)
        return std::nullopt;
    contact_report_facts facts;
    facts.contacts = &found->second;
    facts.advertised_slots = tablet->maximum_cursors;
    const std::vector<value_info> values = PacketValues(*tablet);
    facts.millimetres = values.size() >= 2 && values[0].units == "0.01 mm" && values[1].units == "0.01 mm";
    const auto pen = tablet->physical.empty() ? m_pen_of_device.end() : m_pen_of_device.find(tablet->physical);
    if (pen != m_pen_of_device.end()) {
        if (const session_tablet* pen_tablet = m_tablets.find(pen->second)) {
            facts.pen = unicode::utf8_from_wide(pen_tablet->name.shown);
        }
    }
    return facts;
}

void summary_plugin::WriteText(std::ostream& out, std::wostream& wide_out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    bool any = false;
    each_with_input(m_health, m_tablets, [&](const session_tablet& tablet, const tablet_health& h, TABLET_CONTEXT_ID id) {
        WriteHealthText(out, wide_out, tablet.index, tablet.name.shown, tablet.node, h);
        if (const std::optional<contact_report_facts> facts = contact_facts(id))
            WriteContactsText(out, *facts);
        const tablet_findings& f = findings(id);
        WriteFindingsText(out, tablet.index, tablet.node, f.findings(h), f.latency_not_measured());
        any = true;
    });
    if (!any)
        out << std::endl << "Summary: no tablet sent input." << std::endl;
}

void summary_plugin::WriteJson(json_lines& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    each_with_input(m_health, m_tablets, [&](const session_tablet& tablet, const tablet_health& h, TABLET_CONTEXT_ID id) {
        json_writer json;
        const std::optional<contact_report_facts> facts = contact_facts(id);
        WriteHealthJson(json, tablet.index, tablet.name, h,
                        facts ? [&](json_writer& more) { WriteContactsJson(more, *facts); }
                              : std::function<void(json_writer&)>());
        out.write(json.text(), true);
        for (const finding& found : findings(id).findings(h)) {
            json_writer one;
            WriteFindingJson(one, tablet.index, found);
            out.write(one.text(), true);
        }
    });
}

void summary_plugin::EachWithInput(const tablet_view& view)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    each_with_input(m_health, m_tablets,
                    [&](const session_tablet& tablet, const tablet_health& h, TABLET_CONTEXT_ID id) {
                        view(tablet, h, series(id), findings(id));
                    });
}

}  // namespace report
