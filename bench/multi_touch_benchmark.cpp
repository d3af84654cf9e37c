// Ten contacts at 1000 Hz for 60 s through the live trace with
// --multi-touch: evdev frames of a touch screen with every slot in use
// through the frame decoder (multi-touch on), the plugin chain and
// MyPlugin, the packet trace into a pseudo-terminal that another thread
// drains, the drawing into the headless window, and the summary's contact
// model. Prints packets per second and the resident set at the start and
// the end (it should stay flat).
//
// usage: multi_touch_benchmark [SECONDS]   (default 60)
#include <linux/input.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "doubles/packet_layout.h"
#include "doubles/pty_stdout.h"
#include "headless_drawing.h"
#include "winapi_linux/window/headless_window.h"
#include "winapi_linux/window/window_handles.h"
#include "stylus/my_plugin.h"
#include "tablet_evdev_builder.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/plugin_chain.h"
#include "report/touch_contacts.h"
#include "tabletpc/linux/stylus_frames.h"

namespace {

using namespace tablet_test;

constexpr TABLET_CONTEXT_ID k_context = 1;

// A ten-finger touch screen with pressure and contact size.
tabletpc::tablet_device touch_screen()
{
    evdev_spec spec;
    spec.name = "benchmark touch screen";
    spec.prop(INPUT_PROP_DIRECT).key(BTN_TOUCH);
    spec.axis(ABS_X, absinfo(0, 2937, 10))
        .axis(ABS_Y, absinfo(0, 1652, 10))
        .axis(ABS_MT_SLOT, absinfo(0, 9))
        .axis(ABS_MT_TOUCH_MAJOR, absinfo(0, 255))
        .axis(ABS_MT_TOUCH_MINOR, absinfo(0, 255))
        .axis(ABS_MT_POSITION_X, absinfo(0, 2937, 10))
        .axis(ABS_MT_POSITION_Y, absinfo(0, 1652, 10))
        .axis(ABS_MT_TRACKING_ID, absinfo(0, 65535))
        .axis(ABS_MT_PRESSURE, absinfo(0, 255));
    const evdev_ptr evdev = build_evdev(spec);
    return *tabletpc::describe_device(evdev.get(), "/dev/input/event4", 4);
}

constexpr int k_fingers = 10;

// One frame at millisecond `ms`: every finger moves; each lifts and comes
// back with a new tracking id once a second, at its own time.
void frame(tabletpc::frame_decoder& decoder, tabletpc::plugin_chain& chain, report::touch_contacts& contacts,
           tabletpc::notification_batch& batch, long ms, int& next_id)
{
    for (int finger = 0; finger < k_fingers; ++finger) {
        decoder.feed(event(EV_ABS, ABS_MT_SLOT, finger));
        const long phase = (ms + finger * 97) % 1000;
        if (phase == 0 || ms == 0) {
            decoder.feed(event(EV_ABS, ABS_MT_TRACKING_ID, next_id++ & 0xFFFF));
        } else if (phase == 999) {
            decoder.feed(event(EV_ABS, ABS_MT_TRACKING_ID, -1));
            continue;
        }
        decoder.feed(event(EV_ABS, ABS_MT_POSITION_X, static_cast<int>(100 + finger * 270 + (ms * 3) % 250)));
        decoder.feed(event(EV_ABS, ABS_MT_POSITION_Y, static_cast<int>(100 + (ms * 2 + finger * 150) % 1400)));
        decoder.feed(event(EV_ABS, ABS_MT_PRESSURE, static_cast<int>((ms + finger) % 256)));
        decoder.feed(event(EV_ABS, ABS_MT_TOUCH_MAJOR, 8 + finger));
    }
    decoder.feed(event(EV_KEY, BTN_TOUCH, 1));
    decoder.feed(event(EV_SYN, SYN_REPORT, 0));
    batch.clear();
    decoder.end_frame(static_cast<LONG>(ms), batch);
    chain.frame(k_context, batch, decoder.packet_size());
    const std::int64_t us = ms * 1000;
    for (const tabletpc::stylus_notification& n : batch.notifications) {
        if (n.kind == tabletpc::stylus_event_kind::in_range)
            contacts.begin(n.stylus, n.contact, n.slot, us);
        else if (n.kind == tabletpc::stylus_event_kind::out_of_range)
            contacts.end(n.stylus, n.replaced, us);
        else
            contacts.packet(n.stylus, batch.values[n.packet], batch.values[n.packet + 1], -1, us);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const long seconds_of_input = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    if (seconds_of_input <= 0) {
        std::fprintf(stderr, "usage: multi_touch_benchmark [SECONDS]\n");
        return 2;
    }
    headless_drawing drawing;
    HWND window = drawing.window();
    if (window == nullptr)
        return 1;
    g_hwnd = window;

    const tabletpc::tablet_device device = touch_screen();
    const std::vector<GUID> desired(g_desc, g_desc + k_desired_size);
    const std::vector<tabletpc::supported_property> layout = tabletpc::packet_layout(device, desired);
    publish(layout, 0.1f);  // 10 units per mm: device units per ink unit

    double seconds = 0.0;
    long rss_start = 0;
    long rss_end = 0;
    std::uint64_t packets = 0;
    std::uint64_t contacts_seen = 0;
    {
        pty_stdout terminal(false);
        auto* plugin = new MyPlugin;
        {
            tabletpc::plugin_chain chain(nullptr);
            chain.add(0, plugin);
            tabletpc::frame_decoder decoder(device, layout, true);
            report::touch_contacts contacts;
            tabletpc::notification_batch batch;
            int next_id = 0;
            const long frames = seconds_of_input * 1000;
            const long warm_up = 2000;
            for (long ms = 0; ms < warm_up; ++ms)
                frame(decoder, chain, contacts, batch, ms, next_id);
            rss_start = resident_kb();
            const auto start = std::chrono::steady_clock::now();
            for (long ms = warm_up; ms < warm_up + frames; ++ms) {
                frame(decoder, chain, contacts, batch, ms, next_id);
                for (const tabletpc::stylus_notification& n : batch.notifications)
                    packets += n.kind == tabletpc::stylus_event_kind::packets ||
                               n.kind == tabletpc::stylus_event_kind::down || n.kind == tabletpc::stylus_event_kind::up;
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rss_end = resident_kb();
            contacts_seen = contacts.seen();
        }
        plugin->Release();
    }

    std::printf("%d contacts at 1000 Hz for %ld s (%llu packets of %zu values, %llu contacts): frame decoder with "
                "multi-touch on, plugin chain, MyPlugin, packet trace into a pseudo-terminal, drawing into a "
                "1000x500 headless window, the contact model\n",
                k_fingers, seconds_of_input, static_cast<unsigned long long>(packets), layout.size(),
                static_cast<unsigned long long>(contacts_seen));
    std::printf("packets/s: %.0f (the input's own rate: %d)\n", static_cast<double>(packets) / seconds,
                k_fingers * 1000);
    std::printf("resident set: %ld KB at the start, %ld KB at the end\n", rss_start, rss_end);
    return 0;
}
