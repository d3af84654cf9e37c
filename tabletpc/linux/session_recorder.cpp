#include "tabletpc/linux/session_recorder.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/event_time.h"

namespace tabletpc {

evemu_device evemu_device_of(const libevdev* evdev)
{
    // libevdev's getters take a non-const device but only read it.
    auto* device = const_cast<libevdev*>(evdev);
    evemu_device d;
    if (const char* name = libevdev_get_name(device))
        d.name = name;
    d.id.bustype = static_cast<__u16>(libevdev_get_id_bustype(device));
    d.id.vendor = static_cast<__u16>(libevdev_get_id_vendor(device));
    d.id.product = static_cast<__u16>(libevdev_get_id_product(device));
    d.id.version = static_cast<__u16>(libevdev_get_id_version(device));
    for (unsigned int property = 0; property <= INPUT_PROP_MAX; ++property) {
        if (libevdev_has_property(device, property))
            d.properties.push_back(property);
    }
    for (unsigned int type = 0; type <= EV_MAX; ++type) {
        if (!libevdev_has_event_type(device, type))
            continue;
        std::vector<unsigned int>& codes = d.codes[type];
        const int max = libevdev_event_type_get_max(type);
        for (int code = 0; code <= max; ++code) {
            const auto c = static_cast<unsigned int>(code);
            if (!libevdev_has_event_code(device, type, c))
                continue;
            codes.push_back(c);
            const int value = libevdev_get_event_value(device, type, c);
            if (type == EV_ABS)
                d.axes[c] = *libevdev_get_abs_info(device, c);
            else if (type == EV_KEY && value != 0)
                d.keys_down.push_back(c);
            else if (type == EV_LED)
                d.leds[c] = value;
            else if (type == EV_SW)
                d.switches[c] = value;
        }
    }
    const int slots = libevdev_get_num_slots(device);
    for (int slot = 0; slot < slots; ++slot) {
        std::map<unsigned int, int>& values = d.slots.emplace_back();
        for (const auto& entry : d.axes) {
            if (entry.first > ABS_MT_SLOT)
                values[entry.first] = libevdev_get_slot_value(device, static_cast<unsigned int>(slot), entry.first);
        }
    }
    if (slots > 0)
        d.current_slot = libevdev_get_current_slot(device);
    return d;
}

std::string recording_path(const std::string& path, const std::string& devnode, bool all_tablets)
{
    if (!all_tablets)
        return path;
    const std::string node = devnode.substr(devnode.find_last_of('/') + 1);
    const std::size_t last_part = path.find_last_of('/') + 1;  // 0 without a slash
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= last_part)
        return path + "-" + node;
    return path.substr(0, dot) + "-" + node + path.substr(dot);
}

std::vector<std::string> recorded_udev_properties(const std::string& devnode)
{
    std::vector<std::string> properties;
    struct stat st {};
    if (::stat(devnode.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return properties;
    const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
    if (!context)
        return properties;
    const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
        udev_device_new_from_devnum(context.get(), 'c', st.st_rdev), udev_device_unref);
    if (!device)
        return properties;
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device.get()); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const std::string name = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (name.rfind("ID_INPUT", 0) == 0 || name.rfind("LIBINPUT_", 0) == 0)
            properties.push_back(name + "=" + (value != nullptr ? value : ""));
    }
    std::sort(properties.begin(), properties.end());
    return properties;
}

session_recorder::session_recorder(std::map<std::string, prepared_recording> files, std::ostream& diagnostics,
                                   recording_file_maker make_file)
    : m_prepared(std::move(files)), m_diagnostics(diagnostics), m_make_file(std::move(make_file))
{
    const auto one = m_prepared.find(std::string());
    m_yaml = one != m_prepared.end() && is_libinput_record_path(one->second.path);
}

session_recorder::~session_recorder()
{
    for (file& f : m_files)
        close(f);
    for (auto& entry : m_prepared) {
        file unused;
        unused.path = entry.second.path;
        unused.fd = entry.second.file.fd;
        unused.made = entry.second.file.made;
        close(unused);
        if (unused.made)
            ::unlink(unused.path.c_str());
    }
}

