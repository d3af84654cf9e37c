#include "report/session_tablets.h"

#include <cstring>
#include <memory>

#include "inventory/property_catalogue.h"
#include "report/tablet_health.h"

using Halvorn::Win32::check_hresult;
using Halvorn::Win32::com_ptr;
using Halvorn::Win32::create_instance;
using Halvorn::Win32::unique_bstr;

namespace report {

std::string PropertyName(const GUID& guid)
{
    for (std::size_t i = 0; i < k_desired_size; ++i) {
        if (std::memcmp(&g_desc[i], &guid, sizeof guid) == 0)
            return g_desc_names[i];
    }
    return guid_text(guid);
}

std::vector<inventory_tablet> ListTablets()
{
    std::vector<inventory_tablet> list;
    com_ptr<IInkTablets> tablets = create_instance<IInkTablets>(CLSID_InkTablets, nullptr, CLSCTX_ALL);
    LONG count = 0;
    check_hresult(tablets->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        inventory_tablet entry{i, L"", TDK_Pen, {}};
        check_hresult(tablets->Item(i, entry.tablet.put()));
        unique_bstr name;
        check_hresult(entry.tablet->get_Name(name.put()));
        entry.name = name.get() != nullptr ? name.get() : L"";
        com_ptr<IInkTablet2> tablet2(entry.tablet);
        check_hresult(tablet2->get_DeviceKind(&entry.kind));
        list.push_back(std::move(entry));
    }
    return list;
}

namespace {

struct task_memory_deleter {
    void operator()(PACKET_PROPERTY* block) const { CoTaskMemFree(block); }
};

}  // namespace

void session_tablets::enabled(IRealTimeStylus* source, ULONG count, const TABLET_CONTEXT_ID* ids)
{
    m_enabled_at = std::chrono::steady_clock::now();
    m_notifications = 0;
    m_tablets.clear();
    m_lost.clear();
    m_stylus_tablets.clear();
    if (source == nullptr)
        return;
    // A stylus without it leaves the frames to the clock here. No reference
    // is kept: the stylus holds this plugin, and lives while it notifies.
    m_frames = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_IStylusFrameInfo, reinterpret_cast<void**>(&m_frames))) &&
        m_frames != nullptr)
        m_frames->Release();

    for (ULONG i = 0; ids != nullptr && i < count; ++i) {
        session_tablet tablet;
        for (const inventory_tablet& known : m_inventory) {
            TABLET_CONTEXT_ID id = 0;
            if (SUCCEEDED(source->GetTabletContextIdFromTablet(known.tablet.get(), &id)) && id == ids[i]) {
                tablet.index = known.index;
                tablet.name = known.name;
                tablet.kind = known.kind;
                break;
            }
        }
        ULONG property_count = 0;
        PACKET_PROPERTY* properties = nullptr;
        if (SUCCEEDED(source->GetPacketDescriptionData(ids[i], &tablet.scale_x, &tablet.scale_y, &property_count,
                                                       &properties))) {
            std::unique_ptr<PACKET_PROPERTY, task_memory_deleter> owned(properties);
            if (properties != nullptr)
                tablet.properties.assign(properties, properties + property_count);
        }
        for (const PACKET_PROPERTY& property : tablet.properties)
            tablet.names.push_back(PropertyName(property.guid));
        m_tablets[ids[i]] = std::move(tablet);
    }
}

void session_tablets::disabled(IRealTimeStylus*)
{
    if (m_frames) {
        for (const auto& entry : m_tablets) {
            STYLUS_LOST_INPUT lost{};
            if (SUCCEEDED(m_frames->GetLostInput(entry.first, &lost)))
                m_lost[entry.first] = lost;
        }
    }
    m_frames = nullptr;
}

const session_tablet* session_tablets::find(TABLET_CONTEXT_ID id) const
{
    const auto found = m_tablets.find(id);
    return found == m_tablets.end() ? nullptr : &found->second;
}

STYLUS_LOST_INPUT session_tablets::lost(TABLET_CONTEXT_ID id) const
{
    const auto found = m_lost.find(id);
    return found == m_lost.end() ? STYLUS_LOST_INPUT{} : found->second;
}

frame_time session_tablets::now()
{
    STYLUS_FRAME_INFO frame{};
    if (m_frames && SUCCEEDED(m_frames->GetCurrentFrame(&frame)))
        return {frame.serial, frame.deviceTimeMicroseconds, true};
    const auto since = std::chrono::steady_clock::now() - m_enabled_at;
    return {++m_notifications, std::chrono::duration_cast<std::chrono::microseconds>(since).count(), false};
}

}  // namespace report
