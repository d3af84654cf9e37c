// libevdev on an event node, the one way this binding hands a node to it:
// the node's slot range is checked first, since libevdev cannot survive an
// absurd one, and libevdev's log (which quotes device names) goes through
// display_text to a stream of the caller's, at most one line per node and
// kind of problem in a run, instead of raw to standard error.
#pragma once

#include <linux/input.h>

#include <iosfwd>
#include <memory>
#include <string>

struct libevdev;

namespace tabletpc {

// The most multi-touch slots the kernel gives a device.
constexpr long long k_max_kernel_slots = 1024;

// Why a device with this ABS_MT_SLOT range cannot be real (the kernel
// reports slots 0 to k_max_kernel_slots - 1), or empty when it can.
std::string slot_range_problem(const input_absinfo& slots);

// Where a device's libevdev log goes.
struct evdev_log;

class evdev_device {
public:
    evdev_device();
    // Reads the description of the node open on `fd`, which stays the
    // caller's. Log lines name `devnode`.
    evdev_device(int fd, const std::string& devnode, std::ostream& log);
    evdev_device(evdev_device&& other) noexcept;
    evdev_device& operator=(evdev_device&& other) noexcept;
    evdev_device(const evdev_device&) = delete;
    evdev_device& operator=(const evdev_device&) = delete;
    ~evdev_device();

    // Null when the node could not be read; see error() and reason().
    libevdev* get() const { return m_evdev; }
    // The errno value of the failure, 0 when read.
    int error() const { return m_error; }
    // Why the node could not be read, for a diagnostic line.
    const std::string& reason() const { return m_reason; }

private:
    void release();

    libevdev* m_evdev = nullptr;
    std::unique_ptr<evdev_log> m_log;  // where libevdev's log goes; outlives m_evdev
    int m_error = 0;
    std::string m_reason;
};

}  // namespace tabletpc
