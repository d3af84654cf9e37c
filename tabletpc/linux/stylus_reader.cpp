#include "tabletpc/linux/stylus_reader.h"

#include <libevdev/libevdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>

#include "platform/console/output_lines.h"
#include "platform/console/raw_mode.h"
#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/evdev_device.h"
#include "tabletpc/linux/event_time.h"
#include "tabletpc/linux/state_resync.h"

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
// While whole frames wait here, the nodes are looked at again this often
// rather than after every frame: the kernel keeps at least eight frames per
// reader, well over a millisecond's worth from any tablet, and a look costs
// a system call (several under umockdev).
constexpr std::chrono::microseconds k_look_interval{1000};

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

// Milliseconds since the stylus was enabled, as seconds for a message.
std::string seconds_text(LONG ms)
{
    std::string fraction = std::to_string(ms % 1000);
    return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction + " s";
}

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
    node(const reader_tablet& tablet, int fd, evdev_device evdev, bool multi_touch)
        : index(tablet.index),
          context(tablet.context),
          devnode(tablet.device.devnode),
          has_tool_type(tablet.device.kind == TDK_Pen && tablet.device.axis(ABS_MISC) != nullptr),
          fd(fd),
          evdev(std::move(evdev)),
          device(tablet.device),
          decoder(tablet.device, tablet.layout, multi_touch),
          raw(k_events_per_read * sizeof(input_event))
    {
    }
    node(node&& other) noexcept
        : index(other.index),
          context(other.context),
          devnode(std::move(other.devnode)),
          has_tool_type(other.has_tool_type),
          fd(other.fd),
          evdev(std::move(other.evdev)),
          device(std::move(other.device)),
          decoder(std::move(other.decoder)),
          raw(std::move(other.raw)),
          carried(other.carried),
          pending(std::move(other.pending)),
          pending_reports(other.pending_reports),
          read_slot(other.read_slot),
          tracking_ids(std::move(other.tracking_ids)),
          told_slot_index(other.told_slot_index),
          told_tracking_id(other.told_tracking_id),
          gone(other.gone),
          announced(other.announced),
          frame_has_events(other.frame_has_events),
          timed(other.timed),
          last_time_us(other.last_time_us)
    {
        other.fd = -1;
    }
    node(const node&) = delete;
    node& operator=(const node&) = delete;
    node& operator=(node&&) = delete;
    ~node() { close(); }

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
    };

    LONG index;
    TABLET_CONTEXT_ID context;
    std::string devnode;
    bool has_tool_type;
    int fd;
    evdev_device evdev;
    tablet_device device;
    frame_decoder decoder;
    std::vector<char> raw;     // what one read brings
    std::size_t carried = 0;   // bytes of an event the last read ended inside of, at raw's start
    std::deque<pending_event> pending;
    std::size_t pending_reports = 0;  // SYN_REPORTs in pending: whole frames waiting
    // The slots as the events read leave them: the current one, and each
    // one's tracking id (none without slots).
    int read_slot = 0;
    std::vector<int> tracking_ids;
    bool told_slot_index = false;
    bool told_tracking_id = false;
    bool gone = false;       // closed; removed once its pending events are out
    bool announced = false;  // TabletRemoved told
    bool frame_has_events = false;  // the frame being handed out so far
    bool timed = false;             // a frame has been handed out: its time is
    std::int64_t last_time_us = 0;
};

