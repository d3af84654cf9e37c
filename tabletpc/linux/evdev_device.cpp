#include "tabletpc/linux/evdev_device.h"

#include <libevdev/libevdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "tabletpc/linux/display_text.h"

namespace tabletpc {

struct evdev_log {
    std::string devnode;
    std::ostream* out;
};

namespace {

constexpr std::size_t k_bits_per_long = 8 * sizeof(unsigned long);

// The node's ABS_MT_SLOT range, asked without libevdev; nothing when it
// has none, or does not answer (libevdev then says why).
std::optional<input_absinfo> slot_range(int fd)
{
    unsigned long axes[(ABS_CNT + k_bits_per_long - 1) / k_bits_per_long] = {};
    if (::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof axes), axes) < 0)
        return std::nullopt;
    if ((axes[ABS_MT_SLOT / k_bits_per_long] >> (ABS_MT_SLOT % k_bits_per_long) & 1) == 0)
        return std::nullopt;
    input_absinfo slots{};
    if (::ioctl(fd, EVIOCGABS(ABS_MT_SLOT), &slots) < 0)
        return std::nullopt;
    return slots;
}

std::string device_name(int fd)
{
    char name[256] = {};
    if (::ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0)
        return {};
    return name;
}

std::string formatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0)
        return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// Where each device's log goes. libevdev forgets the log function's data
// pointer when it reads the description (it keeps only the function), so
// the device itself is the key.
std::mutex g_logs_mutex;
std::map<const libevdev*, evdev_log*> g_logs;
// The kinds of problem (libevdev's formats) told per node, for the whole
// run: the inventory and the stylus each read the node.
std::map<std::string, std::set<const char*>> g_told;

void log_line(const libevdev* device, libevdev_log_priority, void*, const char*, int, const char*, const char* format,
              va_list args)
{
    try {
        std::lock_guard<std::mutex> lock(g_logs_mutex);
        const auto found = g_logs.find(device);
        if (found == g_logs.end())
            return;
        evdev_log& state = *found->second;
        if (!g_told[state.devnode].insert(format).second)
            return;
        std::string message = formatted(format, args);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        *state.out << "inkprobe: " << display_text_utf8(state.devnode) << ": libevdev: " << display_text_utf8(message)
                   << std::endl;
    } catch (...) {
        // A log line is not worth failing the read for.
    }
}

}  // namespace

std::string slot_range_problem(const input_absinfo& slots)
{
    if (slots.maximum >= 0 && slots.maximum < k_max_kernel_slots)
        return {};
    return "ABS_MT_SLOT maximum " + std::to_string(slots.maximum) + " is beyond what the kernel can report (0 to " +
           std::to_string(k_max_kernel_slots - 1) + ")";
}

evdev_device::evdev_device() = default;

evdev_device::evdev_device(int fd, const std::string& devnode, std::ostream& log)
{
    if (const std::optional<input_absinfo> slots = slot_range(fd)) {
        const std::string problem = slot_range_problem(*slots);
        if (!problem.empty()) {
            m_error = EINVAL;
            m_reason = "\"" + display_text_utf8(device_name(fd)) + "\": " + problem;
            return;
        }
    }
    m_log.reset(new evdev_log{devnode, &log});
    m_evdev = libevdev_new();
    if (m_evdev == nullptr) {
        m_error = ENOMEM;
    } else {
        // libevdev logs what it finds wrong from the first read of the
        // description on, so the log is routed before the node is given.
        {
            std::lock_guard<std::mutex> lock(g_logs_mutex);
            g_logs[m_evdev] = m_log.get();
        }
        libevdev_set_device_log_function(m_evdev, log_line, LIBEVDEV_LOG_INFO, nullptr);
        const int result = libevdev_set_fd(m_evdev, fd);
        if (result < 0) {
            release();
            m_error = -result;
        }
    }
    if (m_evdev == nullptr)
        m_reason = std::strerror(m_error);
}

evdev_device::evdev_device(evdev_device&& other) noexcept
    : m_evdev(other.m_evdev), m_log(std::move(other.m_log)), m_error(other.m_error), m_reason(std::move(other.m_reason))
{
    other.m_evdev = nullptr;
}

evdev_device& evdev_device::operator=(evdev_device&& other) noexcept
{
    if (this != &other) {
        release();
        m_evdev = other.m_evdev;
        other.m_evdev = nullptr;
        m_log = std::move(other.m_log);
        m_error = other.m_error;
        m_reason = std::move(other.m_reason);
    }
    return *this;
}

evdev_device::~evdev_device() { release(); }

void evdev_device::release()
{
    if (m_evdev == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(g_logs_mutex);
        g_logs.erase(m_evdev);
    }
    libevdev_free(m_evdev);
    m_evdev = nullptr;
}

}  // namespace tabletpc
