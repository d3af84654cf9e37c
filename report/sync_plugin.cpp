#include "report/sync_plugin.h"

#include "win32/system.h"

namespace report {

sync_plugin::sync_plugin(RealTimeStylusDataInterest interest) : m_interest(interest)
{
    CoCreateFreeThreadedMarshaler(this, &m_marshaler);
}

sync_plugin::~sync_plugin()
{
    if (m_marshaler != nullptr)
        m_marshaler->Release();
}

HRESULT STDMETHODCALLTYPE sync_plugin::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(riid, HALVORN_IID_OF(IStylusSyncPlugin)) || IsEqualGUID(riid, HALVORN_IID_OF(IUnknown))) {
        *object = static_cast<IStylusSyncPlugin*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualGUID(riid, HALVORN_IID_OF(IMarshal)) && m_marshaler != nullptr)
        return m_marshaler->QueryInterface(riid, object);
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE sync_plugin::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }

ULONG STDMETHODCALLTYPE sync_plugin::Release()
{
    const LONG count = InterlockedDecrement(&m_references);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE sync_plugin::RealTimeStylusEnabled(IRealTimeStylus*, ULONG, const TABLET_CONTEXT_ID*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::RealTimeStylusDisabled(IRealTimeStylus*, ULONG, const TABLET_CONTEXT_ID*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID) { return S_OK; }
HRESULT STDMETHODCALLTYPE sync_plugin::StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::StylusDown(IRealTimeStylus*, const StylusInfo*, ULONG, LONG*, LONG**)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::StylusUp(IRealTimeStylus*, const StylusInfo*, ULONG, LONG*, LONG**)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::StylusButtonDown(IRealTimeStylus*, STYLUS_ID, const GUID*, POINT*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::StylusButtonUp(IRealTimeStylus*, STYLUS_ID, const GUID*, POINT*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::InAirPackets(IRealTimeStylus*, const StylusInfo*, ULONG, ULONG, LONG*,
                                                    ULONG*, LONG**)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::Packets(IRealTimeStylus*, const StylusInfo*, ULONG, ULONG, LONG*, ULONG*,
                                               LONG**)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::CustomStylusDataAdded(IRealTimeStylus*, const GUID*, ULONG, const BYTE*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::SystemEvent(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID, SYSTEM_EVENT,
                                                   SYSTEM_EVENT_DATA)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::TabletAdded(IRealTimeStylus*, IInkTablet*) { return S_OK; }
HRESULT STDMETHODCALLTYPE sync_plugin::TabletRemoved(IRealTimeStylus*, LONG) { return S_OK; }
HRESULT STDMETHODCALLTYPE sync_plugin::Error(IRealTimeStylus*, IStylusPlugin*, RealTimeStylusDataInterest, HRESULT,
                                             LONG_PTR*)
{
    return S_OK;
}
HRESULT STDMETHODCALLTYPE sync_plugin::UpdateMapping(IRealTimeStylus*) { return S_OK; }

HRESULT STDMETHODCALLTYPE sync_plugin::DataInterest(RealTimeStylusDataInterest* data_interest)
{
    if (data_interest == nullptr)
        return E_POINTER;
    *data_interest = m_interest;
    return S_OK;
}

}  // namespace report
