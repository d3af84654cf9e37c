#include "report/session_tablets.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "inventory/property_catalogue.h"
#include "report/tablet_health.h"
#include "tabletpc/stylus_tablet_index.h"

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

std::vector<value_info> PacketValues(const session_tablet& tablet)
{
    std::vector<value_info> values;
    for (std::size_t i = 0; i < tablet.properties.size(); ++i) {
        const PROPERTY_METRICS& metrics = tablet.properties[i].PropertyMetrics;
        value_info value{tablet.names[i], metrics.nLogicalMin, metrics.nLogicalMax};
        if (i < 2) {
            // Packets carry positions from the axis' minimum, in 0.01 mm
            // when the unit is a length: (value - minimum) * ink units per
            // unit / units per unit, as the stylus converts them.
            const double ink_per_unit = metrics.Units == PROPERTY_UNITS_CENTIMETERS ? 1000.0
                                        : metrics.Units == PROPERTY_UNITS_INCHES    ? 2540.0
                                                                                    : 0.0;
            const double span = static_cast<double>(metrics.nLogicalMax) - metrics.nLogicalMin;
            const bool length = ink_per_unit > 0.0 && metrics.fResolution > 0.0f;
            value.minimum = 0;
            value.maximum = std::llround(length ? span * ink_per_unit / metrics.fResolution : span);
            value.units = length ? "0.01 mm" : "device units";
        }
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<inventory_tablet> ListTablets()
{
    std::vector<inventory_tablet> list;
    com_ptr<IInkTablets> tablets = create_instance<IInkTablets>(CLSID_InkTablets, nullptr, CLSCTX_ALL);
    LONG count = 0;
    check_hresult(tablets->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        inventory_tablet entry{i, {}, TDK_Pen, {}, {}};
        check_hresult(tablets->Item(i, entry.tablet.put()));
        unique_bstr name;
        check_hresult(entry.tablet->get_Name(name.put()));
        entry.name.shown = name.get() != nullptr ? name.get() : L"";
        entry.identity = IdentityOf(entry.tablet.get());
        if (entry.identity)
            entry.name.device = entry.identity->name;
        com_ptr<IInkTablet2> tablet2(entry.tablet);
        check_hresult(tablet2->get_DeviceKind(&entry.kind));
        list.push_back(std::move(entry));
    }
    return list;
}

void session_tablets::enabled(IRealTimeStylus* source, ULONG count, const TABLET_CONTEXT_ID* ids)
{
    m_enabled_at = std::chrono::steady_clock::now();
    m_notifications = 0;
    m_tablets.clear();
    m_counts.clear();
    m_content.clear();
    m_findings_content.clear();
    m_stylus_tablets.clear();
    if (source == nullptr)
        return;
    // A stylus without it leaves the frames to the clock here. No reference
    // is kept: the stylus holds this plugin, and lives while it notifies.
    m_frames = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_IStylusFrameInfo, reinterpret_cast<void**>(&m_frames))) &&
        m_frames != nullptr)
        m_frames->Release();

    m_contacts = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_IStylusContactInfo, reinterpret_cast<void**>(&m_contacts))) &&
        m_contacts != nullptr)
        m_contacts->Release();

    for (ULONG i = 0; ids != nullptr && i < count; ++i)
        m_tablets[ids[i]] = learn(source, ids[i]);
}

std::optional<STYLUS_CONTACT_INFO> session_tablets::contact() const
{
    STYLUS_CONTACT_INFO info{};
    if (m_contacts == nullptr || m_contacts->GetCurrentContact(&info) != S_OK)
        return std::nullopt;
    return info;
}

namespace {

ULONG MaximumCursorsOf(IInkTablet* tablet)
{
    IInkTablet3* tablet3 = nullptr;
    ULONG cursors = 0;
    if (tablet != nullptr && SUCCEEDED(tablet->QueryInterface(IID_IInkTablet3, reinterpret_cast<void**>(&tablet3))) &&
        tablet3 != nullptr) {
        if (FAILED(tablet3->get_MaximumCursors(&cursors)))
            cursors = 0;
        tablet3->Release();
    }
    return cursors;
}

std::string PhysicalOf(const std::optional<device_identity>& identity)
{
    if (!identity || !identity->phys || identity->phys->empty())
        return {};
    const std::string& phys = *identity->phys;
    const std::size_t slash = phys.rfind('/');
    return std::to_string(identity->bus) + ":" + std::to_string(identity->vendor) + ":" +
           std::to_string(identity->product) + ":" + (slash == std::string::npos ? phys : phys.substr(0, slash));
}

}  // namespace

