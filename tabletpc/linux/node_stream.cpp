#include "tabletpc/linux/node_stream.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabletpc {

namespace {

// The kernel's character devices of the input subsystem.
constexpr unsigned int k_input_major = 13;

}  // namespace

node_medium medium_of(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == k_input_major)
        return node_medium::evdev;
    return node_medium::byte_stream;
}

node_stream::node_stream(int fd, node_medium medium, std::size_t events_per_read)
    : m_fd(fd), m_medium(medium), m_events(events_per_read)
{
}

bool node_stream::read()
{
    char* const buffer = reinterpret_cast<char*>(m_events.data());
    // The start of the event the last read ended inside of goes first.
    if (m_carried > 0)
        std::memmove(buffer, buffer + m_count * sizeof(input_event), m_carried);
    m_count = 0;
    m_bytes = 0;
    m_room = m_events.size() * sizeof(input_event) - m_carried;
    ssize_t got;
    do {
        got = ::read(m_fd, buffer + m_carried, m_room);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return false;
    m_bytes = static_cast<std::size_t>(got);
    if (m_medium == node_medium::evdev) {
        // The kernel gives whole events only.
        m_count = m_bytes / sizeof(input_event);
        return true;
    }
    const std::size_t total = m_carried + m_bytes;
    m_count = total / sizeof(input_event);
    m_carried = total % sizeof(input_event);
    return true;
}

std::uint64_t node_stream::drain(int reads)
{
    std::uint64_t thrown = 0;
    for (int i = 0; i < reads && read() && !empty(); ++i)
        thrown += count();
    return thrown;
}

}  // namespace tabletpc
