#include "picture/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace picture {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

whole_file::~whole_file() { discard(); }

bool whole_file::open(const std::string& path)
{
    discard();
    m_path = path;
    m_write_error = 0;
    static std::atomic<unsigned> s_count{0};
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = folder + "/." + name + "." + std::to_string(getpid()) + "-" + std::to_string(s_count++) +
                      ".part";
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        m_temporary.clear();
    return m_fd >= 0;
}

bool whole_file::write(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0 && m_write_error == 0) {
        const ssize_t n = ::write(m_fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            m_write_error = n < 0 ? errno : ENOSPC;
        }
    }
    if (m_write_error != 0)
        errno = m_write_error;
    return m_write_error == 0;
}

bool whole_file::commit(bool overwrite)
{
    const int fd = m_fd;
    m_fd = -1;
    // Some file systems report a failed write only at the close.
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    int result = 0;
    if (overwrite) {
        result = ::rename(m_temporary.c_str(), m_path.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE);
        // A file system that cannot rename so may still link.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::link(m_temporary.c_str(), m_path.c_str());
            if (result == 0)
                ::unlink(m_temporary.c_str());
        }
    }
    const int error = errno;
    if (result == 0)
        m_temporary.clear();
    discard();
    errno = error;
    return result == 0;
}

void whole_file::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

}  // namespace picture
