// A synchronous stylus plugin of the reports: counts its references,
// aggregates the free-threaded marshaler (it is called on the stylus
// thread) and answers every notification with S_OK unless a report
// overrides it.
#pragma once

#include "tabletpc/tabletpc.h"

namespace report {

class sync_plugin : public IStylusSyncPlugin {
public:
    explicit sync_plugin(RealTimeStylusDataInterest interest);
    sync_plugin(const sync_plugin&) = delete;
    sync_plugin& operator=(const sync_plugin&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE RealTimeStylusEnabled(IRealTimeStylus*, ULONG, const TABLET_CONTEXT_ID*) override;
    HRESULT STDMETHODCALLTYPE RealTimeStylusDisabled(IRealTimeStylus*, ULONG, const TABLET_CONTEXT_ID*) override;
    HRESULT STDMETHODCALLTYPE StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID) override;
    HRESULT STDMETHODCALLTYPE StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID) override;
    HRESULT STDMETHODCALLTYPE StylusDown(IRealTimeStylus*, const StylusInfo*, ULONG, LONG*, LONG**) override;
    HRESULT STDMETHODCALLTYPE StylusUp(IRealTimeStylus*, const StylusInfo*, ULONG, LONG*, LONG**) override;
    HRESULT STDMETHODCALLTYPE StylusButtonDown(IRealTimeStylus*, STYLUS_ID, const GUID*, POINT*) override;
    HRESULT STDMETHODCALLTYPE StylusButtonUp(IRealTimeStylus*, STYLUS_ID, const GUID*, POINT*) override;
    HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus*, const StylusInfo*, ULONG, ULONG, LONG*, ULONG*,
                                           LONG**) override;
    HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus*, const StylusInfo*, ULONG, ULONG, LONG*, ULONG*,
                                      LONG**) override;
    HRESULT STDMETHODCALLTYPE CustomStylusDataAdded(IRealTimeStylus*, const GUID*, ULONG, const BYTE*) override;
    HRESULT STDMETHODCALLTYPE SystemEvent(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID, SYSTEM_EVENT,
                                          SYSTEM_EVENT_DATA) override;
    HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus*, IInkTablet*) override;
    HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus*, LONG) override;
    HRESULT STDMETHODCALLTYPE Error(IRealTimeStylus*, IStylusPlugin*, RealTimeStylusDataInterest, HRESULT,
                                    LONG_PTR*) override;
    HRESULT STDMETHODCALLTYPE UpdateMapping(IRealTimeStylus*) override;
    HRESULT STDMETHODCALLTYPE DataInterest(RealTimeStylusDataInterest* data_interest) override;

protected:
    // Deleted by the last Release only.
    virtual ~sync_plugin();

private:
    LONG m_references = 1;
    IUnknown* m_marshaler = nullptr;
    const RealTimeStylusDataInterest m_interest;
};

}  // namespace report
