// The Tablet PC declarations the program is built with (the SDK's, or the
// project's own where the toolchain lacks them) against the documented x64
// layout: the vtable slot of every method and the identifiers. The records'
// sizes and offsets and the enumerations' values, shared with the Linux
// build, are checked in both (tests/unit/tablet_pc_types_test.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tabletpc/tabletpc.h"

namespace {

// A call through a probe lands in the function of the slot it used. On x64
// the caller owns the arguments, so one signature serves every slot.
int g_called_slot = -1;

template <int Slot>
HRESULT STDMETHODCALLTYPE record_slot(void*)
{
    g_called_slot = Slot;
    return S_OK;
}

template <int... Slots>
constexpr auto make_probe_table(std::integer_sequence<int, Slots...>)
{
    return std::array<void*, sizeof...(Slots)>{reinterpret_cast<void*>(&record_slot<Slots>)...};
}

const auto g_probe_table = make_probe_table(std::make_integer_sequence<int, 40>{});

// An object whose vtable pointer is the probe table, seen as interface I.
template <class I>
I* probe()
{
    static const void* const object = g_probe_table.data();
    return reinterpret_cast<I*>(const_cast<void**>(&object));
}

template <class I>
struct slot_case {
    const char* method;
    int slot;
    std::function<void(I*)> call;
};

template <class I>
void expect_slots(const std::vector<slot_case<I>>& cases)
{
    for (const slot_case<I>& c : cases) {
        g_called_slot = -1;
        c.call(probe<I>());
        EXPECT_EQ(g_called_slot, c.slot) << c.method;
    }
}

}  // namespace

TEST(DeclarationsLayout, RealTimeStylusSlots)
{
    expect_slots<IRealTimeStylus>({
        {"QueryInterface", 0, [](IRealTimeStylus* p) { p->QueryInterface(IID_IUnknown, nullptr); }},
        {"AddRef", 1, [](IRealTimeStylus* p) { p->AddRef(); }},
        {"Release", 2, [](IRealTimeStylus* p) { p->Release(); }},
        {"get_Enabled", 3, [](IRealTimeStylus* p) { p->get_Enabled(nullptr); }},
        {"put_Enabled", 4, [](IRealTimeStylus* p) { p->put_Enabled(FALSE); }},
        {"get_HWND", 5, [](IRealTimeStylus* p) { p->get_HWND(nullptr); }},
        {"put_HWND", 6, [](IRealTimeStylus* p) { p->put_HWND(0); }},
        {"get_WindowInputRectangle", 7, [](IRealTimeStylus* p) { p->get_WindowInputRectangle(nullptr); }},
        {"put_WindowInputRectangle", 8, [](IRealTimeStylus* p) { p->put_WindowInputRectangle(nullptr); }},
        {"AddStylusSyncPlugin", 9, [](IRealTimeStylus* p) { p->AddStylusSyncPlugin(0, nullptr); }},
        {"RemoveStylusSyncPlugin", 10, [](IRealTimeStylus* p) { p->RemoveStylusSyncPlugin(0, nullptr); }},
        {"RemoveAllStylusSyncPlugins", 11, [](IRealTimeStylus* p) { p->RemoveAllStylusSyncPlugins(); }},
        {"GetStylusSyncPlugin", 12, [](IRealTimeStylus* p) { p->GetStylusSyncPlugin(0, nullptr); }},
        {"GetStylusSyncPluginCount", 13, [](IRealTimeStylus* p) { p->GetStylusSyncPluginCount(nullptr); }},
        {"AddStylusAsyncPlugin", 14, [](IRealTimeStylus* p) { p->AddStylusAsyncPlugin(0, nullptr); }},
        {"RemoveStylusAsyncPlugin", 15, [](IRealTimeStylus* p) { p->RemoveStylusAsyncPlugin(0, nullptr); }},
        {"RemoveAllStylusAsyncPlugins", 16, [](IRealTimeStylus* p) { p->RemoveAllStylusAsyncPlugins(); }},
        {"GetStylusAsyncPlugin", 17, [](IRealTimeStylus* p) { p->GetStylusAsyncPlugin(0, nullptr); }},
        {"GetStylusAsyncPluginCount", 18, [](IRealTimeStylus* p) { p->GetStylusAsyncPluginCount(nullptr); }},
        {"get_ChildRealTimeStylusPlugin", 19, [](IRealTimeStylus* p) { p->get_ChildRealTimeStylusPlugin(nullptr); }},
        {"putref_ChildRealTimeStylusPlugin", 20,
         [](IRealTimeStylus* p) { p->putref_ChildRealTimeStylusPlugin(nullptr); }},
        {"AddCustomStylusDataToQueue", 21,
         [](IRealTimeStylus* p) { p->AddCustomStylusDataToQueue(SyncStylusQueue, nullptr, 0, nullptr); }},
        {"ClearStylusQueues", 22, [](IRealTimeStylus* p) { p->ClearStylusQueues(); }},
        {"SetAllTabletsMode", 23, [](IRealTimeStylus* p) { p->SetAllTabletsMode(TRUE); }},
        {"SetSingleTabletMode", 24, [](IRealTimeStylus* p) { p->SetSingleTabletMode(nullptr); }},
        {"GetTablet", 25, [](IRealTimeStylus* p) { p->GetTablet(nullptr); }},
        {"GetTabletContextIdFromTablet", 26,
         [](IRealTimeStylus* p) { p->GetTabletContextIdFromTablet(nullptr, nullptr); }},
        {"GetTabletFromTabletContextId", 27, [](IRealTimeStylus* p) { p->GetTabletFromTabletContextId(0, nullptr); }},
        {"GetAllTabletContextIds", 28, [](IRealTimeStylus* p) { p->GetAllTabletContextIds(nullptr, nullptr); }},
        {"GetStyluses", 29, [](IRealTimeStylus* p) { p->GetStyluses(nullptr); }},
        {"GetStylusForId", 30, [](IRealTimeStylus* p) { p->GetStylusForId(0, nullptr); }},
        {"SetDesiredPacketDescription", 31, [](IRealTimeStylus* p) { p->SetDesiredPacketDescription(0, nullptr); }},
        {"GetDesiredPacketDescription", 32,
         [](IRealTimeStylus* p) { p->GetDesiredPacketDescription(nullptr, nullptr); }},
        {"GetPacketDescriptionData", 33,
         [](IRealTimeStylus* p) { p->GetPacketDescriptionData(0, nullptr, nullptr, nullptr, nullptr); }},
    });
}

