// The stylus layer's synchronous plugin: traces every notification and
// hands packets to the packet trace. Callable from any thread: it
// aggregates the free-threaded marshaler and its only state is its count.
#pragma once

#include "tabletpc/tabletpc.h"

class MyPlugin : public IStylusSyncPlugin {
public:
    // Count 1, owned by the creator.
    MyPlugin();
    MyPlugin(const MyPlugin&) = delete;
    MyPlugin& operator=(const MyPlugin&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE RealTimeStylusEnabled(IRealTimeStylus* source, ULONG count,
                                                    const TABLET_CONTEXT_ID* tablet_context_ids) override;
    HRESULT STDMETHODCALLTYPE RealTimeStylusDisabled(IRealTimeStylus* source, ULONG count,
                                                     const TABLET_CONTEXT_ID* tablet_context_ids) override;
    HRESULT STDMETHODCALLTYPE StylusInRange(IRealTimeStylus* source, TABLET_CONTEXT_ID tablet_context_id,
                                            STYLUS_ID stylus_id) override;
    HRESULT STDMETHODCALLTYPE StylusOutOfRange(IRealTimeStylus* source, TABLET_CONTEXT_ID tablet_context_id,
                                               STYLUS_ID stylus_id) override;
    HRESULT STDMETHODCALLTYPE StylusDown(IRealTimeStylus* source, const StylusInfo* stylus_info,
                                         ULONG properties_per_packet, LONG* packet, LONG** in_out_packet) override;
    HRESULT STDMETHODCALLTYPE StylusUp(IRealTimeStylus* source, const StylusInfo* stylus_info,
                                       ULONG properties_per_packet, LONG* packet, LONG** in_out_packet) override;
    HRESULT STDMETHODCALLTYPE StylusButtonDown(IRealTimeStylus* source, STYLUS_ID stylus_id, const GUID* button,
                                               POINT* stylus_position) override;
    HRESULT STDMETHODCALLTYPE StylusButtonUp(IRealTimeStylus* source, STYLUS_ID stylus_id, const GUID* button,
                                             POINT* stylus_position) override;
    HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus* source, const StylusInfo* stylus_info, ULONG packet_count,
                                           ULONG buffer_length, LONG* packets, ULONG* in_out_packet_count,
                                           LONG** in_out_packets) override;
    HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus* source, const StylusInfo* stylus_info, ULONG packet_count,
                                      ULONG buffer_length, LONG* packets, ULONG* in_out_packet_count,
                                      LONG** in_out_packets) override;
    HRESULT STDMETHODCALLTYPE CustomStylusDataAdded(IRealTimeStylus* source, const GUID* data_id, ULONG byte_count,
                                                    const BYTE* data) override;
    HRESULT STDMETHODCALLTYPE SystemEvent(IRealTimeStylus* source, TABLET_CONTEXT_ID tablet_context_id,
                                          STYLUS_ID stylus_id, SYSTEM_EVENT event,
                                          SYSTEM_EVENT_DATA event_data) override;
    HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus* source, IInkTablet* tablet) override;
    HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus* source, LONG tablet_index) override;
    HRESULT STDMETHODCALLTYPE Error(IRealTimeStylus* source, IStylusPlugin* plugin,
                                    RealTimeStylusDataInterest data_interest, HRESULT error_code,
                                    LONG_PTR* key) override;
    HRESULT STDMETHODCALLTYPE UpdateMapping(IRealTimeStylus* source) override;
    HRESULT STDMETHODCALLTYPE DataInterest(RealTimeStylusDataInterest* data_interest) override;

    // Deleted by the last Release only.
    virtual ~MyPlugin();

private:
    LONG m_refCount;
    IUnknown* m_marshaler;
};
