#include "tabletpc/linux/session_recorder.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "tabletpc/linux/display_text.h"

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

session_recorder::session_recorder(std::map<std::string, prepared_recording> files, std::ostream& diagnostics)
    : m_prepared(std::move(files)), m_diagnostics(diagnostics)
{
}

session_recorder::~session_recorder()
{
    for (file& f : m_files)
        close(f);
    for (auto& entry : m_prepared) {
        file unused{entry.second.path, entry.second.file.fd, entry.second.file.made};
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
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto prepared = m_prepared.find(all_tablets ? nodes[i].devnode : std::string());
        if (prepared == m_prepared.end()) {
            m_diagnostics << "inkprobe: not recording " << display_text_utf8(nodes[i].devnode)
                          << ": it was not there when the recording's files were made" << std::endl;
            continue;
        }
        file& f = m_files[i];
        f = {prepared->second.path, prepared->second.file.fd, prepared->second.file.made};
        m_prepared.erase(prepared);
        const evemu_device device = evemu_device_of(nodes[i].evdev);
        std::string text = evemu_description(device, "recorded by inkprobe from " + nodes[i].devnode);
        const std::vector<input_event> state = evemu_start_state(device);
        if (!state.empty())
            text += "# the state the device was in when the recording started\n";
        for (const input_event& e : state)
            text += evemu_event_line(0, e);
        if (write_out(f, text))
            m_diagnostics << "inkprobe: recording " << display_text_utf8(nodes[i].devnode) << " into "
                          << display_text_utf8(f.path) << std::endl;
    }
}

void session_recorder::event(std::size_t index, const input_event& event)
{
    if (index >= m_files.size() || m_files[index].fd < 0)
        return;
    if (event.type == EV_SYN && event.code == SYN_DROPPED)
        return;
    file& f = m_files[index];
    const std::int64_t us = static_cast<std::int64_t>(event.input_event_sec) * 1000000 + event.input_event_usec;
    if (!f.timed) {
        f.first_us = us;
        f.timed = true;
    }
    // A clock set back (evdev's default clock is the wall clock) must not
    // make a replay wait backwards.
    f.last_us = std::max(f.last_us, us - f.first_us);
    f.frame += evemu_event_line(f.last_us, event);
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
        write_out(f, f.frame);
        f.frame.clear();
    }
}

void session_recorder::stopped()
{
    for (file& f : m_files) {
        if (f.fd >= 0 && !f.frame.empty())
            write_out(f, f.frame);  // the unfinished frame: events read are events recorded
        close(f);
    }
}

bool session_recorder::write_out(file& f, const std::string& text)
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
        // A part of a frame would replay as a frame that never was.
        [[maybe_unused]] const int truncated = ftruncate(f.fd, f.committed);
        close(f);
        return false;
    }
    f.committed += static_cast<off_t>(text.size());
    return true;
}

void session_recorder::close(file& f)
{
    if (f.fd >= 0)
        ::close(f.fd);
    f.fd = -1;
}

}  // namespace tabletpc