TEST(DeclarationsLayout, RealTimeStylusCompanionSlots)
{
    expect_slots<IRealTimeStylus2>({
        {"get_FlicksEnabled", 3, [](IRealTimeStylus2* p) { p->get_FlicksEnabled(nullptr); }},
        {"put_FlicksEnabled", 4, [](IRealTimeStylus2* p) { p->put_FlicksEnabled(FALSE); }},
    });
    expect_slots<IRealTimeStylus3>({
        {"get_MultiTouchEnabled", 3, [](IRealTimeStylus3* p) { p->get_MultiTouchEnabled(nullptr); }},
        {"put_MultiTouchEnabled", 4, [](IRealTimeStylus3* p) { p->put_MultiTouchEnabled(FALSE); }},
    });
    expect_slots<IRealTimeStylusSynchronization>({
        {"AcquireLock", 3, [](IRealTimeStylusSynchronization* p) { p->AcquireLock(RTSLT_ObjLock); }},
        {"ReleaseLock", 4, [](IRealTimeStylusSynchronization* p) { p->ReleaseLock(RTSLT_ObjLock); }},
    });
}

namespace {

// The plugin interfaces share one vtable: IStylusPlugin's, unextended.
template <class Plugin>
void expect_plugin_slots()
{
    expect_slots<Plugin>({
        {"RealTimeStylusEnabled", 3, [](Plugin* p) { p->RealTimeStylusEnabled(nullptr, 0, nullptr); }},
        {"RealTimeStylusDisabled", 4, [](Plugin* p) { p->RealTimeStylusDisabled(nullptr, 0, nullptr); }},
        {"StylusInRange", 5, [](Plugin* p) { p->StylusInRange(nullptr, 0, 0); }},
        {"StylusOutOfRange", 6, [](Plugin* p) { p->StylusOutOfRange(nullptr, 0, 0); }},
        {"StylusDown", 7, [](Plugin* p) { p->StylusDown(nullptr, nullptr, 0, nullptr, nullptr); }},
        {"StylusUp", 8, [](Plugin* p) { p->StylusUp(nullptr, nullptr, 0, nullptr, nullptr); }},
        {"StylusButtonDown", 9, [](Plugin* p) { p->StylusButtonDown(nullptr, 0, nullptr, nullptr); }},
        {"StylusButtonUp", 10, [](Plugin* p) { p->StylusButtonUp(nullptr, 0, nullptr, nullptr); }},
        {"InAirPackets", 11, [](Plugin* p) { p->InAirPackets(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr); }},
        {"Packets", 12, [](Plugin* p) { p->Packets(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr); }},
        {"CustomStylusDataAdded", 13, [](Plugin* p) { p->CustomStylusDataAdded(nullptr, nullptr, 0, nullptr); }},
        {"SystemEvent", 14, [](Plugin* p) { p->SystemEvent(nullptr, 0, 0, 0, SYSTEM_EVENT_DATA{}); }},
        {"TabletAdded", 15, [](Plugin* p) { p->TabletAdded(nullptr, nullptr); }},
        {"TabletRemoved", 16, [](Plugin* p) { p->TabletRemoved(nullptr, 0); }},
        {"Error", 17, [](Plugin* p) { p->Error(nullptr, nullptr, RTSDI_None, S_OK, nullptr); }},
        {"UpdateMapping", 18, [](Plugin* p) { p->UpdateMapping(nullptr); }},
        {"DataInterest", 19, [](Plugin* p) { p->DataInterest(nullptr); }},
    });
}

}  // namespace

