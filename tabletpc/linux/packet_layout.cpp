#include "tabletpc/linux/packet_layout.h"

#include <algorithm>
#include <optional>

namespace tabletpc {

namespace {

bool already_in(const std::vector<supported_property>& layout, packet_property property)
{
    return std::any_of(layout.begin(), layout.end(),
                       [property](const supported_property& p) { return p.property == property; });
}

}  // namespace

std::vector<supported_property> packet_layout(const tablet_device& device, const std::vector<GUID>& desired)
{
    std::vector<supported_property> layout;
    layout.reserve(desired.size() + 2);
    // Every tablet has X and Y: classification requires both axes.
    for (packet_property axis : {packet_property::x, packet_property::y}) {
        if (const supported_property* p = device.property(axis))
            layout.push_back(*p);
    }
    for (const GUID& guid : desired) {
        const std::optional<packet_property> property = property_of(guid);
        if (!property || already_in(layout, *property))
            continue;
        if (const supported_property* p = device.property(*property))
            layout.push_back(*p);
    }
    return layout;
}

std::vector<GUID> default_desired_properties()
{
    return {guid_of(packet_property::x), guid_of(packet_property::y), guid_of(packet_property::normal_pressure)};
}

}  // namespace tabletpc
