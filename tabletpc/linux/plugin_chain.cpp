#include "tabletpc/linux/plugin_chain.h"

#include <algorithm>
#include <new>

#include "tabletpc/linux/ink_tablet.h"

namespace tabletpc {

STYLUS_ID stylus_id_of(TABLET_CONTEXT_ID tablet, local_stylus_id cursor) { return tablet << 8 | (cursor & 0xFFu); }

plugin_chain::~plugin_chain()
{
    for (const entry& e : m_entries)
        e.plugin->Release();
}

HRESULT plugin_chain::add(ULONG index, IStylusSyncPlugin* plugin)
{
    if (plugin == nullptr)
        return E_POINTER;
    if (index > m_entries.size())
        return E_INVALIDARG;

    IStylusSyncPlugin* sync = nullptr;
    HRESULT hr = plugin->QueryInterface(IID_IStylusSyncPlugin, reinterpret_cast<void**>(&sync));
    if (FAILED(hr))
        return hr;
    if (sync == nullptr)
        return E_NOINTERFACE;
    IUnknown* marshal = nullptr;
    hr = sync->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal));
    if (marshal != nullptr)
        marshal->Release();
    if (FAILED(hr) || marshal == nullptr) {
        sync->Release();
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    const bool twice =
        std::any_of(m_entries.begin(), m_entries.end(), [sync](const entry& e) { return e.plugin == sync; });
    RealTimeStylusDataInterest interest = RTSDI_None;
    hr = twice ? E_INVALIDARG : sync->DataInterest(&interest);
    if (FAILED(hr)) {
        sync->Release();
        return hr;
    }
    try {
        m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), entry{sync, interest});
    } catch (const std::bad_alloc&) {
        sync->Release();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

template <class Call>
void plugin_chain::each(RealTimeStylusDataInterest what, Call call)
{
    for (const entry& e : m_entries) {
        if ((e.interest & what) == 0)
            continue;
        const HRESULT hr = call(e.plugin);
        if (SUCCEEDED(hr))
            continue;
        for (const entry& told : m_entries) {
            if (told.interest & RTSDI_Error) {
                LONG_PTR key = 0;
                told.plugin->Error(m_source, e.plugin, what, hr, &key);
            }
        }
    }
}

void plugin_chain::enabled(const std::vector<TABLET_CONTEXT_ID>& tablets)
{
    const auto count = static_cast<ULONG>(tablets.size());
    each(RTSDI_RealTimeStylusEnabled,
         [&](IStylusSyncPlugin* p) { return p->RealTimeStylusEnabled(m_source, count, tablets.data()); });
}

void plugin_chain::disabled(const std::vector<TABLET_CONTEXT_ID>& tablets)
{
    const auto count = static_cast<ULONG>(tablets.size());
    each(RTSDI_RealTimeStylusDisabled,
         [&](IStylusSyncPlugin* p) { return p->RealTimeStylusDisabled(m_source, count, tablets.data()); });
}

void plugin_chain::added(const reader_tablet& tablet)
{
    IInkTablet* object = nullptr;
    try {
        if (FAILED(create_ink_tablet(tablet.device, &object)))
            object = nullptr;
    } catch (const std::bad_alloc&) {
        object = nullptr;
    }
    // Without memory for the object the plugins still hear of the tablet,
    // as of one they cannot ask about.
    each(RTSDI_TabletAdded, [&](IStylusSyncPlugin* p) { return p->TabletAdded(m_source, object); });
    if (object != nullptr)
        object->Release();
}

void plugin_chain::removed(LONG tablet_index)
{
    each(RTSDI_TabletRemoved, [&](IStylusSyncPlugin* p) { return p->TabletRemoved(m_source, tablet_index); });
}

void plugin_chain::frame(TABLET_CONTEXT_ID tablet, const notification_batch& batch, std::size_t packet_size)
{
    const auto size = static_cast<ULONG>(packet_size);
    struct current_guard {
        const stylus_notification*& current;
        ~current_guard() { current = nullptr; }
    } guard{m_current};
    for (const stylus_notification& n : batch.notifications) {
        m_current = &n;
        const StylusInfo info{tablet, stylus_id_of(tablet, n.stylus), n.inverted ? TRUE : FALSE};
        const auto first = batch.values.begin() + static_cast<std::ptrdiff_t>(n.packet);
        m_packet.assign(first, first + static_cast<std::ptrdiff_t>(packet_size));
        // Each plugin gets its own copies of the out-arguments; what it
        // hands back there is not passed on.
        LONG* replaced_packet = nullptr;
        ULONG replaced_count = 0;
        LONG* replaced_packets = nullptr;
        POINT position{packet_size >= 2 ? m_packet[0] : 0, packet_size >= 2 ? m_packet[1] : 0};
        switch (n.kind) {
        case stylus_event_kind::in_range:
            each(RTSDI_StylusInRange,
                 [&](IStylusSyncPlugin* p) { return p->StylusInRange(m_source, tablet, info.cid); });
            break;
        case stylus_event_kind::out_of_range:
            each(RTSDI_StylusOutOfRange,
                 [&](IStylusSyncPlugin* p) { return p->StylusOutOfRange(m_source, tablet, info.cid); });
            break;
        case stylus_event_kind::button_down:
            each(RTSDI_StylusButtonDown,
                 [&](IStylusSyncPlugin* p) { return p->StylusButtonDown(m_source, info.cid, n.button, &position); });
            break;
        case stylus_event_kind::button_up:
            each(RTSDI_StylusButtonUp,
                 [&](IStylusSyncPlugin* p) { return p->StylusButtonUp(m_source, info.cid, n.button, &position); });
            break;
        case stylus_event_kind::down:
            each(RTSDI_StylusDown, [&](IStylusSyncPlugin* p) {
                replaced_packet = nullptr;
                return p->StylusDown(m_source, &info, size, m_packet.data(), &replaced_packet);
            });
            break;
        case stylus_event_kind::up:
            each(RTSDI_StylusUp, [&](IStylusSyncPlugin* p) {
                replaced_packet = nullptr;
                return p->StylusUp(m_source, &info, size, m_packet.data(), &replaced_packet);
            });
            break;
        case stylus_event_kind::packets:
            each(RTSDI_Packets, [&](IStylusSyncPlugin* p) {
                replaced_count = 0;
                replaced_packets = nullptr;
                return p->Packets(m_source, &info, 1, size, m_packet.data(), &replaced_count, &replaced_packets);
            });
            break;
        case stylus_event_kind::in_air_packets:
            each(RTSDI_InAirPackets, [&](IStylusSyncPlugin* p) {
                replaced_count = 0;
                replaced_packets = nullptr;
                return p->InAirPackets(m_source, &info, 1, size, m_packet.data(), &replaced_count,
                                       &replaced_packets);
            });
            break;
        }
    }
}

}  // namespace tabletpc
