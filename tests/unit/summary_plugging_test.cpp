// The reports across a tablet's comings and goings: TabletAdded and
// TabletRemoved reach the summary and the JSON trace, which learn a new
// tablet's layout and count each tablet's unplugging once, in one entry.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "winapi_linux/com/com_object.h"
#include "report/json_lines.h"
#include "report/json_trace_plugin.h"
#include "report/summary_plugin.h"
#include "tablet_evdev_builder.h"
#include "tabletpc/linux/ink_tablet.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/stylus_tablet_index.h"
#include "win32/holders.h"

using namespace tablet_test;
using namespace tabletpc;
using Halvorn::Win32::com_ptr;

namespace {

tablet_device described(evdev_spec spec, const std::string& phys, int event)
{
    const evdev_ptr evdev = build_evdev(spec);
    libevdev_set_phys(evdev.get(), phys.c_str());
    return describe_device(evdev.get(), "/dev/input/event" + std::to_string(event), event).value();
}

evdev_spec pen_spec(const char* name)
{
    evdev_spec spec = with_xy().key(BTN_TOOL_PEN).key(BTN_TOUCH).axis(ABS_PRESSURE, absinfo(0, 2047));
    spec.name = name;
    return spec;
}

com_ptr<IInkTablet> object_of(const tablet_device& device)
{
    com_ptr<IInkTablet> tablet;
    EXPECT_EQ(create_ink_tablet(device, tablet.put()), S_OK);
    return tablet;
}

const std::vector<GUID> k_desired = {guid_of(packet_property::x), guid_of(packet_property::y),
                                     guid_of(packet_property::packet_status), guid_of(packet_property::timer_tick),
                                     guid_of(packet_property::normal_pressure)};

// A stylus that knows its tablets by node and identity, as the Linux one
// does, and tells TabletRemoved's index where asked to.
class known_tablets_stylus final : public winapi_linux::com::com_object<IRealTimeStylus, IStylusTabletIndex> {
public:
    struct known {
        LONG index;
        TABLET_CONTEXT_ID context;
        tablet_device device;
    };
    known_tablets_stylus(std::vector<known> tablets, bool tells_index)
        : m_tablets(std::move(tablets)), m_tells_index(tells_index)
    {
    }

