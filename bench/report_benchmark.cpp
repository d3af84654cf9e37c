// What the options cost per packet beside the plain trace: one hover packet
// of a 20-value pen through the trace's own plugin (into a pseudo-
// terminal), through the summary plugin, and through the JSON Lines plugin
// (into a buffer that keeps nothing, and into /dev/null through stdio).
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "doubles/pty_stdout.h"
#include "benchmark_run.h"
#include "inventory/property_catalogue.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"
#include "report/json_lines.h"
#include "report/json_trace_plugin.h"
#include "report/summary_plugin.h"
#include "stylus/my_plugin.h"
#include "stylus/session_state.h"
#include "tablet_evdev_builder.h"
#include "tabletpc/linux/ink_tablet.h"
#include "tabletpc/linux/real_time_stylus.h"
#include "win32/holders.h"

using Halvorn::Win32::com_ptr;
using namespace tablet_test;
using tabletpc::tablet_device;

namespace {

// Counts what it is given and keeps none of it.
class counting_buffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    int_type overflow(int_type c) override
    {
        ++bytes;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize count) override
    {
        bytes += static_cast<std::size_t>(count);
        return count;
    }
};

struct session {
    com_ptr<IRealTimeStylus> stylus;
    TABLET_CONTEXT_ID context = 0;
    std::vector<report::inventory_tablet> inventory;
    std::vector<LONG> packet;
    StylusInfo info{};
};

session* g_session = nullptr;

std::vector<tablet_device> no_tablets(std::ostream&) { return {}; }

// A pen with every property the desired description can get from evdev.
void SetUpSession(HWND window)
{
    static session s;
    const evdev_ptr evdev = build_evdev(evdev_spec()
                                            .axis(ABS_X, absinfo(0, 44704, 200))
                                            .axis(ABS_Y, absinfo(0, 27940, 200))
                                            .axis(ABS_PRESSURE, absinfo(0, 2047))
                                            .axis(ABS_DISTANCE, absinfo(0, 63))
                                            .axis(ABS_TILT_X, absinfo(-64, 63, 57))
                                            .axis(ABS_TILT_Y, absinfo(-64, 63, 57))
                                            .key(BTN_TOOL_PEN)
                                            .key(BTN_TOUCH)
                                            .key(BTN_STYLUS)
                                            .msc(MSC_SERIAL));
    tablet_device device = tabletpc::describe_device(evdev.get(), "/nonexistent/event3", 3).value();
    report::inventory_tablet entry{0, {L"Bench Pen", {}}, TDK_Pen, {}, {}};
    tabletpc::create_ink_tablet(device, entry.tablet.put());
    tabletpc::create_real_time_stylus(no_tablets, IID_IRealTimeStylus, s.stylus.put_void());
    s.stylus->SetSingleTabletMode(entry.tablet.get());
    s.stylus->SetDesiredPacketDescription(static_cast<ULONG>(k_desired_size), g_desc);
    s.stylus->GetTabletContextIdFromTablet(entry.tablet.get(), &s.context);
    s.inventory.push_back(std::move(entry));

    // The trace's layout, as the session would report it.
    ULONG count = 0;
    PACKET_PROPERTY* properties = nullptr;
    s.stylus->GetPacketDescriptionData(s.context, &g_inkToDeviceScaleX, &g_inkToDeviceScaleY, &count, &properties);
    g_props.assign(properties, properties + count);
    CoTaskMemFree(properties);
    g_hwnd = window;
    BuildPropertyMapsQuietly();

    for (std::size_t j = 0; j < g_props.size(); ++j)
        s.packet.push_back(static_cast<LONG>(1000 + 37 * j));
    s.info = {s.context, s.context << 8 | 1, FALSE};
    g_session = &s;
}

std::vector<report::inventory_tablet> Inventory()
{
    std::vector<report::inventory_tablet> copy;
    for (const report::inventory_tablet& t : g_session->inventory) {
        report::inventory_tablet entry{t.index, t.name, t.kind, {}, t.identity};
        entry.tablet = t.tablet;
        copy.push_back(std::move(entry));
    }
    return copy;
}

// One hover packet a round, its X moving so that nothing is constant.
void Feed(benchmark::State& state, IStylusSyncPlugin* plugin)
{
    plugin->RealTimeStylusEnabled(g_session->stylus.get(), 1, &g_session->context);
    plugin->StylusInRange(g_session->stylus.get(), g_session->context, g_session->info.cid);
    std::vector<LONG> packet = g_session->packet;
    const ULONG size = static_cast<ULONG>(packet.size());
    for (auto _ : state) {
        packet[0] = (packet[0] + 1) & 0x7FFF;
        ULONG count = 0;
        LONG* replaced = nullptr;
        plugin->InAirPackets(g_session->stylus.get(), &g_session->info, 1, size, packet.data(), &count, &replaced);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void PlainTrace(benchmark::State& state)
{
    pty_stdout terminal(false);
    MyPlugin* plugin = new MyPlugin;
    Feed(state, plugin);
    plugin->Release();
}
BENCHMARK(PlainTrace);

void Summary(benchmark::State& state)
{
    auto* plugin = new report::summary_plugin(Inventory());
    Feed(state, plugin);
    // The packets must have reached a tablet's health, or nothing was measured.
    std::ostringstream text;
    std::wostringstream name;
    plugin->WriteText(text, name);
    if (text.str().find("packets hovering: " + std::to_string(state.iterations()) + ",") == std::string::npos)
        state.SkipWithError("the summary did not count the packets");
    plugin->Release();
}
BENCHMARK(Summary);

void JsonFormatting(benchmark::State& state)
{
    counting_buffer sink;
    report::json_lines out(&sink);
    auto* plugin = new report::json_trace_plugin(out, Inventory());
    const std::size_t before = sink.bytes;
    Feed(state, plugin);
    state.counters["bytes_per_packet"] =
        static_cast<double>(sink.bytes - before) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    plugin->Release();
}
BENCHMARK(JsonFormatting);

// stdio's buffer into /dev/null: formatting and the writes a redirection costs.
void JsonToDevNull(benchmark::State& state)
{
    std::FILE* null_file = std::fopen("/dev/null", "w");
    class stdio_buffer : public std::streambuf {
    public:
        explicit stdio_buffer(std::FILE* f) : m_file(f) {}

    protected:
        int_type overflow(int_type c) override { return std::fputc(c, m_file) == EOF ? traits_type::eof() : c; }
        std::streamsize xsputn(const char* s, std::streamsize n) override
        {
            return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<std::size_t>(n), m_file));
        }
        int sync() override { return std::fflush(m_file); }

    private:
        std::FILE* m_file;
    } buffer(null_file);
    report::json_lines out(&buffer);
    auto* plugin = new report::json_trace_plugin(out, Inventory());
    Feed(state, plugin);
    plugin->Release();
    std::fclose(null_file);
}
BENCHMARK(JsonToDevNull);

}  // namespace

int main(int argc, char** argv)
{
    Halvorn::Win32::com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    return RunBenchmarks(argc, argv, SetUpSession, nullptr, [] {
        g_session->stylus.put();
        g_session->inventory.clear();
    });
}
