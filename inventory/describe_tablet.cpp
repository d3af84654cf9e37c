/*
 * Writes a text report of one tablet to the standard output streams and tells the caller whether
 * it is a pen. DescribeTablet queries one thing at a time, passes each result code through
 * check_hresult before using the value, and prints it at once, so a query that fails leaves the
 * earlier lines already printed. The stream operators turn flags and enumerations into words, and
 * print a value they have no word for as a number rather than dropping it.
 */
#include "inventory/describe_tablet.h"

#include <cstdint>
#include <iomanip>
#include <iostream>

#include "inventory/property_catalogue.h"

using Halvorn::Win32::check_hresult;
using Halvorn::Win32::com_ptr;
using Halvorn::Win32::unique_bstr;

namespace {

// A null BSTR is the empty string.
const wchar_t* text_of(const unique_bstr& text) { return text.get() != nullptr ? text.get() : L""; }

}  // namespace

// Each name carries its own leading space, so zero adds nothing after the caller's colon. Named
// bits are cleared from `rest` as they are printed: Integrated plus an unnamed bit worth 16 gives
// " Integrated 16".
std::ostream& operator<<(std::ostream& out, TabletHardwareCapabilities capabilities)
{
    static constexpr struct {
        std::uint32_t bit;
        const char* text;
    } k_bits[] = {
        {THWC_Integrated, " Integrated"},
        {THWC_CursorMustTouch, " CursorMustTouch"},
        {THWC_HardProximity, " HardProximity"},
        {THWC_CursorsHavePhysicalIds, " CursorsHavePhysicalIds"},
    };
    std::uint32_t rest = static_cast<std::uint32_t>(capabilities);
    for (const auto& known : k_bits) {
        if (rest & known.bit) {
            out << known.text;
            rest &= ~known.bit;
        }
    }
    if (rest != 0)
        out << " " << rest;
    return out;
}

std::ostream& operator<<(std::ostream& out, TabletPropertyMetricUnit unit)
{
    static constexpr const char* k_names[] = {"Default", "Inches", "Centimeters", "Degrees",
                                              "Radians", "Seconds", "Pounds", "Grams"};
    const std::int32_t value = unit;
    // The bound must match the number of names: 2 prints Centimeters, while -1 and 8 lie outside
    // the table and print [-1] and [8].
    if (value >= 0 && value < 8)
        return out << k_names[value];
    return out << "[" << value << "]";
}

std::ostream& operator<<(std::ostream& out, TabletDeviceKind kind)
{
    switch (kind) {
    case TDK_Mouse:
        return out << "Mouse";
    case TDK_Pen:
        return out << "Pen";
    case TDK_Touch:
        return out << "Touch";
    }
    return out << "[" << static_cast<std::int32_t>(kind) << "]";
}

bool DescribeTablet(com_ptr<IInkTablet>& tablet)
{
    unique_bstr name;
    check_hresult(tablet->get_Name(name.put()));
    std::wcout << L"Name: " << text_of(name) << std::endl;

    TabletHardwareCapabilities capabilities{};
    check_hresult(tablet->get_HardwareCapabilities(&capabilities));
    std::cout << "TabletHardwareCapabilities:" << capabilities << std::endl;

    unique_bstr pnp_id;
    check_hresult(tablet->get_PlugAndPlayId(pnp_id.put()));
    std::wcout << L"PlugAndPlayID: " << text_of(pnp_id) << std::endl;

    com_ptr<IInkRectangle> rectangle;
    check_hresult(tablet->get_MaximumInputRectangle(rectangle.put()));
    LONG top = 0, left = 0, bottom = 0, right = 0;
    check_hresult(rectangle->GetRectangle(&top, &left, &bottom, &right));
    // GetRectangle fills top before left, but the report puts x before y: top 1, left 2, bottom 3,
    // right 4 prints "2,1 4,3".
    std::wcout << L"MaximumInputRectangle: " << left << L"," << top << L" " << right << L"," << bottom << std::endl;

    for (const property_catalogue_entry& entry : g_str_guids) {
        unique_bstr guid(entry.guid_string);
        VARIANT_BOOL supported = 0;
        check_hresult(tablet->IsPacketPropertySupported(guid.get(), &supported));
        // A true VARIANT_BOOL is -1, so compare with 0, not 1. An unsupported property gets no
        // line and its metrics are not asked for.
        if (supported == 0)
            continue;
        std::cout << entry.label;
        LONG minimum = 0, maximum = 0;
        TabletPropertyMetricUnit units = TPMU_Default;
        float resolution = 0.0f;
        check_hresult(tablet->GetPropertyMetrics(guid.get(), &minimum, &maximum, &units, &resolution));
        // A width holds for one insertion only, so each column sets its own; 11 fits Centimeters,
        // the longest unit name.
        std::cout << " min:" << std::setw(5) << minimum << " max: " << std::setw(10) << maximum
                  << " units: " << std::setw(11) << units << " res: " << resolution << std::endl;
    }

    bool is_pen = false;
    {
        com_ptr<IInkTablet2> tablet2(tablet);
        TabletDeviceKind kind = TDK_Mouse;
        check_hresult(tablet2->get_DeviceKind(&kind));
        std::cout << "DeviceKind: " << kind << std::endl;
        is_pen = kind == TDK_Pen;
    }
    {
        com_ptr<IInkTablet3> tablet3(tablet);
        VARIANT_BOOL multi_touch = 0;
        check_hresult(tablet3->get_IsMultiTouch(&multi_touch));
        std::cout << "IsMultiTouch: " << (multi_touch != 0 ? "TRUE" : "FALSE") << std::endl;
        ULONG cursors = 0;
        check_hresult(tablet3->get_MaximumCursors(&cursors));
        std::cout << "MaximumCursors: " << cursors << std::endl;
    }
    std::cout << std::endl;
    return is_pen;
}
