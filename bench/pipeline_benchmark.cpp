// The live trace's whole road in one process, without umockdev: evdev
// frames of a pen through the stylus frame decoder, the plugin chain and
// MyPlugin, the packet trace into a pseudo-terminal that another thread
// drains, and the drawing into the headless window. Prints packets per
// second, CPU time per packet, and the resident set at the start and the
// end (it should stay flat). With --findings each frame also feeds the
// tablet's health and findings, as --summary's plugin does, on the
// device's clock: every rule runs.
//
// usage: pipeline_benchmark [--findings] [--x11] [PACKETS]   (default 1000000;
// --x11 draws into an X window on $DISPLAY, such as Xvfb's, instead)
#include <linux/input.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "doubles/packet_layout.h"
#include "doubles/pty_stdout.h"
#include "headless_drawing.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"
#include "report/session_tablets.h"
#include "report/tablet_findings.h"
#include "report/tablet_health.h"
#include "stylus/my_plugin.h"
#include "tablet_evdev_builder.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/plugin_chain.h"
#include "tabletpc/linux/stylus_frames.h"

namespace {

using namespace tablet_test;

constexpr TABLET_CONTEXT_ID k_context = 1;

// A pen with every axis a professional tablet has: the widest packet.
tabletpc::tablet_device pen()
{
    evdev_spec spec;
    spec.name = "benchmark pen";
    spec.key(BTN_TOOL_PEN).key(BTN_TOOL_RUBBER).key(BTN_TOUCH).key(BTN_STYLUS).key(BTN_STYLUS2).msc(MSC_SERIAL);
    spec.axis(ABS_X, absinfo(0, 44704, 200))
        .axis(ABS_Y, absinfo(0, 27940, 200))
        .axis(ABS_Z, absinfo(-900, 899))
        .axis(ABS_WHEEL, absinfo(0, 1023))
        .axis(ABS_PRESSURE, absinfo(0, 2047))
        .axis(ABS_DISTANCE, absinfo(0, 63))
        .axis(ABS_TILT_X, absinfo(-64, 63, 57))
        .axis(ABS_TILT_Y, absinfo(-64, 63, 57));
    const evdev_ptr evdev = build_evdev(spec);
    return *tabletpc::describe_device(evdev.get(), "/dev/input/event3", 3);
}

double cpu_seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The health and findings of the benchmark's pen, fed as the summary's
// plugin feeds them.
struct findings_feed {
    report::tablet_health health;
    report::tablet_findings findings;

    void frame(const tabletpc::notification_batch& batch, std::size_t size, const report::finding_frame& facts)
    {
        using kind = report::tablet_health::packet_kind;
        health.frame(facts.serial);
        findings.frame(facts);
        for (const tabletpc::stylus_notification& n : batch.notifications) {
            const LONG* values = batch.values.data() + n.packet;
            switch (n.kind) {
            case tabletpc::stylus_event_kind::in_range:
                health.in_range(n.stylus);
                findings.in_range(n.stylus);
                break;
            case tabletpc::stylus_event_kind::out_of_range:
                health.out_of_range(n.stylus);
                findings.out_of_range(n.stylus);
                break;
            case tabletpc::stylus_event_kind::down:
            case tabletpc::stylus_event_kind::up:
            case tabletpc::stylus_event_kind::packets:
            case tabletpc::stylus_event_kind::in_air_packets: {
                const kind k = n.kind == tabletpc::stylus_event_kind::down     ? kind::down
                               : n.kind == tabletpc::stylus_event_kind::up     ? kind::up
                               : n.kind == tabletpc::stylus_event_kind::packets ? kind::touching
                                                                                : kind::hovering;
                health.packet(n.stylus, n.inverted, k, values, size, facts.time_us);
                findings.packet(n.stylus, n.inverted, k, values, size);
                break;
            }
            default:
                break;
            }
        }
    }
};

class pen_frames {
public:
    pen_frames(tabletpc::frame_decoder& decoder, tabletpc::plugin_chain& chain, findings_feed* feed)
        : m_decoder(decoder), m_chain(chain), m_feed(feed)
    {
    }

