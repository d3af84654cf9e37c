#include "tabletpc/linux/stylus_reader.h"

#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <future>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>

#include "winapi_linux/console/output_lines.h"
#include "winapi_linux/console/raw_mode.h"
#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/evdev_device.h"
#include "tabletpc/linux/event_filter.h"
#include "tabletpc/linux/event_time.h"
#include "tabletpc/linux/ink_units.h"
#include "tabletpc/linux/line_batch.h"
#include "tabletpc/linux/node_stream.h"
#include "tabletpc/linux/state_resync.h"
#include "tabletpc/stylus_frame_info.h"

namespace tabletpc {

namespace {

// Events read ahead of the plugins, per node. Reading keeps ahead of slow
// plugins (a slow terminal), so the kernel's small buffer does not
// overflow; past this many the node waits to be read.
constexpr std::size_t k_max_pending = std::size_t{1} << 19;
// Events read in one go: more than a real node holds for a reader, and
// within a page, since an emulated node's read copies the whole buffer.
constexpr std::size_t k_events_per_read = 170;
// After SYN_DROPPED, reads that empty the node of what came before the
// state is read again; a node that never runs dry stops them.
constexpr int k_drain_reads = 8;
// The state read after a drop may hold part of a frame the device was
// still writing; its rest comes within microseconds. The state's changes
// wait this long to be traced with the next frame, so that the frame is
// not traced twice; a tablet that writes nothing more gets them alone.
constexpr auto k_resync_wait = std::chrono::milliseconds(20);

class milliseconds_since {
public:
    milliseconds_since() : m_start(std::chrono::steady_clock::now()) {}
    LONG now() const
    {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
        return elapsed > std::numeric_limits<LONG>::max() ? std::numeric_limits<LONG>::max()
                                                           : static_cast<LONG>(elapsed);
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// A clock in microseconds, as the kernel stamps events with it.
std::int64_t clock_us(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// CLOCK_MONOTONIC: the clock the nodes stamp frames with.
std::int64_t monotonic_us() { return clock_us(CLOCK_MONOTONIC); }

// Milliseconds since the stylus was enabled, as seconds for a message.
std::string seconds_text(LONG ms)
{
    std::string fraction = std::to_string(ms % 1000);
    return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction + " s";
}

// The decoder starts from the state the kernel reports at open, so a pen
// already in range shows up with the first frame.
void seed(frame_decoder& decoder, const libevdev* evdev, const tablet_device& device)
{
    for (const device_axis& axis : device.axes) {
        if (axis.code < ABS_MT_SLOT)
            decoder.set_value(EV_ABS, axis.code, libevdev_get_event_value(evdev, EV_ABS, axis.code));
    }
    for (unsigned int key : device.keys)
        decoder.set_value(EV_KEY, key, libevdev_get_event_value(evdev, EV_KEY, key));
    const int slots = libevdev_get_num_slots(evdev);
    for (int slot = 0; slot < slots && slot < k_max_slots; ++slot) {
        for (const device_axis& axis : device.axes) {
            if (axis.code > ABS_MT_SLOT)
                decoder.set_slot_value(slot, axis.code, libevdev_get_slot_value(evdev, static_cast<unsigned>(slot),
                                                                                 axis.code));
        }
    }
    if (slots > 0)
        decoder.set_current_slot(libevdev_get_current_slot(evdev));
}

// What became of a node after it was read.
enum class node_status {
    drained,  // everything there was has been read
    more,     // there may be more to read
    gone,
};

}  // namespace

HRESULT open_failure(int error)
{
    switch (error) {
    case ENOENT:
        return hresult_from_win32(2);  // the file was not found
    case EACCES:
    case EPERM:
        return E_ACCESSDENIED;
    case ENODEV:
    case ENXIO:
        return hresult_from_win32(1167);  // the device is not connected
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return hresult_from_win32(31);  // the device is not functioning
    }
}

struct stylus_reader::node {
    // `evdev` read the description of the node open on `fd`; both are the node's.
    node(const reader_tablet& tablet, int fd, evdev_device evdev, bool multi_touch, unsigned long read_times)
        : index(tablet.index),
          context(tablet.context),
          devnode(tablet.device.devnode),
          has_tool_type(tablet.device.kind == TDK_Pen && tablet.device.axis(ABS_MISC) != nullptr),
          fd(fd),
          evdev(std::move(evdev)),
          stream(fd, medium_of(fd), k_events_per_read),
          filter(this->evdev.get(), devnode),
          device(tablet.device),
          decoder(tablet.device, tablet.layout, multi_touch)
    {
        seed(decoder, this->evdev.get(), device);
        this->read_times = read_times;
        if (read_times == k_read_times_told)
            clock = CLOCK_MONOTONIC;
        range_known = read_times != k_read_times_replayed;
        for (unsigned int code = BTN_TOOL_PEN; code <= BTN_TOOL_LENS; ++code)
            tool_keys = tool_keys || (device.kind == TDK_Pen && device.has_key(code));
        in_range = any_in_range();
    }

    // Whether a tool is in range as the events have left the device: a
    // tablet without tool keys and not a touch screen always has one.
    bool any_in_range() const
    {
        if (device.kind == TDK_Touch) {
            for (int s = 0; s < decoder.slot_count(); ++s) {
                if (device.axis(ABS_MT_TRACKING_ID) != nullptr && decoder.slot_axis_value(s, ABS_MT_TRACKING_ID) != -1)
                    return true;
            }
            return decoder.key_value(BTN_TOUCH);
        }
        if (!tool_keys)
            return true;
        for (unsigned int code = BTN_TOOL_PEN; code <= BTN_TOOL_LENS; ++code) {
            if (decoder.key_value(code))
                return true;
        }
        return false;
    }
    node(const node&) = delete;
    node& operator=(const node&) = delete;
    ~node() { close(); }

    // Once closed the node is no longer read, nor filtered.
    void close()
    {
        evdev = evdev_device();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // An event as read, with the time it was read at.
    struct pending_event {
        input_event event;
        LONG tick;
        std::int64_t read_us;  // CLOCK_MONOTONIC
    };

    LONG index;
    TABLET_CONTEXT_ID context;
    std::string devnode;
    bool has_tool_type;
    int fd;
    evdev_device evdev;
    node_stream stream;
    event_filter filter;
    tablet_device device;
    frame_decoder decoder;
    std::size_t slot = 0;  // its place among the session's nodes: the observer's index
    std::deque<pending_event> pending;
    std::size_t pending_reports = 0;  // SYN_REPORTs in pending: whole frames waiting
    bool gone = false;       // closed; removed once its pending events are out
    bool announced = false;  // TabletRemoved told
    bool frame_has_events = false;  // the frame being handed out so far
    bool timed = false;             // a frame has been handed out: its time is
    std::int64_t last_time_us = 0;
    unsigned long read_times = k_read_times_unknown;
    bool tool_keys = false;         // a pen whose tools come by tool keys
    bool in_range = true;           // a tool was in range after the frame before
    std::uint64_t frame_axes = 0;   // the axes the frame being handed out changed
    bool range_known = true;        // whether a tool is in range is known
    bool frame_in_range_keys = false;  // the frame has a tool key or BTN_TOUCH event
    // The resync's changes, taken, wait for the next frame's SYN_REPORT
    // or for this one, due at `resync_due`.
    bool resync_open = false;
    input_event resync_report{};
    std::chrono::steady_clock::time_point resync_due;
    // The clock the kernel stamps the node's events with: CLOCK_MONOTONIC
    // where the node took it (for the delivery latency), else the default.
    clockid_t clock = CLOCK_REALTIME;
    stale_events stale;
};

namespace {

// A tablet's node opened and described for reading, or why not: the
// errno value and its words.
struct opened_node {
    int fd = -1;
    evdev_device evdev;
    int error = 0;
    std::string reason;
    unsigned long read_times = k_read_times_unknown;
};

opened_node open_for_reading(const std::string& devnode)
{
    opened_node opened;
    opened.fd = open_event_node(devnode.c_str());
    opened.error = errno;
    if (opened.fd < 0) {
        opened.reason = std::strerror(opened.error);
        return opened;
    }
    // Frames stamped on CLOCK_MONOTONIC can be set against the time they
    // are read; a node that is no kernel node (a replay) has a recording's times.
    if (medium_of(opened.fd) != node_medium::evdev) {
        opened.read_times = k_read_times_replayed;
    } else {
        int clock = CLOCK_MONOTONIC;
        opened.read_times = ::ioctl(opened.fd, EVIOCSCLOCKID, &clock) == 0 ? k_read_times_told : k_read_times_refused;
    }
    // libevdev's complaints come while the thread reads: to standard error.
    opened.evdev = evdev_device(opened.fd, devnode, std::cerr);
    opened.error = opened.evdev.error();
    opened.reason = opened.evdev.reason();
    if (opened.evdev.get() == nullptr) {
        ::close(opened.fd);
        opened.fd = -1;
    }
    return opened;
}

}  // namespace

// The stylus thread's session: its nodes and their pieces (the node's
// stream, the filter of impossible events, the resync, the batch of lines,
// the hotplug watch), from RealTimeStylusEnabled to RealTimeStylusDisabled.
class stylus_reader::session {
public:
    session(stylus_reader& reader, stylus_sink& sink, hotplug_policy* policy, std::unique_ptr<hotplug_watch> watch,
            bool multi_touch, std::vector<std::unique_ptr<node>> nodes)
        : m_reader(reader),
          m_sink(sink),
          m_policy(policy),
          m_watch(std::move(watch)),
          m_multi_touch(multi_touch),
          m_nodes(std::move(nodes))
    {
        for (const auto& n : m_nodes)
            m_contexts.push_back(n->context);
    }

    void run(std::promise<void>& told);

private:
    // ---- the node's stream ----
    node_status read_node(node& n);
    void close_gone(node& n);
    // ---- the filter of impossible events, then the plugins' queue ----
    void take(node& n, const input_event& event, LONG tick, std::int64_t read_us);
    // ---- the resync after SYN_DROPPED ----
    // `dropped` by value: the reads that follow reuse the buffer it came in.
    void resync(node& n, input_event dropped, LONG tick, std::int64_t read_us, std::uint64_t thrown);
    void end_resync(node& n, bool now);
    // ---- looking at the nodes, and handing out their frames ----
    bool gather(bool wait);
    void note_content(node& n, const input_event& event);
    void note_frame(node& n, const input_event& end);
    void hand_out(node& n);
    void announce_if_removed(node& n);
    void flush(node& n);
    // ---- the hotplug watch ----
    void watch_hotplug();
    void node_added(const event_node& added);
    void node_removed(const event_node& removed);
    node* node_of(TABLET_CONTEXT_ID context);

    void finish();

    stylus_reader& m_reader;
    stylus_sink& m_sink;
    hotplug_policy* const m_policy;
    std::unique_ptr<hotplug_watch> m_watch;
    const bool m_multi_touch;
    std::vector<std::unique_ptr<node>> m_nodes;
    std::vector<TABLET_CONTEXT_ID> m_contexts;  // every tablet read in the session
    // The stop, the watch and the nodes, in that order; made again when the nodes change.
    std::vector<pollfd> m_fds;
    bool m_fds_stale = true;
    milliseconds_since m_enabled_at;
    notification_batch m_batch;
    line_batch m_lines;
    bool m_told_missed = false;
};

HRESULT stylus_reader::start(std::vector<reader_tablet> tablets, bool multi_touch, bool each_required,
                             stylus_sink& sink, std::ostream& diagnostics, hotplug_policy* policy,
                             std::unique_ptr<hotplug_watch> watch)
{
    if (running())
        return S_OK;
    m_frame = frame_facts{};
    m_counts.clear();
    std::vector<std::unique_ptr<node>> nodes;
    try {
        for (const reader_tablet& tablet : tablets) {
            opened_node opened = open_for_reading(tablet.device.devnode);
            if (opened.evdev.get() == nullptr) {
                if (each_required)
                    return open_failure(opened.error);
                diagnostics << "inkprobe: cannot read " << display_text_utf8(tablet.device.devnode) << ": "
                            << opened.reason << std::endl;
                if (policy != nullptr)
                    policy->gone(tablet.context);
                continue;
            }
            nodes.push_back(std::make_unique<node>(tablet, opened.fd, std::move(opened.evdev), multi_touch,
                                                   opened.read_times));
            nodes.back()->slot = nodes.size() - 1;
        }
        if (watch && watch->fd() < 0)
            diagnostics << "inkprobe: tablets plugged in during the session will not be read: cannot watch input "
                           "devices: "
                        << watch->problem() << std::endl;
        m_stop_asked = false;
        m_stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stop_fd < 0) {
            // The failure's own text would only say that a device is not working.
            const int error = errno;
            diagnostics << "inkprobe: cannot start reading the tablets: cannot make the descriptor that stops the "
                           "reader: "
                        << std::strerror(error) << std::endl;
            return open_failure(error);
        }
        m_observer = current_raw_event_observer();
        if (m_observer != nullptr) {
            std::vector<raw_event_observer::node> observed;
            for (const auto& n : nodes)
                observed.push_back({n->context, n->devnode, n->evdev.get()});
            m_observer->started(observed, !each_required);
        }
        auto thread_session =
            std::make_unique<session>(*this, sink, policy, std::move(watch), multi_touch, std::move(nodes));
        // Enabling returns once the plugins know: their RealTimeStylusEnabled
        // comes in a fixed place among what the caller writes.
        std::promise<void> told;
        std::future<void> plugins_told = told.get_future();
        m_thread = std::thread([s = std::move(thread_session), told = std::move(told)]() mutable { s->run(told); });
        m_running = true;
        plugins_told.wait();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::system_error&) {
        if (m_stop_fd >= 0)
            ::close(m_stop_fd);
        m_stop_fd = -1;
        return E_OUTOFMEMORY;  // no thread could be made
    }
    return S_OK;
}

void stylus_reader::stop()
{
    if (!running())
        return;
    if (on_reader_thread()) {
        stop_then(nullptr);
        return;
    }
    signal_stop();
    m_thread.join();
    ::close(m_stop_fd);
    m_thread_id = std::thread::id();
    m_running = false;
    m_stop_fd = -1;
}

void stylus_reader::stop_then(std::function<void()> last)
{
    m_ends_alone = true;
    m_last = std::move(last);
    signal_stop();
}

void stylus_reader::signal_stop()
{
    m_stop_asked.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    // An eventfd write of 8 bytes cannot be partial.
    while (::write(m_stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void stylus_reader::end_alone()
{
    ::close(m_stop_fd);
    m_stop_fd = -1;
    m_thread_id = std::thread::id();
    m_ends_alone = false;
    m_running = false;
    m_thread.detach();
    const std::function<void()> last = std::move(m_last);
    m_last = nullptr;
    if (last)
        last();
}

void stylus_reader::session::run(std::promise<void>& told)
{
    m_reader.m_thread_id = std::this_thread::get_id();
    winapi_linux::console::keep_a_stack_for_faults();
    m_enabled_at = milliseconds_since();
    m_sink.enabled(m_contexts);
    told.set_value();

    auto last_look = std::chrono::steady_clock::now() - k_look_interval;
    for (;;) {
        bool waiting = false;
        bool whole_frame = false;
        for (const auto& n : m_nodes) {
            waiting = waiting || !n->pending.empty();
            whole_frame = whole_frame || n->pending_reports > 0;
        }
        if (look_due(whole_frame, std::chrono::steady_clock::now() - last_look)) {
            // The frames handed out since the last look are a batch: their
            // lines go to the terminal together, before anything waits.
            m_lines.end();
            if (!gather(!waiting))
                break;
            m_lines.begin();
            last_look = std::chrono::steady_clock::now();
        } else if (m_reader.m_stop_asked.load(std::memory_order_acquire)) {
            break;  // a stop is seen after every frame
        }
        for (const auto& n : m_nodes) {
            hand_out(*n);
            announce_if_removed(*n);
        }
    }
    m_lines.end();
    finish();
}

// One read: what the node has, up to a buffer's worth.
node_status stylus_reader::session::read_node(node& n)
{
    if (n.pending.size() >= k_max_pending)
        return node_status::more;
    if (!n.stream.read())
        return errno == EAGAIN || errno == EWOULDBLOCK ? node_status::drained : node_status::gone;
    const LONG tick = m_enabled_at.now();
    const std::int64_t read_us = monotonic_us();
    const input_event* events = n.stream.events();
    for (std::size_t i = 0; i < n.stream.count(); ++i) {
        if (events[i].type == EV_SYN && events[i].code == SYN_DROPPED) {
            resync(n, events[i], tick, read_us, n.stream.count() - (i + 1));
            return node_status::more;
        }
        if (n.stale.skip(events[i])) {
            ++m_reader.m_counts[n.context].events_lost;
            continue;
        }
        take(n, events[i], tick, read_us);
    }
    // A read that filled the buffer may have left more behind.
    return n.stream.filled() ? node_status::more : node_status::drained;
}

void stylus_reader::session::close_gone(node& n)
{
    end_resync(n, true);
    if (n.stream.carried() > 0) {
        ++m_reader.m_counts[n.context].events_lost;
        std::cerr << "inkprobe: " << display_text_utf8(n.devnode)
                  << ": a read ended inside an event, and the node ended before the rest came: 1 event was lost"
                  << std::endl;
    }
    n.close();
    n.gone = true;
    m_fds_stale = true;
    if (m_policy != nullptr)
        m_policy->gone(n.context);
}

// Hands an event read to the plugins' queue and the observer.
void stylus_reader::session::take(node& n, const input_event& event, LONG tick, std::int64_t read_us)
{
    if (!n.filter.accept(event, std::cerr))
        return;
    n.pending.push_back({event, tick, read_us});
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        ++n.pending_reports;
        n.resync_open = false;
    }
    if (m_reader.m_observer != nullptr)
        m_reader.m_observer->event(n.slot, event);
}

// The kernel dropped events: what is left of them in the node is stale, so
// it is read and thrown away (with the `thrown` events of the read that
// brought the drop), and the node's state is read again; the changes since
// the events before the drop are traced with the next frame, which may be
// one the state already holds part of.
void stylus_reader::session::resync(node& n, input_event dropped, LONG tick, std::int64_t read_us,
                                    std::uint64_t thrown)
{
    ++m_reader.m_counts[n.context].dropped_reports;
    std::cerr << "inkprobe: " << display_text_utf8(n.devnode) << ": the kernel dropped events at "
              << seconds_text(tick) << ": they were not read in time" << std::endl;
    thrown += n.stream.drain(k_drain_reads);
    m_reader.m_counts[n.context].events_lost += thrown;
    take(n, dropped, tick, read_us);
    // The tablet may write on while its state is read: what a kernel node
    // queued meanwhile is told apart by its time.
    const std::int64_t before_us = clock_us(n.clock);
    const evdev_device now(n.fd, n.devnode, std::cerr);
    if (now.get() == nullptr)
        return;
    // An emulated node's state does not change while it is read.
    const bool kernel_node = n.stream.medium() == node_medium::evdev;
    if (kernel_node)
        n.stale.begin(before_us);
    // Against the state the events already read leave, which the decoder
    // has not seen all of yet.
    frame_decoder read_state = n.decoder;
    for (const node::pending_event& p : n.pending)
        read_state.feed(p.event);
    std::vector<input_event> changes = resync_events(read_state, now.get(), n.device, dropped);
    if (kernel_node) {
        n.resync_report = changes.back();  // the SYN_REPORT, held
        changes.pop_back();
    }
    for (const input_event& event : changes)
        take(n, event, tick, read_us);
    if (kernel_node) {
        n.resync_open = true;
        n.resync_due = std::chrono::steady_clock::now() + k_resync_wait;
    }
}

// A resync whose frame the tablet did not go on with is a frame alone.
void stylus_reader::session::end_resync(node& n, bool now)
{
    if (n.resync_open && (now || std::chrono::steady_clock::now() >= n.resync_due))
        take(n, n.resync_report, m_enabled_at.now(), monotonic_us());
}

// Reads what the nodes have, and what the watch saw; waits for it only when
// told to. False when the stylus is to stop.
bool stylus_reader::session::gather(bool wait)
{
    if (wait)
        winapi_linux::console::flush_thread_output();  // no plugin's text waits on the tablet
    if (m_fds_stale) {
        m_fds.assign(2 + m_nodes.size(), pollfd{-1, POLLIN, 0});
        m_fds[0].fd = m_reader.m_stop_fd;
        m_fds[1].fd = m_watch ? m_watch->fd() : -1;
        for (std::size_t i = 0; i < m_nodes.size(); ++i)
            m_fds[i + 2].fd = m_nodes[i]->gone ? -1 : m_nodes[i]->fd;
        m_fds_stale = false;
    }
    int timeout_ms = wait ? -1 : 0;
    for (const auto& n : m_nodes) {
        if (n->resync_open && timeout_ms != 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(n->resync_due -
                                                                          std::chrono::steady_clock::now());
            const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
            timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
        }
    }
    for (;;) {
        const int ready = ::poll(m_fds.data(), m_fds.size(), timeout_ms);
        if (ready >= 0)
            break;
        if (errno != EINTR)
            return false;
    }
    if (m_fds[0].revents != 0)
        return false;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const pollfd& p = m_fds[i + 2];
        if (p.fd < 0 || p.revents == 0)
            continue;
        node& n = *m_nodes[i];
        node_status status = node_status::drained;
        if (p.revents & POLLIN)
            status = read_node(n);
        // A hang-up is final once what was left has been read.
        const bool hung_up = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (status == node_status::gone || (hung_up && status == node_status::drained))
            close_gone(n);
    }
    if (m_fds[1].fd >= 0 && m_fds[1].revents != 0)
        watch_hotplug();
    for (const auto& n : m_nodes)
        end_resync(*n, false);
    return true;
}

// What a frame holds, for a tablet whose frames give no notification.
void stylus_reader::session::note_content(node& n, const input_event& event)
{
    if (event.type == EV_SYN)
        return;
    n.frame_has_events = true;
    input_counts& counts = m_reader.m_counts[n.context];
    if (event.type == EV_KEY && event.value == 1 && event.code >= BTN_TOOL_PEN && event.code <= BTN_TOOL_LENS)
        counts.tool_key_pressed = true;
    else if (event.type == EV_ABS && event.code < 64 && n.decoder.abs_value(event.code) != event.value)
        counts.changed_axes |= std::uint64_t{1} << event.code;
    if (event.type == EV_ABS && event.code < 64 && n.decoder.abs_value(event.code) != event.value)
        n.frame_axes |= std::uint64_t{1} << event.code;
    // A pen's range is its tool keys; a touch screen's, BTN_TOUCH and the slots.
    const bool touch = n.device.kind == TDK_Touch;
    if (event.type == EV_KEY && (touch ? event.code == BTN_TOUCH
                                       : event.code >= BTN_TOOL_PEN && event.code <= BTN_TOOL_LENS))
        n.frame_in_range_keys = true;
    if (event.type == EV_ABS && event.code == ABS_MT_TRACKING_ID)
        n.frame_in_range_keys = true;
}

// A frame that moved the position while no tool was in range before it nor
// after it: input no tool made.
void stylus_reader::session::note_frame(node& n, const input_event& end)
{
    const bool in_range = n.any_in_range();
    constexpr std::uint64_t position = std::uint64_t{1} << ABS_X | std::uint64_t{1} << ABS_Y |
                                       std::uint64_t{1} << ABS_MT_POSITION_X | std::uint64_t{1} << ABS_MT_POSITION_Y;
    // A replay starts from its description's state, not the recorded
    // device's: a tool in range when the recording began has no key down
    // until its first tool key comes, and the frame of that key is judged
    // from the state it leaves. A kernel node's state at opening is true.
    const bool known = n.range_known;
    n.range_known = n.range_known || n.frame_in_range_keys;
    n.frame_in_range_keys = false;
    if (known && !in_range && !n.in_range && (n.frame_axes & position) != 0) {
        input_counts& counts = m_reader.m_counts[n.context];
        if (counts.first_moving_count < counts.first_moving.size()) {
            const bool single = n.device.axis(ABS_X) != nullptr && n.device.axis(ABS_Y) != nullptr;
            const device_axis* x = n.device.axis(single ? ABS_X : ABS_MT_POSITION_X);
            const device_axis* y = n.device.axis(single ? ABS_Y : ABS_MT_POSITION_Y);
            const int slot = n.decoder.current_slot();
            moving_frame& moved = counts.first_moving[counts.first_moving_count++];
            moved.time_us = event_microseconds(end);
            moved.x = x == nullptr ? 0
                                   : to_ink_units(single ? n.decoder.abs_value(ABS_X)
                                                         : n.decoder.slot_axis_value(slot, ABS_MT_POSITION_X),
                                                  x->info);
            moved.y = y == nullptr ? 0
                                   : to_ink_units(single ? n.decoder.abs_value(ABS_Y)
                                                         : n.decoder.slot_axis_value(slot, ABS_MT_POSITION_Y),
                                                  y->info);
        }
        ++counts.frames_moving_out_of_range;
    }
    n.in_range = in_range;
}

// Hands out the node's next frame, if one is complete or the node is gone.
void stylus_reader::session::hand_out(node& n)
{
    while (!n.pending.empty()) {
        const node::pending_event next = n.pending.front();
        n.pending.pop_front();
        if (next.event.type == EV_SYN && next.event.code == SYN_REPORT)
            --n.pending_reports;
        note_content(n, next.event);
        if (!n.decoder.feed(next.event))
            continue;
        input_counts& counts = m_reader.m_counts[n.context];
        counts.read_times = n.read_times;
        note_frame(n, next.event);
        const std::uint64_t frame_axes = n.frame_axes;
        n.frame_axes = 0;
        ++counts.frames_read;
        if (n.frame_has_events)
            ++counts.frames_with_events;
        n.frame_has_events = false;
        const std::int64_t time_us = event_microseconds(next.event);
        if (event_time_is_odd(next.event))
            ++counts.frames_with_odd_times;
        if (n.timed && time_us < n.last_time_us)
            ++counts.frames_back_in_time;
        n.timed = true;
        n.last_time_us = time_us;
        m_batch.clear();
        n.decoder.end_frame(next.tick, m_batch);
        if (!m_batch.notifications.empty()) {
            // A pen's ABS_MISC is the tool's type id; 0 is no tool.
            const int tool_type = n.has_tool_type ? n.decoder.abs_value(ABS_MISC) : 0;
            frame_facts facts{n.context, m_reader.m_frame.serial + 1, time_us, tool_type != 0, tool_type};
            facts.changed_axes = frame_axes;
            for (unsigned int code = BTN_TOOL_PEN; code <= BTN_TOOL_LENS; ++code)
                facts.tool_keys |= n.decoder.key_value(code) ? 1u << (code - BTN_TOOL_PEN) : 0u;
            const std::array<unsigned int, 3> buttons = barrel_button_codes(n.device.kind);
            for (std::size_t i = 0; i < buttons.size(); ++i)
                facts.buttons |= buttons[i] != 0 && n.decoder.key_value(buttons[i]) ? 1u << i : 0u;
            facts.has_read_time = n.read_times == k_read_times_told;
            facts.read_us = next.read_us;
            m_reader.m_frame = facts;
            m_sink.frame(n.context, m_batch, n.decoder.packet_size());
        }
        return;
    }
}

// A node that went away gives TabletRemoved once its read events are out.
void stylus_reader::session::announce_if_removed(node& n)
{
    if (n.gone && n.pending.empty() && !n.announced) {
        n.announced = true;
        m_sink.removed(n.index);
    }
}

// Everything a gone node read goes out now, then its removal.
void stylus_reader::session::flush(node& n)
{
    while (!n.pending.empty())
        hand_out(n);
    announce_if_removed(n);
}

void stylus_reader::session::watch_hotplug()
{
    bool missed = false;
    const std::vector<hotplug_watch::change> changes = m_watch->take(missed);
    if (missed && !m_told_missed) {
        std::cerr << "inkprobe: input devices came and went faster than they could be watched: a tablet plugged in "
                     "meanwhile may not be read"
                  << std::endl;
        m_told_missed = true;
    }
    if (m_watch->fd() < 0) {
        std::cerr << "inkprobe: stopped watching input devices (" << m_watch->problem()
                  << "): tablets plugged in from now on will not be read" << std::endl;
        m_fds_stale = true;
    }
    for (const hotplug_watch::change& change : changes) {
        if (change.kind == hotplug_watch::change_kind::added)
            node_added(change.node);
        else
            node_removed(change.node);
    }
}

stylus_reader::node* stylus_reader::session::node_of(TABLET_CONTEXT_ID context)
{
    for (const auto& n : m_nodes) {
        if (n->context == context)
            return n.get();
    }
    return nullptr;
}

void stylus_reader::session::node_added(const event_node& added)
{
    // A node read now may have gone without a word yet (its next read
    // fails): look, so that the tablet it was can come back.
    for (const auto& n : m_nodes) {
        if (!n->gone && read_node(*n) == node_status::gone)
            close_gone(*n);
    }
    if (m_policy == nullptr)
        return;
    const std::optional<reader_tablet> tablet = m_policy->added(added, std::cerr);
    if (!tablet)
        return;
    // A tablet coming back: its old node's frames and its removal go out first.
    node* old = node_of(tablet->context);
    if (old != nullptr) {
        if (!old->gone)
            close_gone(*old);
        flush(*old);
    }
    opened_node opened = open_for_reading(tablet->device.devnode);
    if (opened.evdev.get() == nullptr) {
        std::cerr << "inkprobe: cannot read " << display_text_utf8(tablet->device.devnode) << ": " << opened.reason
                  << std::endl;
        m_policy->gone(tablet->context);
        return;
    }
    auto fresh = std::make_unique<node>(*tablet, opened.fd, std::move(opened.evdev), m_multi_touch, opened.read_times);
    node& n = *fresh;
    if (old != nullptr) {
        // Its recording, if any, goes on where it left off.
        n.slot = old->slot;
        m_nodes[n.slot] = std::move(fresh);
    } else {
        n.slot = m_nodes.size();
        m_nodes.push_back(std::move(fresh));
        m_contexts.push_back(n.context);
        if (m_reader.m_observer != nullptr)
            m_reader.m_observer->added(n.slot, {n.context, n.devnode, n.evdev.get()});
    }
    m_fds_stale = true;
    m_sink.added(*tablet);
}

// A node that udev or the kernel says is gone: what it still holds is read,
// and it is closed. (A real node's reads fail then anyway.)
void stylus_reader::session::node_removed(const event_node& removed)
{
    for (const auto& n : m_nodes) {
        if (n->gone || n->devnode != removed.devnode)
            continue;
        node_status status = node_status::more;
        while (status == node_status::more && n->pending.size() < k_max_pending)
            status = read_node(*n);
        close_gone(*n);
    }
}

void stylus_reader::session::finish()
{
    // What was read but not yet traced is dropped with the stop; say so.
    for (const auto& n : m_nodes) {
        const std::size_t frames = n->pending_reports;
        m_reader.m_counts[n->context].undelivered_frames += frames;
        m_reader.m_counts[n->context].frames_read += frames;
        if (frames > 0)
            std::cerr << "inkprobe: " << display_text_utf8(n->devnode) << ": " << frames << " frames read from "
                      << seconds_text(n->pending.front().tick) << " on were not traced before the stylus stopped"
                      << std::endl;
    }
    m_nodes.clear();
    m_watch.reset();
    if (m_reader.m_observer != nullptr)
        m_reader.m_observer->stopped();
    m_sink.disabled(m_contexts);
    if (m_reader.m_ends_alone)
        m_reader.end_alone();
}

}  // namespace tabletpc
