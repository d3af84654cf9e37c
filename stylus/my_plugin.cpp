#include "stylus/my_plugin.h"

#include "app/console_printf.h"
#include "stylus/packet_trace.h"

namespace {

HRESULT Trace(const char* notification)
{
    ConsolePrintf(L"%hs\r\n", notification);
    return S_OK;
}

}  // namespace

MyPlugin::MyPlugin() : m_refCount(1), m_marshaler(nullptr)
{
    // Without a marshaler the plugin still works in its own process; it
    // then answers no IMarshal.
    CoCreateFreeThreadedMarshaler(this, &m_marshaler);
}

MyPlugin::~MyPlugin()
{
    if (m_marshaler != nullptr)
        m_marshaler->Release();
}

HRESULT STDMETHODCALLTYPE MyPlugin::QueryInterface(REFIID riid, void** object)
{
    ConsolePrintf(L"%hs ..", "MyPlugin::QueryInterface");
    HRESULT result = E_POINTER;
    if (object != nullptr) {
        *object = nullptr;
        if (IsEqualGUID(riid, HALVORN_IID_OF(IStylusSyncPlugin))) {
            *object = static_cast<IStylusSyncPlugin*>(this);
            AddRef();
            result = S_OK;
        } else if (IsEqualGUID(riid, HALVORN_IID_OF(IMarshal)) && m_marshaler != nullptr) {
            result = m_marshaler->QueryInterface(riid, object);
        } else {
            result = E_NOINTERFACE;
        }
    }
    ConsolePrintf(L"%08x\r\n", static_cast<unsigned>(result));
    return result;
}

ULONG STDMETHODCALLTYPE MyPlugin::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refCount)); }

ULONG STDMETHODCALLTYPE MyPlugin::Release()
{
    const LONG count = InterlockedDecrement(&m_refCount);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE MyPlugin::RealTimeStylusEnabled(IRealTimeStylus*, ULONG, const TABLET_CONTEXT_ID*)
{
    return Trace("MyPlugin::RealTimeStylusEnabled");
}

HRESULT STDMETHODCALLTYPE MyPlugin::RealTimeStylusDisabled(IRealTimeStylus*, ULONG, const TABLET_CONTEXT_ID*)
{
    return Trace("MyPlugin::RealTimeStylusDisabled");
}

HRESULT STDMETHODCALLTYPE MyPlugin::StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID)
{
    return Trace("MyPlugin::StylusInRange");
}

HRESULT STDMETHODCALLTYPE MyPlugin::StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID)
{
    return Trace("MyPlugin::StylusOutOfRange");
}

HRESULT STDMETHODCALLTYPE MyPlugin::StylusDown(IRealTimeStylus*, const StylusInfo*, ULONG, LONG*, LONG**)
{
    return Trace("MyPlugin::StylusDown");
}

HRESULT STDMETHODCALLTYPE MyPlugin::StylusUp(IRealTimeStylus*, const StylusInfo*, ULONG, LONG*, LONG**)
{
    return Trace("MyPlugin::StylusUp");
}

HRESULT STDMETHODCALLTYPE MyPlugin::StylusButtonDown(IRealTimeStylus*, STYLUS_ID, const GUID*, POINT*)
{
    return Trace("MyPlugin::StylusButtonDown");
}

HRESULT STDMETHODCALLTYPE MyPlugin::StylusButtonUp(IRealTimeStylus*, STYLUS_ID, const GUID*, POINT*)
{
    return Trace("MyPlugin::StylusButtonUp");
}

HRESULT STDMETHODCALLTYPE MyPlugin::InAirPackets(IRealTimeStylus*, const StylusInfo*, ULONG packet_count,
                                                 ULONG buffer_length, LONG* packets, ULONG*, LONG**)
{
    TracePackets(false, packet_count, buffer_length, packets);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MyPlugin::Packets(IRealTimeStylus*, const StylusInfo*, ULONG packet_count,
                                            ULONG buffer_length, LONG* packets, ULONG*, LONG**)
{
    TracePackets(true, packet_count, buffer_length, packets);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MyPlugin::CustomStylusDataAdded(IRealTimeStylus*, const GUID*, ULONG, const BYTE*)
{
    return Trace("MyPlugin::CustomStylusDataAdded");
}

HRESULT STDMETHODCALLTYPE MyPlugin::SystemEvent(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID, SYSTEM_EVENT,
                                                SYSTEM_EVENT_DATA)
{
    return Trace("MyPlugin::SystemEvent");
}

HRESULT STDMETHODCALLTYPE MyPlugin::TabletAdded(IRealTimeStylus*, IInkTablet*)
{
    return Trace("MyPlugin::TabletAdded");
}

HRESULT STDMETHODCALLTYPE MyPlugin::TabletRemoved(IRealTimeStylus*, LONG) { return Trace("MyPlugin::TabletRemoved"); }

HRESULT STDMETHODCALLTYPE MyPlugin::Error(IRealTimeStylus*, IStylusPlugin*, RealTimeStylusDataInterest, HRESULT,
                                          LONG_PTR*)
{
    return Trace("MyPlugin::Error");
}

HRESULT STDMETHODCALLTYPE MyPlugin::UpdateMapping(IRealTimeStylus*) { return Trace("MyPlugin::UpdateMapping"); }

HRESULT STDMETHODCALLTYPE MyPlugin::DataInterest(RealTimeStylusDataInterest* data_interest)
{
    if (data_interest == nullptr)
        return E_POINTER;
    *data_interest = RTSDI_AllData;
    return S_OK;
}
