#include "report/tablet_json.h"

#include <cstdint>
#include <optional>
#include <string>

#include "inventory/property_catalogue.h"

using Halvorn::Win32::check_hresult;
using Halvorn::Win32::com_ptr;
using Halvorn::Win32::unique_bstr;

namespace report {

namespace {

std::wstring_view text_of(const unique_bstr& text) { return text.get() != nullptr ? text.get() : L""; }

const char* unit_name(TabletPropertyMetricUnit unit)
{
    static constexpr const char* k_names[] = {"Default", "Inches", "Centimeters", "Degrees",
                                              "Radians", "Seconds", "Pounds", "Grams"};
    const std::int32_t value = unit;
    return value >= 0 && value < 8 ? k_names[value] : "unknown";
}

void text_or_null(json_writer& json, const char* key, const std::optional<std::string>& text)
{
    json.key(key);
    if (text)
        json.value(std::string_view(*text));
    else
        json.null();
}

// Who the device is; every key null where the tablet does not tell (on
// Windows).
void identity_json(json_writer& json, const std::optional<device_identity>& identity)
{
    text_or_null(json, "node", identity ? std::optional<std::string>(identity->node) : std::nullopt);
    json.key("id");
    if (identity) {
        json.begin_object();
        json.key("bus").value(static_cast<unsigned long long>(identity->bus));
        json.key("vendor").value(static_cast<unsigned long long>(identity->vendor));
        json.key("product").value(static_cast<unsigned long long>(identity->product));
        json.key("version").value(static_cast<unsigned long long>(identity->version));
        json.end_object();
    } else {
        json.null();
    }
    text_or_null(json, "phys", identity ? identity->phys : std::nullopt);
    text_or_null(json, "uniq", identity ? identity->uniq : std::nullopt);
    text_or_null(json, "driver", identity ? identity->driver : std::nullopt);
    json.key("udev");
    if (identity) {
        json.begin_object();
        for (const auto& property : identity->udev)
            json.key(property.first).value(std::string_view(property.second));
        json.end_object();
    } else {
        json.null();
    }
}

// The catalogue's label without its padding.
std::string trimmed(const char* label)
{
    std::string text = label;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

}  // namespace

const char* DeviceKindName(TabletDeviceKind kind)
{
    switch (kind) {
    case TDK_Mouse:
        return "Mouse";
    case TDK_Pen:
        return "Pen";
    case TDK_Touch:
        return "Touch";
    }
    return "unknown";
}

void WriteTabletJson(json_writer& json, const inventory_tablet& tablet)
{
    IInkTablet* t = tablet.tablet.get();
    json.begin_object();
    json.key("type").value("tablet");
    json.key("index").value(static_cast<long long>(tablet.index));
    json.key("name");
    WriteNameJson(json, tablet.name);

    TabletHardwareCapabilities capabilities{};
    check_hresult(t->get_HardwareCapabilities(&capabilities));
    json.key("hardware_capabilities").begin_array();
    static constexpr struct {
        std::uint32_t bit;
        const char* name;
    } k_bits[] = {{THWC_Integrated, "Integrated"},
                  {THWC_CursorMustTouch, "CursorMustTouch"},
                  {THWC_HardProximity, "HardProximity"},
                  {THWC_CursorsHavePhysicalIds, "CursorsHavePhysicalIds"}};
    for (const auto& bit : k_bits) {
        if (static_cast<std::uint32_t>(capabilities) & bit.bit)
            json.value(bit.name);
    }
    json.end_array();
    json.key("hardware_capabilities_value").value(static_cast<unsigned long long>(
        static_cast<std::uint32_t>(capabilities)));

    unique_bstr pnp_id;
    check_hresult(t->get_PlugAndPlayId(pnp_id.put()));
    json.key("plug_and_play_id").value(text_of(pnp_id));

    com_ptr<IInkRectangle> rectangle;
    check_hresult(t->get_MaximumInputRectangle(rectangle.put()));
    LONG top = 0, left = 0, bottom = 0, right = 0;
    check_hresult(rectangle->GetRectangle(&top, &left, &bottom, &right));
    json.key("maximum_input_rectangle").begin_object();
    json.key("left").value(static_cast<long long>(left));
    json.key("top").value(static_cast<long long>(top));
    json.key("right").value(static_cast<long long>(right));
    json.key("bottom").value(static_cast<long long>(bottom));
    json.end_object();

    json.key("properties").begin_array();
    for (const property_catalogue_entry& entry : g_str_guids) {
        unique_bstr guid(entry.guid_string);
        VARIANT_BOOL supported = 0;
        check_hresult(t->IsPacketPropertySupported(guid.get(), &supported));
        if (supported == 0)
            continue;
        LONG minimum = 0, maximum = 0;
        TabletPropertyMetricUnit units = TPMU_Default;
        float resolution = 0.0f;
        check_hresult(t->GetPropertyMetrics(guid.get(), &minimum, &maximum, &units, &resolution));
        json.begin_object();
        json.key("name").value(trimmed(entry.label));
        json.key("guid").value(std::wstring_view(entry.guid_string));
        json.key("min").value(static_cast<long long>(minimum));
        json.key("max").value(static_cast<long long>(maximum));
        json.key("units").value(unit_name(units));
        json.key("resolution").value(static_cast<double>(resolution), 4);
        json.end_object();
    }
    json.end_array();

    TabletDeviceKind kind = TDK_Mouse;
    {
        com_ptr<IInkTablet2> tablet2(tablet.tablet);
        check_hresult(tablet2->get_DeviceKind(&kind));
    }
    json.key("device_kind").value(DeviceKindName(kind));
    {
        com_ptr<IInkTablet3> tablet3(tablet.tablet);
        VARIANT_BOOL multi_touch = 0;
        check_hresult(tablet3->get_IsMultiTouch(&multi_touch));
        json.key("is_multi_touch").value(multi_touch != 0);
        ULONG cursors = 0;
        check_hresult(tablet3->get_MaximumCursors(&cursors));
        json.key("maximum_cursors").value(static_cast<unsigned long long>(cursors));
    }
    identity_json(json, tablet.identity);
    json.end_object();
}

}  // namespace report
