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
    m_write_error = 0;
    m_name = path.substr(path.find_last_of('/') + 1);
    m_folder = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return false;
    static std::atomic<unsigned> s_count{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = ".inkprobe-" + std::to_string(getpid()) + "-" + std::to_string(s_count++) + ".part";
        m_fd = ::openat(m_folder, m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        const int error = errno;
        m_temporary.clear();
        discard();
        errno = error;
    }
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
    const char* from = m_temporary.c_str();
    const char* to = m_name.c_str();
    int result = 0;
    if (overwrite) {
        result = ::renameat(m_folder, from, m_folder, to);
    } else {
        result = ::renameat2(m_folder, from, m_folder, to, RENAME_NOREPLACE);
        // A file system that cannot rename so may still link.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            result = ::linkat(m_folder, from, m_folder, to, 0);
            if (result == 0)
                ::unlinkat(m_folder, from, 0);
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
    if (!m_temporary.empty() && m_folder >= 0)
        ::unlinkat(m_folder, m_temporary.c_str(), 0);
    m_temporary.clear();
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
}

}  // namespace picture
