/*
 * Turns the notifications and packets of a real-time stylus into JSON Lines, one object per event
 * or packet. Each callback builds its object in the shared m_line, and write hands the text to
 * m_out and clears the line, so one object must be finished before the next begins. m_tablets
 * follows the session and supplies tablet indexes, value names, frame times and contacts. Session
 * changes and notifications are flushed at once, while packets wait in the buffer.
 */
#include "report/json_trace_plugin.h"

#include <cmath>
#include <limits>

#include "inventory/packet_position.h"
#include "report/tablet_health.h"

namespace report {

namespace {

// The stylus calls a plugin for the events it declares an interest in, so a callback added below
// also needs its flag here. The cast is needed because joining enum values with | gives an
// integer.
constexpr auto k_interest = static_cast<RealTimeStylusDataInterest>(
    RTSDI_RealTimeStylusEnabled | RTSDI_RealTimeStylusDisabled | RTSDI_StylusInRange | RTSDI_StylusOutOfRange |
    RTSDI_StylusDown | RTSDI_StylusUp | RTSDI_StylusButtonDown | RTSDI_StylusButtonUp | RTSDI_InAirPackets |
    RTSDI_Packets | RTSDI_TabletAdded | RTSDI_TabletRemoved);

}  // namespace

// json_lines cannot be copied, so m_out refers to the caller's object, which must outlive the
// plugin. The inventory is moved on into m_tablets.
json_trace_plugin::json_trace_plugin(json_lines& out, std::vector<inventory_tablet> inventory)
    : sync_plugin(k_interest), m_out(out), m_tablets(std::move(inventory))
{
}

// Expects a closed object in m_line. Clearing it afterwards is what lets the next callback start
// from an empty line.
void json_trace_plugin::write(bool flush)
{
    m_out.write(m_line.text(), flush);
    m_line.clear();
}

double json_trace_plugin::milliseconds(const frame_time& time)
{
    // Times count from the session's first frame, on the device's clock.
    if (!m_has_origin) {
        // The first time asked for after a session starts becomes zero. With an origin of 5000000,
        // a later time of 5007500 gives 7.5 ms.
        m_has_origin = true;
        m_origin = time.microseconds;
    }
    return static_cast<double>(time.microseconds - m_origin) / 1000.0;
}

// Opens an object and writes the keys that notifications and packets share, leaving it open for
// the caller to add to and close. A null event marks a packet, and a null stylus leaves that key
// out.
void json_trace_plugin::begin(const char* event, TABLET_CONTEXT_ID tablet, const STYLUS_ID* stylus,
                              const frame_time& time)
{
    m_line.begin_object();
    m_line.key("type").value(event == nullptr ? "packet" : "notification");
    if (event != nullptr)
        m_line.key("event").value(event);
    // A context that m_tablets does not know gets the index -1, so its events are still written.
    const session_tablet* known = m_tablets.find(tablet);
    m_line.key("tablet").value(static_cast<long long>(known != nullptr ? known->index : -1));
    if (stylus != nullptr)
        m_line.key("stylus").value(static_cast<unsigned long long>(*stylus));
    m_line.key("time_ms").value(milliseconds(time), 3);
}

void json_trace_plugin::notification(const char* event, TABLET_CONTEXT_ID tablet, const STYLUS_ID* stylus)
{
    begin(event, tablet, stylus, m_tablets.now());
    m_line.end_object();
    write(true);
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::RealTimeStylusEnabled(IRealTimeStylus* source, ULONG count,
                                                                   const TABLET_CONTEXT_ID* ids)
{
    // Must come before the loop below, which lists the tablets as this call leaves them.
    m_tablets.enabled(source, count, ids);
    // Makes time_ms start from zero again in each session.
    m_has_origin = false;
    m_line.begin_object();
    m_line.key("type").value("session");
    m_line.key("event").value("RealTimeStylusEnabled");
    m_line.key("tablets").begin_array();
    for (const auto& entry : m_tablets.tablets())
        m_line.value(static_cast<long long>(entry.second.index));
    m_line.end_array();
    m_line.end_object();
    write(true);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::RealTimeStylusDisabled(IRealTimeStylus* source, ULONG,
                                                                    const TABLET_CONTEXT_ID*)
{
    m_tablets.disabled(source);
    m_line.begin_object();
    m_line.key("type").value("session");
    m_line.key("event").value("RealTimeStylusDisabled");
    m_line.end_object();
    write(true);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet,
                                                           STYLUS_ID stylus)
{
    // Noted before anything is written. Button callbacks carry no tablet context, and barrel later
    // asks m_tablets which tablet the stylus belongs to.
    m_tablets.saw(stylus, tablet);
    notification("StylusInRange", tablet, &stylus);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet,
                                                              STYLUS_ID stylus)
{
    notification("StylusOutOfRange", tablet, &stylus);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::StylusDown(IRealTimeStylus*, const StylusInfo* info, ULONG size,
                                                        LONG* packet, LONG**)
{
    tip("StylusDown", true, info, size, packet);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::StylusUp(IRealTimeStylus*, const StylusInfo* info, ULONG size,
                                                      LONG* packet, LONG**)
{
    // The packet that comes with lifting the tip is written with touching false, although it ends
    // a contact.
    tip("StylusUp", false, info, size, packet);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::StylusButtonDown(IRealTimeStylus*, STYLUS_ID stylus,
                                                              const GUID* button, POINT*)
{
    barrel("StylusButtonDown", stylus, button);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::StylusButtonUp(IRealTimeStylus*, STYLUS_ID stylus, const GUID* button,
                                                            POINT*)
{
    barrel("StylusButtonUp", stylus, button);
    return S_OK;
}

// Writes two lines for one event: the notification, then the packet that came with it. Null info
// drops both, while a null packet drops just the second.
void json_trace_plugin::tip(const char* event, bool touching, const StylusInfo* info, ULONG size, const LONG* packet)
{
    if (info == nullptr)
        return;
    // Read once and used for both lines, so they carry the same time_ms.
    const frame_time time = m_tablets.now();
    begin(event, info->tcid, &info->cid, time);
    m_line.end_object();
    write(true);
    // With a count of 1, the whole size is taken as the length of a single packet.
    packets(event, info, touching, 1, size, packet, time);
}

void json_trace_plugin::barrel(const char* event, STYLUS_ID stylus, const GUID* button)
{
    // The callback names the stylus but not its tablet, so the tablet is looked up from the
    // stylus.
    begin(event, m_tablets.tablet_of(stylus), &stylus, m_tablets.now());
    if (button != nullptr)
        m_line.key("button").value(guid_text(*button));
    m_line.end_object();
    write(true);
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::InAirPackets(IRealTimeStylus*, const StylusInfo* info, ULONG count,
                                                          ULONG length, LONG* values, ULONG*, LONG**)
{
    // The output parameters stay untouched here and in Packets, as the plugin watches the packets
    // and does not replace them.
    packets("InAirPackets", info, false, count, length, values, m_tablets.now());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::Packets(IRealTimeStylus*, const StylusInfo* info, ULONG count,
                                                     ULONG length, LONG* values, ULONG*, LONG**)
{
    packets("Packets", info, true, count, length, values, m_tablets.now());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::TabletAdded(IRealTimeStylus* source, IInkTablet* tablet)
{
    // Its packets are named from its layout from now on.
    const std::optional<added_tablet> added = m_tablets.added(source, tablet);
    // Looked up after added has taken the tablet in. If that gave nothing, the pointer stays null,
    // the index becomes -1 and the name null, and the event is still reported.
    const session_tablet* known = added ? m_tablets.find(added->id) : nullptr;
    m_line.begin_object();
    m_line.key("type").value("notification");
    m_line.key("event").value("TabletAdded");
    m_line.key("tablet").value(static_cast<long long>(known != nullptr ? known->index : -1));
    m_line.key("name");
    if (known != nullptr)
        WriteNameJson(m_line, known->name);
    else
        m_line.null();
    m_line.key("node");
    if (added && !added->node.empty())
        m_line.value(added->node);
    else
        m_line.null();
    m_line.end_object();
    write(true);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE json_trace_plugin::TabletRemoved(IRealTimeStylus*, LONG index)
{
    m_line.begin_object();
    m_line.key("type").value("notification");
    m_line.key("event").value("TabletRemoved");
    // The stylus' own index of the tablet, which need not be the inventory's.
    m_line.key("stylus_tablet_index").value(static_cast<long long>(index));
    m_line.end_object();
    write(true);
    return S_OK;
}

void json_trace_plugin::packets(const char* notification, const StylusInfo* info, bool touching, ULONG count, ULONG length,
                                const LONG* values, const frame_time& time)
{
    // The test for a count of zero also guards the division that follows.
    if (info == nullptr || values == nullptr || count == 0)
        return;
    // The length covers all packets of the call together: 12 values in 3 packets make 4 each, and
    // the third packet starts at value 8.
    const ULONG size = length / count;
    const session_tablet* tablet = m_tablets.find(info->tcid);
    // Names only for packets of the layout's shape, as in the text trace.
    const bool named = tablet != nullptr && tablet->names.size() == size;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Read once per call, so all packets of a batch carry the same contact and slot; without a
    // contact both keys are left out.
    const std::optional<STYLUS_CONTACT_INFO> contact = m_tablets.contact();
    for (ULONG p = 0; p < count; ++p) {
        const LONG* packet = values + static_cast<std::size_t>(p) * size;
        // Packets of one batch share one frame time, so equal time_ms values in a row are normal.
        begin(nullptr, info->tcid, &info->cid, time);
        m_line.key("notification").value(notification);
        if (contact) {
            m_line.key("contact").value(static_cast<long long>(contact->trackingId));
            m_line.key("slot").value(static_cast<long long>(contact->slot));
        }
        m_line.key("touching").value(touching);
        m_line.key("inverted").value(info->bIsInvertedCursor != FALSE);
        double x_cm = nan;
        double y_cm = nan;
        // The stylus puts X and Y first in a packet. Without a matching layout there is no scale
        // or resolution to convert with, so both positions stay NaN, for not known.
        if (named && size >= 2) {
            x_cm = PacketCentimetres(packet[0], tablet->scale_x, tablet->properties[0].PropertyMetrics.fResolution);
            y_cm = PacketCentimetres(packet[1], tablet->scale_y, tablet->properties[1].PropertyMetrics.fResolution);
        }
        m_line.key("x_cm").value(x_cm, 4);
        m_line.key("y_cm").value(y_cm, 4);
        m_line.key("values").begin_object();
        for (ULONG j = 0; j < size; ++j) {
            // Without a matching layout the position in the packet serves as the key, "0", "1" and
            // so on, so the raw values are kept.
            if (named)
                m_line.key(tablet->names[j]);
            else
                m_line.key(std::to_string(j));
            m_line.value(static_cast<long long>(packet[j]));
        }
        m_line.end_object();
        m_line.end_object();
        // Not flushed, since packets come at the report rate; the next notification pushes them
        // out ahead of itself.
        write(false);
    }
}

}  // namespace report