session_tablet session_tablets::learn(IRealTimeStylus* source, TABLET_CONTEXT_ID id) const
{
    session_tablet tablet;
    for (const inventory_tablet& known : m_inventory) {
        TABLET_CONTEXT_ID known_id = 0;
        if (SUCCEEDED(source->GetTabletContextIdFromTablet(known.tablet.get(), &known_id)) && known_id == id) {
            tablet.index = known.index;
            tablet.name = known.name;
            if (known.identity)
                tablet.node = known.identity->node;
            tablet.kind = known.kind;
            tablet.maximum_cursors = MaximumCursorsOf(known.tablet.get());
            tablet.physical = PhysicalOf(known.identity);
            break;
        }
    }
    ULONG property_count = 0;
    PACKET_PROPERTY* properties = nullptr;
    if (SUCCEEDED(source->GetPacketDescriptionData(id, &tablet.scale_x, &tablet.scale_y, &property_count,
                                                   &properties))) {
        Halvorn::Win32::unique_task_memory<PACKET_PROPERTY> owned(properties);
        if (properties != nullptr)
            tablet.properties.assign(properties, properties + property_count);
    }
    for (const PACKET_PROPERTY& property : tablet.properties)
        tablet.names.push_back(PropertyName(property.guid));
    return tablet;
}

std::optional<added_tablet> session_tablets::added(IRealTimeStylus* source, IInkTablet* tablet)
{
    TABLET_CONTEXT_ID id = 0;
    if (source == nullptr || tablet == nullptr || FAILED(source->GetTabletContextIdFromTablet(tablet, &id)))
        return std::nullopt;
    const std::optional<device_identity> identity = IdentityOf(tablet);
    added_tablet result{id, m_tablets.count(id) > 0, identity ? identity->node : std::string()};
    if (result.came_back)
        return result;
    session_tablet learnt = learn(source, id);
    if (learnt.index < 0) {
        // Not in the inventory: named as the tablet object names itself.
        unique_bstr name;
        if (SUCCEEDED(tablet->get_Name(name.put())) && name.get() != nullptr)
            learnt.name.shown = name.get();
        if (identity) {
            learnt.name.device = identity->name;
            learnt.node = identity->node;
        }
        IInkTablet2* tablet2 = nullptr;
        if (SUCCEEDED(tablet->QueryInterface(IID_IInkTablet2, reinterpret_cast<void**>(&tablet2))) &&
            tablet2 != nullptr) {
            TabletDeviceKind kind = TDK_Pen;
            if (SUCCEEDED(tablet2->get_DeviceKind(&kind)))
                learnt.kind = kind;
            tablet2->Release();
        }
        learnt.maximum_cursors = MaximumCursorsOf(tablet);
        learnt.physical = PhysicalOf(identity);
    }
    m_tablets[id] = std::move(learnt);
    return result;
}

TABLET_CONTEXT_ID session_tablets::removed(IRealTimeStylus* source, LONG index) const
{
    IStylusTabletIndex* indexes = nullptr;
    if (source != nullptr &&
        SUCCEEDED(source->QueryInterface(IID_IStylusTabletIndex, reinterpret_cast<void**>(&indexes))) &&
        indexes != nullptr) {
        TABLET_CONTEXT_ID id = 0;
        const HRESULT hr = indexes->GetTabletContextIdFromIndex(index, &id);
        indexes->Release();
        return SUCCEEDED(hr) && m_tablets.count(id) > 0 ? id : 0;
    }
    for (const auto& entry : m_tablets) {
        if (entry.second.index >= 0 && entry.second.index == index)
            return entry.first;
    }
    return 0;
}

std::optional<std::uint64_t> session_tablets::frames_read_now(TABLET_CONTEXT_ID id) const
{
    STYLUS_INPUT_COUNTS counts{};
    if (m_frames == nullptr || FAILED(m_frames->GetInputCounts(id, &counts)))
        return std::nullopt;
    return counts.framesRead;
}

