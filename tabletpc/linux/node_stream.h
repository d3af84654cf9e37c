// One node's stream of events, as the stylus thread reads it: an evdev node
// as the kernel gives it, whole events in every read; a node that is no
// evdev device (umockdev's emulated nodes are pseudo-terminals) as a stream
// of bytes, whose reads may end inside an event: its start waits for the
// rest, which the next read brings.
#pragma once

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tabletpc {

enum class node_medium { evdev, byte_stream };

// What the node open on `fd` is: a character device of the input major
// is the kernel's evdev node; anything else is read as bytes.
node_medium medium_of(int fd);

class node_stream {
public:
    // Reads `fd` (which stays the caller's) up to `events_per_read` events at a time.
    node_stream(int fd, node_medium medium, std::size_t events_per_read);

    node_medium medium() const { return m_medium; }

    // One read of what the node has, up to a buffer's worth; false, with
    // errno set, when it failed (EAGAIN: nothing there).
    bool read();
    // The whole events the last read brought, until the next read.
    const input_event* events() const { return m_events.data(); }
    std::size_t count() const { return m_count; }
    // The last read brought nothing, or filled the buffer (more may wait).
    bool empty() const { return m_bytes == 0; }
    bool filled() const { return m_bytes == m_room; }
    // Bytes of an event the last read ended inside of (byte streams only).
    std::size_t carried() const { return m_carried; }

    // Reads and throws away what the node holds, at most `reads` reads, until
    // a read brings nothing or fails; the events thrown.
    std::uint64_t drain(int reads);

private:
    int m_fd;
    node_medium m_medium;
    std::vector<input_event> m_events;  // whole events first, then the start of a cut one
    std::size_t m_count = 0;
    std::size_t m_carried = 0;
    std::size_t m_bytes = 0;  // what the last read brought
    std::size_t m_room = 0;   // what it could have brought
};

}  // namespace tabletpc