void session_recorder::started(const std::vector<node>& nodes, bool all_tablets)
{
    for (file& f : m_files)
        close(f);
    m_files.assign(nodes.size(), file{});
    if (m_yaml) {
        start_libinput_record(nodes);
        return;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto prepared = m_prepared.find(all_tablets ? nodes[i].devnode : std::string());
        if (prepared == m_prepared.end()) {
            m_diagnostics << "inkprobe: not recording " << display_text_utf8(nodes[i].devnode)
                          << ": it was not there when the recording's files were made" << std::endl;
            continue;
        }
        begin(m_files[i], prepared->second, nodes[i]);
        m_prepared.erase(prepared);
    }
}

// An evemu file: the device's description and its state, then its frames.
void session_recorder::begin(file& f, const prepared_recording& prepared, const node& n)
{
    f = file{};
    f.path = prepared.path;
    f.fd = prepared.file.fd;
    f.made = prepared.file.made;
    const evemu_device device = evemu_device_of(n.evdev);
    std::string text = evemu_description(device, "recorded by inkprobe from " + n.devnode);
    const std::vector<input_event> state = evemu_start_state(device);
    if (!state.empty())
        text += "# the state the device was in when the recording started\n";
    for (const input_event& e : state)
        text += evemu_event_line(0, e);
    if (write_out(f, text))
        m_diagnostics << "inkprobe: recording " << display_text_utf8(n.devnode) << " into "
                      << display_text_utf8(f.path) << std::endl;
}

void session_recorder::added(std::size_t index, const node& added)
{
    if (index < m_files.size() && m_files[index].fd >= 0)
        return;
    if (m_yaml || !m_make_file) {
        raw_event_observer::added(index, added);
        return;
    }
    std::string problem;
    const prepared_recording prepared = m_make_file(added.devnode, problem);
    if (prepared.file.fd < 0) {
        m_diagnostics << problem << "; " << display_text_utf8(added.devnode)
                      << ", plugged in during the session, is not recorded" << std::endl;
        return;
    }
    if (index >= m_files.size())
        m_files.resize(index + 1);
    begin(m_files[index], prepared, added);
}

void session_recorder::event(std::size_t index, const input_event& event)
{
    if (index >= m_files.size() || m_files[index].fd < 0)
        return;
    if (event.type == EV_SYN && event.code == SYN_DROPPED)
        return;
    file& f = m_files[index];
    file& clock = m_yaml ? m_files.front() : f;  // a libinput-record file has one clock for all
    const std::int64_t us = event_microseconds(event);
    if (!clock.timed) {
        clock.first_us = us;
        clock.timed = true;
    }
    // A clock set back (evdev's default clock is the wall clock) must not
    // make a replay wait backwards.
    // Times no kernel gives may lie anywhere: what is written stays
    // within what a replay plays (below 2^32 s).
    f.last_us = std::min(std::max(f.last_us, us - clock.first_us), k_recorded_time_limit_us);
    f.frame += m_yaml ? libinput_record_event_line(f.last_us, event) : evemu_event_line(f.last_us, event);
    ++f.frame_events;
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        write_out(f, m_yaml ? libinput_record_frame(f.frame) : f.frame);
        f.frame.clear();
        f.frame_events = 0;
    } else if (f.frame_events % k_held_frame_events == 0) {
        // No kernel delivers a frame this long: a node that never ends its
        // frames is recorded as it goes, rather than held without bound.
        // Both formats read their events as one stream, frames across
        // lists too.
        if (!f.told_long_frame)
            m_diagnostics << "inkprobe: recording " << display_text_utf8(f.path) << ": a frame of more than "
                          << k_held_frame_events << " events has not ended (no SYN_REPORT): its events go into the "
                          << "file as they come" << std::endl;
        f.told_long_frame = true;
        write_out(f, m_yaml ? libinput_record_frame(f.frame) : f.frame, false);
        f.frame.clear();
    }
}

