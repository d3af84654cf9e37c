#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/foreign_ink_tablet.h"
#include "winapi_linux/com_registry.h"
#include "tablet_evdev_builder.h"
#include "tabletpc/linux/ink_tablets.h"
#include "win32/holders.h"

using namespace tablet_test;
using namespace tabletpc;
using Halvorn::Win32::com_ptr;
using Halvorn::Win32::unique_bstr;

namespace {

tablet_device device(const std::string& name, evdev_spec spec, int event_number = 3)
{
    spec.name = name;
    const evdev_ptr evdev = build_evdev(spec);
    return describe_device(evdev.get(), "/dev/input/event" + std::to_string(event_number), event_number).value();
}

tablet_device pen(const std::string& name) { return device(name, with_xy().key(BTN_TOOL_PEN)); }
tablet_device touch(const std::string& name)
{
    return device(name, with_xy().prop(INPUT_PROP_DIRECT).key(BTN_TOUCH).axis(ABS_MT_SLOT, absinfo(0, 4)));
}
tablet_device mouse(const std::string& name) { return device(name, with_xy().key(BTN_LEFT)); }

com_ptr<IInkTablets> collection(std::vector<tablet_device> devices)
{
    com_ptr<IInkTablets> tablets;
    EXPECT_EQ(create_ink_tablets(std::move(devices), IID_IInkTablets, tablets.put_void()),
              S_OK);
    return tablets;
}

std::string name_of(IInkTablet* tablet)
{
    const tablet_device* d = device_of(tablet);
    return d != nullptr ? d->name : "<foreign>";
}

com_ptr<IInkTablet> single(tablet_device d)
{
    com_ptr<IInkTablet> tablet;
    EXPECT_EQ(collection({std::move(d)})->Item(0, tablet.put()), S_OK);
    return tablet;
}

}  // namespace