namespace {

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

HRESULT stylus_reader::start(std::vector<reader_tablet> tablets, bool multi_touch, bool each_required,
                             stylus_sink& sink, std::ostream& diagnostics)
{
    if (running())
        return S_OK;
    m_frame = frame_facts{};
    m_counts.clear();
    std::vector<node> nodes;
    try {
        nodes.reserve(tablets.size());
        for (const reader_tablet& tablet : tablets) {
            const int fd = open_event_node(tablet.device.devnode.c_str());
            int error = errno;
            std::string reason;
            evdev_device evdev;
            if (fd >= 0) {
                // libevdev's complaints come while the thread reads: not
                // to `diagnostics`, which is the caller's only until then.
                evdev = evdev_device(fd, tablet.device.devnode, std::cerr);
                error = evdev.error();
                reason = evdev.reason();
                if (evdev.get() == nullptr)
                    ::close(fd);
            } else {
                reason = std::strerror(error);
            }
            if (evdev.get() == nullptr) {
                if (each_required)
                    return open_failure(error);
                diagnostics << "inkprobe: cannot read " << display_text_utf8(tablet.device.devnode) << ": " << reason
                            << std::endl;
                continue;
            }
            libevdev* const read = evdev.get();
            nodes.emplace_back(tablet, fd, std::move(evdev), multi_touch);
            seed(nodes.back().decoder, read, tablet.device);
            node& n = nodes.back();
            for (int slot = 0; slot < libevdev_get_num_slots(read); ++slot)
                n.tracking_ids.push_back(libevdev_get_slot_value(read, static_cast<unsigned>(slot), ABS_MT_TRACKING_ID));
            n.read_slot = std::max(libevdev_get_current_slot(read), 0);
        }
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
            for (const node& n : nodes)
                observed.push_back({n.context, n.devnode, n.evdev.get()});
            m_observer->started(observed, !each_required);
        }
        // Enabling returns once the plugins know: their RealTimeStylusEnabled
        // comes in a fixed place among what the caller writes.
        std::promise<void> told;
        std::future<void> plugins_told = told.get_future();
        m_thread = std::thread([this, nodes = std::move(nodes), &sink, told = std::move(told)]() mutable {
            run(nodes, sink, told);
        });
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

void stylus_reader::run(std::vector<node>& nodes, stylus_sink& sink, std::promise<void>& told)
{
    m_thread_id = std::this_thread::get_id();
    platform::console::keep_a_stack_for_faults();
    const milliseconds_since enabled_at;
    std::vector<TABLET_CONTEXT_ID> contexts;
    for (const node& n : nodes)
        contexts.push_back(n.context);
    sink.enabled(contexts);
    told.set_value();

    std::vector<pollfd> fds(nodes.size() + 1);
    fds[0] = {m_stop_fd, POLLIN, 0};
    for (std::size_t i = 0; i < nodes.size(); ++i)
        fds[i + 1] = {nodes[i].fd, POLLIN, 0};
    notification_batch batch;

    // Hands an event read to the plugins' queue and the observer.
    // Events the device cannot send are left out, as the kernel leaves them
    // out of a real node; a slot beyond the device's is ignored with its
    // events, and said once, as is a second tracking id in a slot.
    auto accepted = [](node& n, const input_event& event) {
        if (event.type == EV_SYN)
            return true;
        if (libevdev_has_event_code(n.evdev.get(), event.type, event.code) == 0)
            return false;
        if (event.type != EV_ABS || n.tracking_ids.empty())
            return true;
        if (event.code == ABS_MT_SLOT) {
            if (event.value < 0 || static_cast<std::size_t>(event.value) >= n.tracking_ids.size()) {
                if (!n.told_slot_index)
                    std::cerr << "inkprobe: " << display_text_utf8(n.devnode) << ": invalid slot index " << event.value
                              << " (the device has " << n.tracking_ids.size()
                              << " slots): its events are ignored" << std::endl;
                n.told_slot_index = true;
                n.read_slot = -1;
                return false;
            }
            n.read_slot = event.value;
        } else if (event.code > ABS_MT_SLOT && n.read_slot < 0) {
            return false;
        } else if (event.code == ABS_MT_TRACKING_ID) {
            int& id = n.tracking_ids[static_cast<std::size_t>(n.read_slot)];
            if (event.value != -1 && id != -1 && !n.told_tracking_id) {
                std::cerr << "inkprobe: " << display_text_utf8(n.devnode) << ": double tracking ID " << event.value
                          << " in slot " << n.read_slot << ", whose contact " << id << " had not ended" << std::endl;
                n.told_tracking_id = true;
            }
            id = event.value;
        }
        return true;
    };

    auto take = [&](node& n, const input_event& event, LONG tick) {
        if (!accepted(n, event))
            return;
        n.pending.push_back({event, tick});
        if (event.type == EV_SYN && event.code == SYN_REPORT)
            ++n.pending_reports;
        if (m_observer != nullptr)
            m_observer->event(static_cast<std::size_t>(&n - nodes.data()), event);
    };

    // Bytes of `n` past raw's first `kept`, as many as one read brings;
    // -1 with errno when the read failed.
    auto read_more = [](node& n, std::size_t kept) {
        for (;;) {
            const ssize_t got = ::read(n.fd, n.raw.data() + kept, n.raw.size() - kept);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };

    // Keeps the event begun at raw's `end` - (`end` % event size), whose
    // rest the next read brings; returns the whole events before it.
    auto keep_cut_event = [](node& n, std::size_t end) {
        n.carried = end % sizeof(input_event);
        std::memmove(n.raw.data(), n.raw.data() + end - n.carried, n.carried);
        return end / sizeof(input_event);
    };

    // The kernel dropped events: what is left of them in the node is
    // stale, so it is read and thrown away (raw's bytes from `unread` to
    // `end` first), and the node's state is read again; the changes since
    // the events before the drop follow it as a frame of their own.
    auto resync = [&](node& n, const input_event& dropped, LONG tick, std::size_t unread, std::size_t end) {
        ++m_counts[n.context].dropped_reports;
        std::cerr << "inkprobe: " << display_text_utf8(n.devnode) << ": the kernel dropped events at "
                  << seconds_text(tick) << ": they were not read in time" << std::endl;
        std::uint64_t thrown = (end - unread) / sizeof(input_event);
        keep_cut_event(n, end);
        for (int reads = 0; reads < k_drain_reads; ++reads) {
            const ssize_t got = read_more(n, n.carried);
            if (got <= 0)
                break;
            thrown += keep_cut_event(n, n.carried + static_cast<std::size_t>(got));
        }
        m_counts[n.context].events_lost += thrown;
        take(n, dropped, tick);
        const evdev_device now(n.fd, n.devnode, std::cerr);
        if (now.get() == nullptr)
            return;
        // Against the state the events already read leave, which the
        // decoder has not seen all of yet.
        frame_decoder read_state = n.decoder;
        for (const node::pending_event& p : n.pending)
            read_state.feed(p.event);
        for (const input_event& event : resync_events(read_state, now.get(), n.device, dropped))
            take(n, event, tick);
    };

    // One read: what the node has, up to a buffer's worth. A read that ends
    // inside an event (an emulated node is a stream of bytes) keeps that
    // event's start for the next read, which brings the rest.
    auto read_node = [&](node& n) {
        if (n.pending.size() >= k_max_pending)
            return node_status::more;
        const std::size_t kept = n.carried;
        const ssize_t got = read_more(n, kept);
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? node_status::drained : node_status::gone;
        const LONG tick = enabled_at.now();
        const std::size_t bytes = kept + static_cast<std::size_t>(got);
        const std::size_t whole = bytes / sizeof(input_event);
        for (std::size_t i = 0; i < whole; ++i) {
            input_event event;
            std::memcpy(&event, n.raw.data() + i * sizeof event, sizeof event);
            if (event.type == EV_SYN && event.code == SYN_DROPPED) {
                resync(n, event, tick, (i + 1) * sizeof event, bytes);
                return node_status::more;
            }
            take(n, event, tick);
        }
        keep_cut_event(n, bytes);
        // A read that filled the buffer may have left more behind.
        return static_cast<std::size_t>(got) == n.raw.size() - kept ? node_status::more : node_status::drained;
    };

    // Reads what the nodes have; waits for it only when told to. False
    // when the stylus is to stop.
    auto gather = [&](bool wait) {
        if (wait)
            platform::console::flush_thread_output();  // no plugin's text waits on the tablet
        for (;;) {
            const int ready = ::poll(fds.data(), fds.size(), wait ? -1 : 0);
            if (ready >= 0)
                break;
            if (errno != EINTR)
                return false;
        }
        if (fds[0].revents != 0)
            return false;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            pollfd& p = fds[i + 1];
            if (p.fd < 0 || p.revents == 0)
                continue;
            node_status status = node_status::drained;
            if (p.revents & POLLIN)
                status = read_node(nodes[i]);
            // A hang-up is final once what was left has been read.
            const bool hung_up = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (status == node_status::gone || (hung_up && status == node_status::drained)) {
                node& n = nodes[i];
                if (n.carried > 0) {
                    ++m_counts[n.context].events_lost;
                    std::cerr << "inkprobe: " << display_text_utf8(n.devnode)
                              << ": a read ended inside an event, and the node ended before the rest came: "
                                 "1 event was lost"
                              << std::endl;
                }
                nodes[i].close();
                nodes[i].gone = true;
                p.fd = -1;
            }
        }
        return true;
    };

    // What a frame holds, for a tablet whose frames give no notification.
    auto note_content = [&](node& n, const input_event& event) {
        if (event.type == EV_SYN)
            return;
        n.frame_has_events = true;
        input_counts& counts = m_counts[n.context];
        if (event.type == EV_KEY && event.value == 1 && event.code >= BTN_TOOL_PEN && event.code <= BTN_TOOL_LENS)
            counts.tool_key_pressed = true;
        else if (event.type == EV_ABS && event.code < 64 && n.decoder.abs_value(event.code) != event.value)
            counts.changed_axes |= std::uint64_t{1} << event.code;
    };

    // Hands out the node's next frame, if one is complete or the node is gone.
    auto hand_out = [&](node& n) {
        while (!n.pending.empty()) {
            const node::pending_event next = n.pending.front();
            n.pending.pop_front();
            if (next.event.type == EV_SYN && next.event.code == SYN_REPORT)
                --n.pending_reports;
            note_content(n, next.event);
            if (n.decoder.feed(next.event)) {
                ++m_counts[n.context].frames_read;
                input_counts& counts = m_counts[n.context];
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
                batch.clear();
                n.decoder.end_frame(next.tick, batch);
                if (!batch.notifications.empty()) {
                    // A pen's ABS_MISC is the tool's type id; 0 is no tool.
                    const int tool_type = n.has_tool_type ? n.decoder.abs_value(ABS_MISC) : 0;
                    m_frame = {n.context, m_frame.serial + 1, time_us, tool_type != 0, tool_type};
                    sink.frame(n.context, batch, n.decoder.packet_size());
                }
                return;
            }
        }
    };

    auto last_look = std::chrono::steady_clock::now() - k_look_interval;
    for (;;) {
        bool waiting = false;
        bool whole_frame = false;
        for (const node& n : nodes) {
            waiting = waiting || !n.pending.empty();
            whole_frame = whole_frame || n.pending_reports > 0;
        }
        // Input is looked for often enough that it never piles up in the
        // node while the plugins work; a stop is seen after every frame.
        if (!whole_frame || std::chrono::steady_clock::now() - last_look >= k_look_interval) {
            // The frames handed out since the last look are a batch: their
            // lines go to the terminal together, before anything waits.
            platform::console::end_line_batch();
            if (!gather(!waiting))
                break;
            platform::console::begin_line_batch();
            last_look = std::chrono::steady_clock::now();
        } else if (m_stop_asked.load(std::memory_order_acquire)) {
            break;
        }
        for (node& n : nodes) {
            hand_out(n);
            if (n.gone && n.pending.empty() && !n.announced) {
                n.announced = true;
                sink.removed(n.index);
            }
        }
    }
    platform::console::end_line_batch();
    // What was read but not yet traced is dropped with the stop; say so.
    for (const node& n : nodes) {
        const std::size_t frames = n.pending_reports;
        m_counts[n.context].undelivered_frames += frames;
        m_counts[n.context].frames_read += frames;
        if (frames > 0)
            std::cerr << "inkprobe: " << display_text_utf8(n.devnode) << ": " << frames << " frames read from "
                      << seconds_text(n.pending.front().tick) << " on were not traced before the stylus stopped"
                      << std::endl;
    }
    nodes.clear();
    if (m_observer != nullptr)
        m_observer->stopped();
    sink.disabled(contexts);
    if (m_ends_alone)
        end_alone();
}

}  // namespace tabletpc