    // One frame: the events, then SYN_REPORT; its notifications go to the chain.
    void frame(std::initializer_list<input_event> events)
    {
        std::uint64_t axes = 0;
        for (const input_event& e : events) {
            if (e.type == EV_ABS && e.code < 64)
                axes |= std::uint64_t{1} << e.code;
            m_decoder.feed(e);
        }
        if (m_decoder.feed(event(EV_SYN, SYN_REPORT, 0))) {
            m_batch.clear();
            m_decoder.end_frame(m_tick++, m_batch);
            m_chain.frame(k_context, m_batch, m_decoder.packet_size());
            if (m_feed != nullptr && !m_batch.notifications.empty()) {
                // A 200 Hz pen stamped at the 1 ms USB poll, with jitter.
                ++m_serial;
                report::finding_frame facts;
                facts.serial = m_serial;
                facts.time_us = static_cast<std::int64_t>(m_serial) * 5000 + static_cast<std::int64_t>(m_serial * 7919 % 61);
                facts.device_clock = true;
                facts.changed_axes = axes;
                facts.tool_keys = m_decoder.key_value(BTN_TOOL_PEN) ? 1u : 0u;
                m_feed->frame(m_batch, m_decoder.packet_size(), facts);
            }
        }
    }

private:
    tabletpc::frame_decoder& m_decoder;
    tabletpc::plugin_chain& m_chain;
    tabletpc::notification_batch m_batch;
    LONG m_tick = 0;
    findings_feed* m_feed;
    std::uint64_t m_serial = 0;
};

// The pen moves over the tablet in a zigzag, pressing harder and softer.
void stroke(pen_frames& frames, long first, long count)
{
    for (long i = first; i < first + count; ++i) {
        frames.frame({event(EV_ABS, ABS_X, static_cast<int>(1000 + (i * 7) % 40000)),
                      event(EV_ABS, ABS_Y, static_cast<int>(1000 + (i * 3) % 25000)),
                      event(EV_ABS, ABS_PRESSURE, static_cast<int>(i % 2048))});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    long packets = 1000000;
    bool x11 = false;
    bool with_findings = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--x11") == 0)
            x11 = true;
        else if (std::strcmp(argv[i], "--findings") == 0)
            with_findings = true;
        else
            packets = std::strtol(argv[i], nullptr, 10);
    }
    if (packets <= 0) {
        std::fprintf(stderr, "usage: pipeline_benchmark [--findings] [--x11] [PACKETS]\n");
        return 2;
    }
    headless_drawing drawing(x11);
    HWND window = drawing.window();
    if (window == nullptr) {
        if (x11)
            std::fprintf(stderr, "pipeline_benchmark: no X window on DISPLAY\n");
        return 1;
    }
    g_hwnd = window;

    const tabletpc::tablet_device device = pen();
    const std::vector<GUID> desired(g_desc, g_desc + k_desired_size);
    const std::vector<tabletpc::supported_property> layout = tabletpc::packet_layout(device, desired);
    publish(layout, 2.0f);  // 200 units per mm: device units per ink unit
    // The values as the summary's plugin learns them from the stylus.
    report::session_tablet described;
    for (const tabletpc::supported_property& p : layout) {
        described.properties.push_back(PACKET_PROPERTY{p.guid, p.metrics});
        described.names.push_back(report::PropertyName(p.guid));
    }
    const std::vector<report::value_info> values = report::PacketValues(described);
    std::unique_ptr<findings_feed> feed;
    if (with_findings)
        feed.reset(new findings_feed{report::tablet_health(values, report::tablet_tools::pen),
                                     report::tablet_findings(values, report::tablet_tools::pen)});

    double seconds = 0.0;
    double process_cpu = 0.0;
    double thread_cpu = 0.0;
    long rss_start = 0;
    long rss_end = 0;
    {
        pty_stdout terminal(false);
        auto* plugin = new MyPlugin;
        {
            tabletpc::plugin_chain chain(nullptr);
            chain.add(0, plugin);
            tabletpc::frame_decoder decoder(device, layout, false);
            pen_frames frames(decoder, chain, feed.get());
            frames.frame({event(EV_KEY, BTN_TOOL_PEN, 1), event(EV_ABS, ABS_DISTANCE, 10)});
            frames.frame({event(EV_KEY, BTN_TOUCH, 1), event(EV_ABS, ABS_DISTANCE, 0)});
            // Warm-up: the allocator, the terminal's buffers, and the kept
            // circle outlines, one for each pressure (which repeats every
            // 2048 packets) and quarter-pixel place.
            const long warm_up = packets < 40960 ? packets / 10 : 4096;
            stroke(frames, 0, warm_up);
            rss_start = resident_kb();

            const auto start = std::chrono::steady_clock::now();
            const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
            const double thread_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            stroke(frames, warm_up, packets);
            thread_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_start;
            process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rss_end = resident_kb();

            frames.frame({event(EV_KEY, BTN_TOUCH, 0)});
            frames.frame({event(EV_KEY, BTN_TOOL_PEN, 0)});
        }
        plugin->Release();
    }

    std::printf("%ld packets of %zu values: frame decoder, plugin chain, MyPlugin, packet trace into a "
                "pseudo-terminal (drained by another thread), drawing into a 1000x500 %s window\n",
                packets, layout.size(), x11 ? "X" : "headless");
    std::printf("packets/s: %.0f\n", static_cast<double>(packets) / seconds);
    std::printf("CPU per packet: %.1f us (stylus thread), %.1f us (whole process, the terminal's reader included)\n",
                thread_cpu * 1e6 / static_cast<double>(packets), process_cpu * 1e6 / static_cast<double>(packets));
    std::printf("resident set: %ld KB at the start, %ld KB at the end\n", rss_start, rss_end);
    if (feed) {
        const std::vector<report::finding> found = feed->findings.findings(feed->health);
        std::printf("findings fed on the device's clock: %zu found", found.size());
        for (const report::finding& f : found)
            std::printf(" %s", f.name.c_str());
        std::printf("\n");
    }

    return 0;
}
