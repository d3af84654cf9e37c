// The stylus thread: reads the tablets' event nodes with libevdev and hands
// every frame's notifications to a sink, until it is stopped.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tabletpc/linux/event_nodes.h"
#include "tabletpc/linux/hotplug_watch.h"
#include "tabletpc/linux/raw_event_observer.h"
#include "tabletpc/linux/stylus_frames.h"

namespace tabletpc {

// A tablet to read.
struct reader_tablet {
    LONG index;                      // its place in the stylus' numbering (the collection's, at enabling)
    TABLET_CONTEXT_ID context;
    tablet_device device;
    std::vector<supported_property> layout;
};

// Where the stylus thread delivers; every call comes on that thread.
class stylus_sink {
public:
    virtual void enabled(const std::vector<TABLET_CONTEXT_ID>& tablets) = 0;
    // One frame of one tablet; packets have `packet_size` values each.
    virtual void frame(TABLET_CONTEXT_ID tablet, const notification_batch& batch, std::size_t packet_size) = 0;
    // A tablet that came while the stylus reads, before its first frame.
    virtual void added(const reader_tablet& tablet) = 0;
    virtual void removed(LONG tablet_index) = 0;
    virtual void disabled(const std::vector<TABLET_CONTEXT_ID>& tablets) = 0;

protected:
    ~stylus_sink() = default;
};

// What the stylus does with input devices that come and go while it reads;
// called on the stylus thread.
class hotplug_policy {
public:
    // A node appeared: the tablet to read from it, which the stylus knows
    // from now on, or nothing (no tablet, or none to read; said on
    // `diagnostics` where the user would want to know).
    virtual std::optional<reader_tablet> added(const event_node& node, std::ostream& diagnostics) = 0;
    // The tablet of `context` is no longer read: its node went away, or
    // could not be opened.
    virtual void gone(TABLET_CONTEXT_ID context) = 0;

protected:
    ~hotplug_policy() = default;
};

// The frame being delivered: whose, which since the start, the kernel's
// time of its SYN_REPORT, and a pen's tool-type id (ABS_MISC) after it
// where the pen reports one (not 0).
struct frame_facts {
    TABLET_CONTEXT_ID tablet = 0;
    std::uint64_t serial = 0;
    std::int64_t time_us = 0;
    bool has_tool_type = false;
    int tool_type = 0;
    // The absolute axes (codes 0 to 63, a bit each) that changed in it,
    // the tool keys (BTN_TOOL_PEN + bit) and barrel buttons
    // (k_barrel_button_guids' order) down after it, and when it was read
    // on the clock of its time, where that is CLOCK_MONOTONIC.
    std::uint64_t changed_axes = 0;
    unsigned int tool_keys = 0;
    unsigned int buttons = 0;
    bool has_read_time = false;
    std::int64_t read_us = 0;
};

// A frame that moved X or Y while no tool was in range.
struct moving_frame {
    std::int64_t time_us;
    LONG x, y;  // packet units
};

// A tablet's input: every frame read (delivered, without notifications,
// or not yet delivered), and what never reached the sink: SYN_DROPPED
// reports, whole frames read but not yet delivered when the thread
// stopped, and events lost in reading: those read after a SYN_DROPPED
// (stale once the state is read again) and an event a node ended inside of.
struct input_counts {
    std::uint64_t frames_read = 0;
    std::uint64_t dropped_reports = 0;
    std::uint64_t undelivered_frames = 0;
    std::uint64_t events_lost = 0;
    // What the frames delivered held: frames with an event besides their
    // SYN_REPORT, whether a tool key (BTN_TOOL_*) was pressed, and which
    // absolute axes (codes 0 to 63, a bit each) changed value.
    std::uint64_t frames_with_events = 0;
    bool tool_key_pressed = false;
    std::uint64_t changed_axes = 0;
    // Frames whose time the kernel would never give (see event_time.h),
    // and frames stamped before the frame ahead of them.
    std::uint64_t frames_with_odd_times = 0;
    std::uint64_t frames_back_in_time = 0;
    // Frames that moved X or Y with no tool in range before or after them
    // (a pen whose tools have keys, a touch screen), the first few kept.
    std::uint64_t frames_moving_out_of_range = 0;
    std::size_t first_moving_count = 0;
    std::array<moving_frame, 8> first_moving{};
    // k_read_times_*: whether frames carry their read time, or why not.
    unsigned long read_times = 0;
};

// The result for a node that cannot be opened for reading.
HRESULT open_failure(int error);

class stylus_reader {
public:
    stylus_reader() = default;
    stylus_reader(const stylus_reader&) = delete;
    stylus_reader& operator=(const stylus_reader&) = delete;
    ~stylus_reader() { stop(); }

    // Opens every tablet's node and starts the thread, which tells the
    // sink `enabled` before anything else, and before start returns. With `each_required` a node
    // that cannot be opened fails the start (nothing is left open);
    // otherwise it gets a line on `diagnostics`, is left out, and is gone
    // for `policy`. With a `watch` (made before the tablets were found, so
    // that none comes unseen in between) the thread also reads the nodes
    // that `policy` gives it for nodes that appear; a watch that could not
    // start is said on `diagnostics`.
    HRESULT start(std::vector<reader_tablet> tablets, bool multi_touch, bool each_required, stylus_sink& sink,
                  std::ostream& diagnostics, hotplug_policy* policy = nullptr,
                  std::unique_ptr<hotplug_watch> watch = nullptr);

    // Stops the thread, which tells the sink `disabled` last, and waits
    // for it. Does nothing when it is not running. From the thread itself
    // it cannot wait: it is then stop_then() with nothing to do last.
    void stop();

    // From the thread itself, inside a call to the sink (a plugin giving
    // up the stylus' last reference in a notification): the thread stops
    // once that call is over, tells the sink `disabled`, closes what it
    // holds, and calls `last` as its final act, which may destroy this
    // reader and the sink. Until then both must stay.
    void stop_then(std::function<void()> last);

    bool running() const { return m_running.load(); }
    bool on_reader_thread() const { return m_thread_id.load() == std::this_thread::get_id(); }

    // For the sink while it is being called: the frame it is given.
    const frame_facts& current_frame() const { return m_frame; }
    // Since the last start; on the reader thread, or once stopped.
    input_counts counts(TABLET_CONTEXT_ID tablet) const
    {
        const auto found = m_counts.find(tablet);
        return found == m_counts.end() ? input_counts{} : found->second;
    }

private:
    struct node;
    class session;  // the thread's own: the nodes, the watch, and the pieces that read them
    void signal_stop();
    // The thread's last steps when it was stopped from inside: nobody
    // waits for it, so it closes and detaches itself.
    void end_alone();

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    // Set by the thread itself before it calls the sink.
    std::atomic<std::thread::id> m_thread_id{};
    int m_stop_fd = -1;
    // Set with the stop fd, for the thread to see between looks at it.
    std::atomic<bool> m_stop_asked{false};
    // Set by the thread itself when it is to end on its own.
    bool m_ends_alone = false;
    std::function<void()> m_last;
    raw_event_observer* m_observer = nullptr;  // the one installed when started
    // Written by the thread only.
    frame_facts m_frame;
    std::map<TABLET_CONTEXT_ID, input_counts> m_counts;
};

}  // namespace tabletpc