TEST(DeclarationsLayout, StylusPluginSlots)
{
    expect_plugin_slots<IStylusPlugin>();
    expect_plugin_slots<IStylusSyncPlugin>();
    expect_plugin_slots<IStylusAsyncPlugin>();
}

TEST(DeclarationsLayout, TabletSlotsFollowIDispatch)
{
    expect_slots<IInkTablets>({
        {"GetTypeInfoCount", 3, [](IInkTablets* p) { p->GetTypeInfoCount(nullptr); }},
        {"Invoke", 6,
         [](IInkTablets* p) { p->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr); }},
        {"get_Count", 7, [](IInkTablets* p) { p->get_Count(nullptr); }},
        {"get__NewEnum", 8, [](IInkTablets* p) { p->get__NewEnum(nullptr); }},
        {"get_DefaultTablet", 9, [](IInkTablets* p) { p->get_DefaultTablet(nullptr); }},
        {"Item", 10, [](IInkTablets* p) { p->Item(0, nullptr); }},
        {"IsPacketPropertySupported", 11, [](IInkTablets* p) { p->IsPacketPropertySupported(nullptr, nullptr); }},
    });
    expect_slots<IInkTablet2>({
        {"get_DeviceKind", 7, [](IInkTablet2* p) { p->get_DeviceKind(nullptr); }},
    });
    expect_slots<IInkTablet3>({
        {"get_IsMultiTouch", 7, [](IInkTablet3* p) { p->get_IsMultiTouch(nullptr); }},
        {"get_MaximumCursors", 8, [](IInkTablet3* p) { p->get_MaximumCursors(nullptr); }},
    });
}

namespace {

std::string text_of(const GUID& g)
{
    wchar_t text[40] = {};
    StringFromGUID2(g, text, 40);
    return std::string(text, text + wcslen(text));
}

}  // namespace

TEST(DeclarationsLayout, Identifiers)
{
    struct {
        const char* name;
        const GUID& actual;
        const char* documented;
    } cases[] = {
        {"CLSID_InkTablets", CLSID_InkTablets, "{6E4FCB12-510A-4D40-9304-1DA10AE9147C}"},
        {"CLSID_RealTimeStylus", CLSID_RealTimeStylus, "{E26B366D-F998-43CE-836F-CB6D904432B0}"},
        {"IRealTimeStylus", __uuidof(IRealTimeStylus), "{A8BB5D22-3144-4A7B-93CD-F34A16BE513A}"},
        {"IID_IRealTimeStylus", IID_IRealTimeStylus, "{A8BB5D22-3144-4A7B-93CD-F34A16BE513A}"},
        {"IRealTimeStylus2", __uuidof(IRealTimeStylus2), "{B5F2A6CD-3179-4A3E-B9C4-BB5865962BE2}"},
        {"IRealTimeStylus3", __uuidof(IRealTimeStylus3), "{D70230A3-6986-4051-B57A-1CF69F4D9DB5}"},
        {"IStylusPlugin", __uuidof(IStylusPlugin), "{A81436D8-4757-4FD1-A185-133F97C6C545}"},
        {"IStylusSyncPlugin", __uuidof(IStylusSyncPlugin), "{A157B174-482F-4D71-A3F6-3A41DDD11BE9}"},
        {"IID_IStylusSyncPlugin", IID_IStylusSyncPlugin, "{A157B174-482F-4D71-A3F6-3A41DDD11BE9}"},
        {"IStylusAsyncPlugin", __uuidof(IStylusAsyncPlugin), "{A7CCA85A-31BC-4CD2-AADC-3289A3AF11C8}"},
        {"IInkTablets", __uuidof(IInkTablets), "{112086D9-7779-4535-A699-862B43AC1863}"},
        {"IID_IInkTablets", IID_IInkTablets, "{112086D9-7779-4535-A699-862B43AC1863}"},
        {"IInkTablet2", __uuidof(IInkTablet2), "{90C91AD2-FA36-49D6-9516-CE8D570F6F85}"},
        {"IInkTablet3", __uuidof(IInkTablet3), "{7E313997-1327-41DD-8CA9-79F24BE17250}"},
        {"IInkTablet", __uuidof(IInkTablet), "{2DE25EAA-6EF8-42D5-AEE9-185BC81B912D}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.actual), c.documented) << c.name;
}
