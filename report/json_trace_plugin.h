// The trace as JSON Lines: a synchronous plugin that writes one object per
// notification and per packet.
#pragma once

#include "report/json_lines.h"
#include "report/json_writer.h"
#include "report/session_tablets.h"
#include "report/sync_plugin.h"

namespace report {

class json_trace_plugin final : public sync_plugin {
public:
    json_trace_plugin(json_lines& out, std::vector<inventory_tablet> inventory);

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
                                               POINT* position) override;
    HRESULT STDMETHODCALLTYPE StylusButtonUp(IRealTimeStylus*, STYLUS_ID stylus, const GUID* button,
                                             POINT* position) override;
    HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus*, const StylusInfo* info, ULONG count, ULONG length,
                                           LONG* packets, ULONG*, LONG**) override;
    HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus*, const StylusInfo* info, ULONG count, ULONG length,
                                      LONG* packets, ULONG*, LONG**) override;
    HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus* source, IInkTablet* tablet) override;
    HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus*, LONG index) override;

private:
    ~json_trace_plugin() override = default;

    // Starts a notification's object: type, event, tablet, stylus, time.
    void begin(const char* event, TABLET_CONTEXT_ID tablet, const STYLUS_ID* stylus, const frame_time& time);
    void notification(const char* event, TABLET_CONTEXT_ID tablet, const STYLUS_ID* stylus);
    // The tip's notification, then the packet it carries.
    void tip(const char* event, bool touching, const StylusInfo* info, ULONG size, const LONG* packet);
    void barrel(const char* event, STYLUS_ID stylus, const GUID* button);
    // `notification` is the one that carried them.
    void packets(const char* notification, const StylusInfo* info, bool touching, ULONG count, ULONG length, const LONG* values,
                 const frame_time& time);
    void write(bool flush);
    double milliseconds(const frame_time& time);

    json_lines& m_out;
    session_tablets m_tablets;
    json_writer m_line;
    bool m_has_origin = false;
    std::int64_t m_origin = 0;
};

}  // namespace report