TEST(InkTablets, ItemOutsideTheCollectionIsInvalid)
{
    com_ptr<IInkTablets> tablets = collection({pen("a"), touch("b")});
    LONG count = 0;
    ASSERT_EQ(tablets->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    for (LONG index : {-1, 2, 3, -2147483647 - 1, 2147483647}) {
        IInkTablet* tablet = reinterpret_cast<IInkTablet*>(0x1);
        EXPECT_EQ(tablets->Item(index, &tablet), E_INVALIDARG) << index;
        EXPECT_EQ(tablet, nullptr) << index;
    }
    com_ptr<IInkTablet> second;
    ASSERT_EQ(tablets->Item(1, second.put()), S_OK);
    EXPECT_EQ(name_of(second.get()), "b");
    EXPECT_EQ(tablets->Item(0, nullptr), E_POINTER);
    EXPECT_EQ(tablets->get_Count(nullptr), E_POINTER);
}

TEST(InkTablets, DefaultIsTheFirstPenElseTheFirstTablet)
{
    struct {
        const char* what;
        std::vector<tablet_device> devices;
        HRESULT result;
        const char* name;
    } cases[] = {
        {"first pen wins", {touch("t"), pen("p1"), mouse("m"), pen("p2")}, S_OK, "p1"},
        {"no pen: first tablet", {mouse("m"), touch("t")}, S_OK, "m"},
        {"none", {}, TPC_E_NO_DEFAULT_TABLET, nullptr},
    };
    for (auto& c : cases) {
        com_ptr<IInkTablets> tablets = collection(std::move(c.devices));
        IInkTablet* tablet = reinterpret_cast<IInkTablet*>(0x1);
        EXPECT_EQ(tablets->get_DefaultTablet(&tablet), c.result) << c.what;
        if (c.name == nullptr) {
            EXPECT_EQ(tablet, nullptr) << c.what;
        } else {
            EXPECT_EQ(name_of(tablet), c.name) << c.what;
            tablet->Release();
        }
    }
    EXPECT_EQ(collection({})->get_DefaultTablet(nullptr), E_POINTER);
}

TEST(InkTablets, TabletsOutliveTheirCollection)
{
    com_ptr<IInkTablet> kept;
    {
        com_ptr<IInkTablets> tablets = collection({pen("kept")});
        ASSERT_EQ(tablets->Item(0, kept.put()), S_OK);
    }
    EXPECT_EQ(name_of(kept.get()), "kept");
    unique_bstr name;
    EXPECT_EQ(kept->get_Name(name.put()), S_OK);
    EXPECT_STREQ(name.get(), L"kept");
}

TEST(InkTablets, ClassIsRegisteredForCreation)
{
    EXPECT_NE(winapi_linux::com::registered_factory(CLSID_InkTablets), nullptr);
}

TEST(InkTablet, QueryInterfaceSemantics)
{
    com_ptr<IInkTablet> tablet = single(pen("p"));
    IInkTablet* raw = tablet.get();

    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(raw->QueryInterface(IID_IInkTablets, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(raw->QueryInterface(IID_IInkRectangle, &object), E_NOINTERFACE);
    EXPECT_EQ(raw->QueryInterface(IID_IInkTablet2, nullptr), E_POINTER);

    // One identity, whichever interface it is asked through.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(raw->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IInkTablet3* tablet3 = nullptr;
    ASSERT_EQ(raw->QueryInterface(IID_IInkTablet3, reinterpret_cast<void**>(&tablet3)), S_OK);
    IUnknown* unknown_again = nullptr;
    ASSERT_EQ(tablet3->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown_again)), S_OK);
    EXPECT_EQ(unknown, unknown_again);
    IInkTablet2* tablet2 = nullptr;
    ASSERT_EQ(tablet3->QueryInterface(IID_IInkTablet2, reinterpret_cast<void**>(&tablet2)), S_OK);
    TabletDeviceKind kind = TDK_Mouse;
    EXPECT_EQ(tablet2->get_DeviceKind(&kind), S_OK);
    EXPECT_EQ(kind, TDK_Pen);

    // Each interface handed out holds a reference of its own.
    EXPECT_EQ(raw->AddRef(), 6u);  // holder, unknown, unknown_again, tablet3, tablet2, this one
    EXPECT_EQ(raw->Release(), 5u);
    tablet2->Release();
    unknown_again->Release();
    tablet3->Release();
    EXPECT_EQ(unknown->Release(), 1u);
}

TEST(InkTablet, DeviceOfAnswersOnlyForOwnTablets)
{
    com_ptr<IInkTablet> tablet = single(touch("own"));
    const tablet_device* d = device_of(tablet.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "own");
    EXPECT_EQ(d->kind, TDK_Touch);

    doubles::foreign_ink_tablet foreign;
    EXPECT_EQ(device_of(&foreign), nullptr);
    EXPECT_EQ(foreign.references, 1u);
    EXPECT_EQ(device_of(nullptr), nullptr);
}

TEST(InkTablet, PropertyQueriesByGuidText)
{
    com_ptr<IInkTablet> tablet = single(touch("t"));
    struct {
        const wchar_t* text;
        VARIANT_BOOL supported;
    } cases[] = {
        {L"{598A6A8F-52C0-4BA0-93AF-AF357411A561}", VARIANT_TRUE},   // X
        {L"{598a6a8f-52c0-4ba0-93af-af357411a561}", VARIANT_TRUE},   // X, lower case
        {L"{7307502D-F9F4-4E18-B3F2-2CE1B1A3610C}", VARIANT_FALSE},  // pressure: not on this device
        {L"{00000000-0000-0000-0000-000000000001}", VARIANT_FALSE},  // no such property
        {L"X", VARIANT_FALSE},
    };
    for (const auto& c : cases) {
        unique_bstr text(c.text);
        VARIANT_BOOL supported = 7;
        EXPECT_EQ(tablet->IsPacketPropertySupported(text.get(), &supported), S_OK) << c.text;
        EXPECT_EQ(supported, c.supported) << c.text;

        LONG minimum = 0, maximum = 0;
        TabletPropertyMetricUnit units = TPMU_Default;
        float resolution = 0;
        EXPECT_EQ(tablet->GetPropertyMetrics(text.get(), &minimum, &maximum, &units, &resolution),
                  c.supported ? S_OK : E_INVALIDARG)
            << c.text;
        if (c.supported) {
            EXPECT_EQ(maximum, 1000);
            EXPECT_EQ(units, TPMU_Centimeters);
            EXPECT_FLOAT_EQ(resolution, 100.0f);
        }
    }
    VARIANT_BOOL supported = 7;
    EXPECT_EQ(tablet->IsPacketPropertySupported(nullptr, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_FALSE);
    LONG value = 0;
    TabletPropertyMetricUnit units = TPMU_Default;
    float resolution = 0;
    EXPECT_EQ(tablet->GetPropertyMetrics(nullptr, &value, &value, &units, &resolution), E_INVALIDARG);
    unique_bstr x(L"{598A6A8F-52C0-4BA0-93AF-AF357411A561}");
    EXPECT_EQ(tablet->IsPacketPropertySupported(x.get(), nullptr), E_POINTER);
    EXPECT_EQ(tablet->GetPropertyMetrics(x.get(), &value, nullptr, &units, &resolution), E_POINTER);
}

TEST(InkTablet, TextsAndNumbers)
{
    evdev_spec spec = with_xy().key(BTN_TOOL_PEN).msc(MSC_SERIAL);
    spec.id = {BUS_USB, 0x056A, 0x00B9, 0x0110};
    com_ptr<IInkTablet> tablet = single(device("Evil\x1b[2J Pen\x7f", spec));

    unique_bstr name;
    ASSERT_EQ(tablet->get_Name(name.put()), S_OK);
    EXPECT_STREQ(name.get(), L"Evil\\x1b[2J Pen\\x7f");
    EXPECT_EQ(SysStringLen(name.get()), std::wcslen(name.get()));

    unique_bstr id;
    ASSERT_EQ(tablet->get_PlugAndPlayId(id.put()), S_OK);
    EXPECT_STREQ(id.get(), L"input:b0003v056Ap00B9e0110");

    TabletHardwareCapabilities capabilities{};
    ASSERT_EQ(tablet->get_HardwareCapabilities(&capabilities), S_OK);
    EXPECT_EQ(capabilities, THWC_HardProximity | THWC_CursorsHavePhysicalIds);

    com_ptr<IInkRectangle> rectangle;
    ASSERT_EQ(tablet->get_MaximumInputRectangle(rectangle.put()), S_OK);
    LONG top = -1, left = -1, bottom = -1, right = -1;
    ASSERT_EQ(rectangle->GetRectangle(&top, &left, &bottom, &right), S_OK);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(bottom, 5000);
    EXPECT_EQ(right, 10000);
    EXPECT_EQ(rectangle->GetRectangle(&top, nullptr, &bottom, &right), E_POINTER);

    com_ptr<IInkTablet3> tablet3(tablet);
    VARIANT_BOOL multi_touch = 7;
    ULONG cursors = 0;
    EXPECT_EQ(tablet3->get_IsMultiTouch(&multi_touch), S_OK);
    EXPECT_EQ(multi_touch, VARIANT_FALSE);
    EXPECT_EQ(tablet3->get_MaximumCursors(&cursors), S_OK);
    EXPECT_EQ(cursors, 1u);

    com_ptr<IInkTablet3> touch3(single(touch("t")));
    EXPECT_EQ(touch3->get_IsMultiTouch(&multi_touch), S_OK);
    EXPECT_EQ(multi_touch, VARIANT_TRUE);
    EXPECT_EQ(touch3->get_MaximumCursors(&cursors), S_OK);
    EXPECT_EQ(cursors, 5u);

    EXPECT_EQ(tablet->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(tablet->get_PlugAndPlayId(nullptr), E_POINTER);
    EXPECT_EQ(tablet->get_MaximumInputRectangle(nullptr), E_POINTER);
    EXPECT_EQ(tablet->get_HardwareCapabilities(nullptr), E_POINTER);
}
