#include <gtest/gtest.h>

#include <sstream>

#include "doubles/capture_stdout.h"
#include "doubles/fake_tablets.h"
#include "doubles/system_text.h"
#include "inventory/describe_tablet.h"

using Halvorn::Win32::com_apartment;
using Halvorn::Win32::com_ptr;

namespace {

struct described {
    std::string text;
    bool is_pen = false;
    std::string failure;
};

described describe(fake_tablet_spec spec)
{
    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    described result;
    capture_stdout capture;
    {
        com_ptr<IInkTablet> tablet;
        *tablet.put() = make_fake_tablet(std::move(spec));
        try {
            result.is_pen = DescribeTablet(tablet);
        } catch (const std::system_error& e) {
            result.failure = e.what();
        }
    }
    result.text = capture.text();
    EXPECT_EQ(fake_tablet_collection::live_tablets(), 0) << "a reference was leaked";
    return result;
}

template <class T>
std::string text_of(T value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

TEST(DescribeTablet, PenWithPositionAndPressure)
{
    fake_tablet_spec pen;
    pen.name = L"Wacom Intuos5 touch M Pen";
    pen.capabilities = static_cast<TabletHardwareCapabilities>(THWC_HardProximity | THWC_CursorsHavePhysicalIds);
    pen.rectangle = RECT{12, 34, 29434, 16556};  // left, top, right, bottom: four different values
    pen.properties[catalogue_guid(6)] = {0, 2047, TPMU_Default, 0.0f};
    pen.properties[catalogue_guid(0)] = {0, 22352, TPMU_Centimeters, 2000.0f};
    pen.properties[catalogue_guid(1)] = {-10, 13970, TPMU_Inches, 0.5f};
    const described d = describe(pen);
    EXPECT_TRUE(d.is_pen);
    EXPECT_EQ(d.failure, "");
    // Properties come in catalogue order, whatever order the tablet keeps.
    EXPECT_EQ(d.text,
              "Name: Wacom Intuos5 touch M Pen\n"
              "TabletHardwareCapabilities: HardProximity CursorsHavePhysicalIds\n"
              "PlugAndPlayID: input:b0003v056Ap0027e0000\n"
              "MaximumInputRectangle: 12,34 29434,16556\n"
              "STR_GUID_X                          min:    0 max:      22352 units: Centimeters res: 2000\n"
              "STR_GUID_Y                          min:  -10 max:      13970 units:      Inches res: 0.5\n"
              "STR_GUID_NORMALPRESSURE             min:    0 max:       2047 units:     Default res: 0\n"
              "DeviceKind: Pen\n"
              "IsMultiTouch: FALSE\n"
              "MaximumCursors: 1\n"
              "\n");
}

TEST(DescribeTablet, NoPropertiesNullTextsAndWideValues)
{
    fake_tablet_spec touch;
    touch.name.reset();
    touch.pnp_id.reset();
    touch.capabilities = static_cast<TabletHardwareCapabilities>(0);
    touch.kind = TDK_Touch;
    touch.multi_touch = VARIANT_TRUE;
    touch.cursors = 4294967295u;
    const described d = describe(touch);
    EXPECT_FALSE(d.is_pen);
    EXPECT_EQ(d.text,
              "Name: \n"
              "TabletHardwareCapabilities:\n"
              "PlugAndPlayID: \n"
              "MaximumInputRectangle: 0,0 22352,13970\n"
              "DeviceKind: Touch\n"
              "IsMultiTouch: TRUE\n"
              "MaximumCursors: 4294967295\n"
              "\n");
}

TEST(DescribeTablet, FieldsWidenInsteadOfCutting)
{
    fake_tablet_spec pen;
    pen.properties[catalogue_guid(20)] = {-2147483647 - 1, 2147483647, static_cast<TabletPropertyMetricUnit>(9),
                                          123456789.0f};
    pen.supported_value = 1;  // any non-zero answer counts as supported
    const described d = describe(pen);
    EXPECT_NE(d.text.find("STR_GUID_DEVICE_CONTACT_ID          min:-2147483648 max: 2147483647 units:           [9] "
                          "res: 1.23457e+08\n"),
              std::string::npos)
        << d.text;
}

TEST(DescribeTablet, OnlyKindPenAnswersTrue)
{
    for (int kind : {0, 2, 3, -1}) {
        fake_tablet_spec spec;
        spec.kind = static_cast<TabletDeviceKind>(kind);
        spec.properties[catalogue_guid(6)] = {0, 1023, TPMU_Default, 0.0f};
        EXPECT_FALSE(describe(spec).is_pen) << kind;
    }
}

TEST(DescribeTablet, MetricsFailureFollowsTheLabel)
{
    fake_tablet_spec pen;
    pen.properties[catalogue_guid(0)] = {0, 100, TPMU_Centimeters, 1.0f};
    pen.metrics_failure = E_INVALIDARG;
    const described d = describe(pen);
    EXPECT_EQ(d.failure, system_text(E_INVALIDARG));
    const std::string tail = "STR_GUID_X                         ";
    ASSERT_GE(d.text.size(), tail.size());
    EXPECT_EQ(d.text.substr(d.text.size() - tail.size()), tail);
}

TEST(DescribeTablet, MissingExtendedInterfacesEndWithQueryInterface)
{
    fake_tablet_spec without2;
    without2.has_tablet2 = false;
    described d = describe(without2);
    EXPECT_EQ(d.failure, "QueryInterface: " + system_text(E_NOINTERFACE));
    EXPECT_EQ(d.text.find("DeviceKind"), std::string::npos);
    EXPECT_NE(d.text.find("MaximumInputRectangle"), std::string::npos);

    fake_tablet_spec without3;
    without3.has_tablet3 = false;
    d = describe(without3);
    EXPECT_EQ(d.failure, "QueryInterface: " + system_text(E_NOINTERFACE));
    EXPECT_NE(d.text.find("DeviceKind: Pen\n"), std::string::npos);
    EXPECT_EQ(d.text.find("IsMultiTouch"), std::string::npos);
}

TEST(DescribeTablet, EmptyHolderFailsBeforeWriting)
{
    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    capture_stdout capture;
    com_ptr<IInkTablet> empty;
    try {
        DescribeTablet(empty);
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), E_POINTER);
        EXPECT_EQ(e.what(), system_text(E_POINTER));
    }
    EXPECT_EQ(capture.text(), "");
}