    HRESULT STDMETHODCALLTYPE get_Enabled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HWND(HANDLE_PTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_HWND(HANDLE_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowInputRectangle(RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_WindowInputRectangle(const RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddStylusSyncPlugin(ULONG, IStylusSyncPlugin*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllTabletsMode(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSingleTabletMode(IInkTablet*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDesiredPacketDescription(ULONG, const GUID*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetTabletContextIdFromTablet(IInkTablet* tablet, TABLET_CONTEXT_ID* context) override
    {
        const tablet_device* device = device_of(tablet);
        for (const known& k : m_tablets) {
            if (device != nullptr && k.device.name == device->name && k.device.phys == device->phys) {
                *context = k.context;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

    HRESULT STDMETHODCALLTYPE GetPacketDescriptionData(TABLET_CONTEXT_ID context, FLOAT* scale_x, FLOAT* scale_y,
                                                       ULONG* count, PACKET_PROPERTY** properties) override
    {
        for (const known& k : m_tablets) {
            if (k.context != context)
                continue;
            const std::vector<supported_property> layout = packet_layout(k.device, k_desired);
            *properties = static_cast<PACKET_PROPERTY*>(CoTaskMemAlloc(layout.size() * sizeof(PACKET_PROPERTY)));
            for (std::size_t i = 0; i < layout.size(); ++i)
                (*properties)[i] = {layout[i].guid, layout[i].metrics};
            *count = static_cast<ULONG>(layout.size());
            *scale_x = *scale_y = 1.0f;
            return S_OK;
        }
        return E_INVALIDARG;
    }

    HRESULT STDMETHODCALLTYPE GetTabletContextIdFromIndex(LONG index, TABLET_CONTEXT_ID* context) override
    {
        for (const known& k : m_tablets) {
            if (k.index == index) {
                *context = k.context;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

protected:
    void* find_interface(REFIID riid) override
    {
        if (riid == IID_IStylusTabletIndex && !m_tells_index)
            return nullptr;
        return com_object::find_interface(riid);
    }

private:
    std::vector<known> m_tablets;
    bool m_tells_index;
};

// Packets of the default layout of a pen without tilt: X, Y, PACKET_STATUS,
// TIMER_TICK, NORMAL_PRESSURE.
std::vector<LONG> packet(LONG x, LONG status, LONG pressure) { return {x, 500, status, 0, pressure}; }

}  // namespace

TEST(SummaryPlugging, EachTabletIsOneEntryAcrossItsComingsAndGoings)
{
    const tablet_device pen = described(pen_spec("Wacom Intuos5 touch M Pen"), "usb-0000:00:14.0-2/input0", 3);
    tablet_device pen_back = described(pen_spec("Wacom Intuos5 touch M Pen"), "usb-0000:00:14.0-2/input0", 7);
    const tablet_device huion = described(pen_spec("HUION PenTablet Pen"), "usb-0000:00:14.0-3/input0", 5);
    // The pen at index 0 (context 4), the Huion plugged in later at index 1
    // (context 6).
    const std::vector<known_tablets_stylus::known> known = {{0, 4, pen_back}, {1, 6, huion}};
    struct {
        const char* name;
        bool tells_index;
        const char* huion_plugging;
    } cases[] = {
        {"the stylus tells which tablet an index is", true,
         "  plugging: plugged in during the session (TabletAdded), unplugged 1 time (TabletRemoved), plugged in "
         "again 0 times (TabletAdded)\n"},
        // Windows' stylus does not: the index is the inventory's, which does
        // not hold the Huion.
        {"the index taken as the inventory's", false, "  plugging: plugged in during the session (TabletAdded)\n"},
    };
    for (const auto& c : cases) {
        auto* stylus = new known_tablets_stylus(known, c.tells_index);
        const auto inventory = [&] {
            std::vector<report::inventory_tablet> tablets;
            tablets.push_back({0, {L"Wacom Intuos5 touch M Pen", std::string("Wacom Intuos5 touch M Pen")}, TDK_Pen,
                               object_of(pen), {}});
            return tablets;
        };
        auto* summary = new report::summary_plugin(inventory());
        std::stringbuf trace_text;
        report::json_lines trace_lines(&trace_text);
        auto* trace = new report::json_trace_plugin(trace_lines, inventory());
        const TABLET_CONTEXT_ID enabled[] = {4};
        const auto each = [&](auto call) {
            call(static_cast<IStylusSyncPlugin*>(summary));
            call(static_cast<IStylusSyncPlugin*>(trace));
        };
        each([&](IStylusSyncPlugin* p) { p->RealTimeStylusEnabled(stylus, 1, enabled); });

        // The pen touches with 320, and the kernel releases its keys as the
        // tablet goes away: the pressure stays.
        const StylusInfo pen_tip{4, 4 << 8 | 1, FALSE};
        std::vector<LONG> values = packet(1000, 0, 0);
        each([&](IStylusSyncPlugin* p) { p->StylusInRange(stylus, 4, pen_tip.cid); });
        each([&](IStylusSyncPlugin* p) { p->InAirPackets(stylus, &pen_tip, 1, 5, values.data(), nullptr, nullptr); });
        values = packet(1000, 1, 320);
        each([&](IStylusSyncPlugin* p) { p->StylusDown(stylus, &pen_tip, 5, values.data(), nullptr); });
        values = packet(1000, 0, 320);
        each([&](IStylusSyncPlugin* p) { p->StylusUp(stylus, &pen_tip, 5, values.data(), nullptr); });
        each([&](IStylusSyncPlugin* p) { p->StylusOutOfRange(stylus, 4, pen_tip.cid); });
        each([&](IStylusSyncPlugin* p) { p->TabletRemoved(stylus, 0); });
        // Back at a new node; then the Huion comes, and goes.
        com_ptr<IInkTablet> back = object_of(pen_back);
        com_ptr<IInkTablet> added = object_of(huion);
        each([&](IStylusSyncPlugin* p) { p->TabletAdded(stylus, back.get()); });
        each([&](IStylusSyncPlugin* p) { p->TabletAdded(stylus, added.get()); });
        const StylusInfo huion_tip{6, 6 << 8 | 1, FALSE};
        values = packet(2000, 0, 0);
        each([&](IStylusSyncPlugin* p) { p->StylusInRange(stylus, 6, huion_tip.cid); });
        each([&](IStylusSyncPlugin* p) { p->InAirPackets(stylus, &huion_tip, 1, 5, values.data(), nullptr, nullptr); });
        each([&](IStylusSyncPlugin* p) { p->StylusOutOfRange(stylus, 6, huion_tip.cid); });
        each([&](IStylusSyncPlugin* p) { p->TabletRemoved(stylus, 1); });
        each([&](IStylusSyncPlugin* p) { p->RealTimeStylusDisabled(stylus, 1, enabled); });

        std::ostringstream text;
        std::wostringstream names;
        summary->WriteText(text, names);
        EXPECT_EQ(names.str(), L"Summary of tablet 0: Wacom Intuos5 touch M Pen\n"
                               L"Summary of a tablet plugged in during the session (/dev/input/event5): "
                               L"HUION PenTablet Pen\n")
            << c.name;
        const std::string summaries = text.str();
        const std::size_t second = summaries.find("\n\n", 1);
        ASSERT_NE(second, std::string::npos) << summaries;
        const std::string pen_summary = summaries.substr(0, second);
        const std::string huion_summary = summaries.substr(second);
        for (const char* line :
             {"  plugging: unplugged 1 time (TabletRemoved), plugged in again 1 time (TabletAdded), last at "
              "/dev/input/event7\n",
              "  nib: the tip never lifted on its own: whether pressure comes back to zero is not known; the tablet "
              "went away while touching (1 time)\n"})
            EXPECT_NE(pen_summary.find(line), std::string::npos) << c.name << ": " << line << "\n" << pen_summary;
        EXPECT_EQ(summaries.find("STUCK"), std::string::npos) << c.name;
        EXPECT_NE(huion_summary.find(c.huion_plugging), std::string::npos) << c.name << "\n" << huion_summary;
        // The Huion's layout was learnt: its values have their ranges.
        EXPECT_NE(huion_summary.find("  pressure: never above 0 (of 0..2047)\n"), std::string::npos) << huion_summary;

        trace_lines.flush();
        const std::string json = trace_text.str();
        for (const char* line :
             {R"({"type":"notification","event":"TabletAdded","tablet":0,"name":"Wacom Intuos5 touch M Pen","node":"/dev/input/event7"})",
              R"({"type":"notification","event":"TabletAdded","tablet":-1,"name":"HUION PenTablet Pen","node":"/dev/input/event5"})",
              R"("values":{"X":2000,"Y":500,"PACKET_STATUS":0,"TIMER_TICK":0,"NORMAL_PRESSURE":0}})"})
            EXPECT_NE(json.find(line), std::string::npos) << c.name << ": " << line << "\n" << json;

        summary->Release();
        trace->Release();
        stylus->Release();
    }
}