void session_recorder::stopped()
{
    for (file& f : m_files) {
        if (f.fd >= 0 && !f.frame.empty())  // the unfinished frame: events read are events recorded
            write_out(f, m_yaml ? libinput_record_frame(f.frame) : f.frame);
    }
    if (m_yaml)
        append_spills();
    for (file& f : m_files)
        close(f);
}

bool session_recorder::write_out(file& f, const std::string& text, bool completes)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(f.fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int error = n < 0 ? errno : ENOSPC;
        m_diagnostics << "inkprobe: recording stopped: cannot write " << display_text_utf8(f.path) << ": "
                      << std::strerror(error) << "; it keeps what came before" << std::endl;
        m_lost.store(true, std::memory_order_release);
        // A part of a frame would replay as a frame that never was.
        [[maybe_unused]] const int truncated = ftruncate(f.fd, f.committed);
        close(f);
        if (m_yaml) {  // one file: what is left of it cannot be completed
            for (file& other : m_files)
                close(other);
        }
        return false;
    }
    f.written += static_cast<off_t>(text.size());
    if (completes)
        f.committed = f.written;
    return true;
}

void session_recorder::start_libinput_record(const std::vector<node>& nodes)
{
    const auto prepared = m_prepared.find(std::string());
    if (nodes.empty() || prepared == m_prepared.end())
        return;
    file& main = m_files.front();
    main.path = prepared->second.path;
    main.fd = prepared->second.file.fd;
    main.made = prepared->second.file.made;
    m_prepared.erase(prepared);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        m_files[i].path = main.path;
        if (!open_spill(m_files[i])) {
            for (file& f : m_files)
                close(f);
            if (main.made)  // nothing went into it
                ::unlink(main.path.c_str());
            return;
        }
    }
    utsname system{};
    const std::string kernel = ::uname(&system) == 0 ? system.release : "unknown";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const evemu_device device = evemu_device_of(nodes[i].evdev);
        std::string text = i == 0 ? libinput_record_header(nodes.size(), kernel) : std::string();
        text += libinput_record_device(device, nodes[i].devnode, recorded_udev_properties(nodes[i].devnode));
        std::string state;
        for (const input_event& e : evemu_start_state(device))
            state += libinput_record_event_line(0, e);
        if (!state.empty())
            text += "  # the state the device was in when the recording started\n" + libinput_record_frame(state);
        if (!write_out(m_files[i], text))
            return;
    }
    for (const node& n : nodes)
        m_diagnostics << "inkprobe: recording " << display_text_utf8(n.devnode) << " into "
                      << display_text_utf8(main.path) << std::endl;
}

bool session_recorder::open_spill(file& f)
{
    const std::size_t slash = f.path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : f.path.substr(0, slash);
    f.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (f.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, gone at once.
        std::string name = folder + "/.inkprobe-record-XXXXXX";
        f.fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (f.fd >= 0)
            ::unlink(name.c_str());
    }
    if (f.fd >= 0)
        return true;
    m_diagnostics << "inkprobe: not recording: cannot create a temporary file beside " << display_text_utf8(f.path)
                  << ": " << std::strerror(errno) << std::endl;
    m_lost.store(true, std::memory_order_release);
    return false;
}

void session_recorder::append_spills()
{
    file& main = m_files.front();
    for (std::size_t i = 1; i < m_files.size() && main.fd >= 0; ++i) {
        file& spill = m_files[i];
        if (spill.fd < 0 || ::lseek(spill.fd, 0, SEEK_SET) != 0)
            continue;
        // An entry cut short by a failure is cut off whole.
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::read(spill.fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0 && !write_out(main, std::string(buffer, static_cast<std::size_t>(n)), false))
                return;
        }
        main.committed = main.written;
    }
}

void session_recorder::close(file& f)
{
    if (f.fd >= 0)
        ::close(f.fd);
    f.fd = -1;
}

}  // namespace tabletpc
