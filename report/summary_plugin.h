// The health summary: a synchronous plugin that feeds each tablet's
// tablet_health (and, for a picture, its tablet_series beside it), and
// writes the summary once the session is over.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>

#include "report/json_lines.h"
#include "report/session_tablets.h"
#include "report/sync_plugin.h"
#include "report/tablet_findings.h"
#include "report/tablet_health.h"
#include "report/tablet_series.h"
#include "report/contact_report.h"
#include "report/touch_contacts.h"

namespace report {

class summary_plugin final : public sync_plugin {
public:
    // `keep_series`: what a picture draws is kept too.
    explicit summary_plugin(std::vector<inventory_tablet> inventory, bool keep_series = false);

    HRESULT STDMETHODCALLTYPE RealTimeStylusEnabled(IRealTimeStylus* source, ULONG count,
                                                    const TABLET_CONTEXT_ID* ids) override;
    HRESULT STDMETHODCALLTYPE RealTimeStylusDisabled(IRealTimeStylus* source, ULONG count,
                                                     const TABLET_CONTEXT_ID* ids) override;
    HRESULT STDMETHODCALLTYPE StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet, STYLUS_ID stylus) override;
    HRESULT STDMETHODCALLTYPE StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet, STYLUS_ID stylus) override;
    HRESULT STDMETHODCALLTYPE StylusDown(IRealTimeStylus*, const StylusInfo* info, ULONG size, LONG* packet,
                                         LONG**) override;
    HRESULT STDMETHODCALLTYPE StylusUp(IRealTimeStylus*, const StylusInfo* info, ULONG size, LONG* packet,
                                       LONG**) override;
    HRESULT STDMETHODCALLTYPE StylusButtonDown(IRealTimeStylus*, STYLUS_ID stylus, const GUID* button,
                                               POINT*) override;
    HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus*, const StylusInfo* info, ULONG count, ULONG length,
                                           LONG* packets, ULONG*, LONG**) override;
    HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus*, const StylusInfo* info, ULONG count, ULONG length,
                                      LONG* packets, ULONG*, LONG**) override;
    HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus* source, IInkTablet* tablet) override;
    HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus* source, LONG index) override;

    // After the session: a summary of each tablet that sent input, in
    // inventory order.
    void WriteText(std::ostream& out, std::wostream& wide_out);
    void WriteJson(json_lines& out);
    // After the session: each tablet that sent input, in inventory order,
    // with its health and its series (null unless kept).
    using tablet_view = std::function<void(const session_tablet&, const tablet_health&, const tablet_series*,
                                           const tablet_findings&)>;
    void EachWithInput(const tablet_view& view);

private:
    ~summary_plugin() override = default;

    // The tablet's health, made on its first use; null for a tablet the
    // stylus did not announce.
    tablet_health* health(TABLET_CONTEXT_ID tablet);
    tablet_series* series(TABLET_CONTEXT_ID tablet);
    tablet_findings& findings(TABLET_CONTEXT_ID tablet) { return m_findings.at(tablet); }
    void packets(const StylusInfo* info, tablet_health::packet_kind kind, ULONG count, ULONG length,
                 const LONG* values);
    // Where a tip lifts or a tool leaves: the frames read from its tablet
    // then, to tell at its removal whether that frame was its last.
    void mark_change(TABLET_CONTEXT_ID tablet);

    std::mutex m_mutex;  // the stylus thread feeds, the main thread writes at the end
    session_tablets m_tablets;
    std::map<TABLET_CONTEXT_ID, tablet_health> m_health;
    const bool m_keep_series;
    std::map<TABLET_CONTEXT_ID, tablet_series> m_series;  // made with the health
    std::map<TABLET_CONTEXT_ID, std::uint64_t> m_frames_at_change;
    std::map<TABLET_CONTEXT_ID, tablet_findings> m_findings;  // made with the health
    // With multi-touch on: each touch screen's contacts, and the pens in
    // range on each physical device, for touch while a pen is there.
    touch_contacts& contacts(TABLET_CONTEXT_ID tablet);
    std::optional<contact_report_facts> contact_facts(TABLET_CONTEXT_ID tablet) const;
    void pen_range(TABLET_CONTEXT_ID tablet, bool in_range);
    std::map<TABLET_CONTEXT_ID, touch_contacts> m_contacts;
    std::map<std::string, int> m_pens_in_range;
    std::map<std::string, TABLET_CONTEXT_ID> m_pen_of_device;  // the pen traced on each physical device
    std::map<TABLET_CONTEXT_ID, int> m_width_index;            // where a touch screen's packets carry WIDTH
};

}  // namespace report