void session_tablets::disabled(IRealTimeStylus* source)
{
    if (m_frames) {
        for (const auto& entry : m_tablets) {
            STYLUS_INPUT_COUNTS counts{};
            if (SUCCEEDED(m_frames->GetInputCounts(entry.first, &counts)))
                m_counts[entry.first] = counts;
        }
    }
    m_frames = nullptr;
    IStylusInputContent* content = nullptr;
    if (source == nullptr ||
        FAILED(source->QueryInterface(IID_IStylusInputContent, reinterpret_cast<void**>(&content))) ||
        content == nullptr)
        return;
    for (const auto& entry : m_tablets) {
        STYLUS_INPUT_CONTENT told{};
        if (FAILED(content->GetInputContent(entry.first, &told)))
            continue;
        findings_content& for_findings = m_findings_content[entry.first];
        for_findings.known = true;
        for_findings.frames_moving_out_of_range = told.framesMovingOutOfRange;
        for (ULONG i = 0; i < told.firstMovingCount && i < sizeof told.firstMoving / sizeof told.firstMoving[0]; ++i)
            for_findings.first_moving.push_back(
                {told.firstMoving[i].deviceTimeMicroseconds, told.firstMoving[i].x, told.firstMoving[i].y});
        for_findings.read_times = told.readTimes;
        input_content& held = m_content[entry.first];
        held.known = true;
        held.frames_with_events = told.framesWithEvents;
        held.has_tool_keys = told.hasToolKeys != FALSE;
        held.tool_key_pressed = told.toolKeyPressed != FALSE;
        held.frames_with_odd_times = told.framesWithOddTimes;
        held.frames_back_in_time = told.framesBackInTime;
        held.position_changed = (told.changedAxes & 0x3) != 0;  // ABS_X and ABS_Y are axes 0 and 1
        for (ULONG axis = 2; axis < 64; ++axis) {
            if ((told.changedAxes >> axis & 1) == 0)
                continue;
            const char* name = nullptr;
            if (content->GetAxisName(axis, &name) == S_OK && name != nullptr)
                held.other_changed_axes.emplace_back(name);
            else
                held.other_changed_axes.push_back("axis " + std::to_string(axis));
        }
    }
    content->Release();
}

input_content session_tablets::content(TABLET_CONTEXT_ID id) const
{
    const auto found = m_content.find(id);
    return found == m_content.end() ? input_content{} : found->second;
}

findings_content session_tablets::content_for_findings(TABLET_CONTEXT_ID id) const
{
    const auto found = m_findings_content.find(id);
    return found == m_findings_content.end() ? findings_content{} : found->second;
}

finding_frame session_tablets::frame_for_findings()
{
    STYLUS_FRAME_INFO frame{};
    finding_frame facts;
    if (m_frames && SUCCEEDED(m_frames->GetCurrentFrame(&frame))) {
        facts = {frame.serial,     frame.deviceTimeMicroseconds, true, frame.changedAxes, frame.toolKeysDown,
                 frame.buttonsDown, frame.hasReadTime != FALSE, frame.readTimeMicroseconds};
        return facts;
    }
    const frame_time time = now();
    facts.serial = time.serial;
    facts.time_us = time.microseconds;
    return facts;
}

const session_tablet* session_tablets::find(TABLET_CONTEXT_ID id) const
{
    const auto found = m_tablets.find(id);
    return found == m_tablets.end() ? nullptr : &found->second;
}

bool session_tablets::counts(TABLET_CONTEXT_ID id, STYLUS_INPUT_COUNTS& counts) const
{
    const auto found = m_counts.find(id);
    if (found == m_counts.end())
        return false;
    counts = found->second;
    return true;
}

tool_identity session_tablets::identify(STYLUS_ID stylus)
{
    tool_identity identity;
    if (!m_frames)
        return identity;
    const char* name = nullptr;
    if (m_frames->GetToolName(stylus, &name) == S_OK && name != nullptr)
        identity.kernel_name = name;
    STYLUS_FRAME_INFO frame{};
    if (SUCCEEDED(m_frames->GetCurrentFrame(&frame)) && frame.hasToolType) {
        identity.has_type = true;
        identity.type = frame.toolType;
    }
    return identity;
}

std::string session_tablets::button_name(TABLET_CONTEXT_ID tablet, const GUID& button)
{
    const char* name = nullptr;
    if (m_frames && m_frames->GetButtonName(tablet, &button, &name) == S_OK && name != nullptr)
        return name;
    return {};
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