TEST(ReportTexts, CapabilitiesUnitsAndKinds)
{
    struct {
        std::uint32_t value;
        const char* text;
    } capabilities[] = {
        {0, ""},
        {0x15, " Integrated HardProximity 16"},
        {0x20, " 32"},
        {0x80000000u, " 2147483648"},
        {0xF, " Integrated CursorMustTouch HardProximity CursorsHavePhysicalIds"},
    };
    for (const auto& c : capabilities)
        EXPECT_EQ(text_of(static_cast<TabletHardwareCapabilities>(c.value)), c.text) << c.value;

    const char* units[] = {"Default", "Inches", "Centimeters", "Degrees", "Radians", "Seconds", "Pounds", "Grams"};
    for (int u = 0; u < 8; ++u)
        EXPECT_EQ(text_of(static_cast<TabletPropertyMetricUnit>(u)), units[u]);
    EXPECT_EQ(text_of(static_cast<TabletPropertyMetricUnit>(8)), "[8]");
    EXPECT_EQ(text_of(static_cast<TabletPropertyMetricUnit>(-4)), "[-4]");

    std::ostringstream padded;
    padded << std::setw(11) << static_cast<TabletPropertyMetricUnit>(9) << "|" << std::setw(11) << TPMU_Inches;
    EXPECT_EQ(padded.str(), "          [9]|     Inches");  // only the "[" is widened

    EXPECT_EQ(text_of(TDK_Mouse), "Mouse");
    EXPECT_EQ(text_of(TDK_Pen), "Pen");
    EXPECT_EQ(text_of(TDK_Touch), "Touch");
    EXPECT_EQ(text_of(static_cast<TabletDeviceKind>(3)), "[3]");
    EXPECT_EQ(text_of(static_cast<TabletDeviceKind>(-7)), "[-7]");
}
