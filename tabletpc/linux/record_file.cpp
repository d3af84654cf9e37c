#include "tabletpc/linux/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tabletpc/linux/display_text.h"

namespace tabletpc {

namespace {

std::string said(const std::string& path, const std::string& what)
{
    return "inkprobe: --record: " + display_text_utf8(path) + ": " + what;
}

}  // namespace

record_file open_record_file(const std::string& path, bool overwrite, std::string& problem)
{
    record_file file;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        // Without a reader a plain open would wait for one, silently.
        file.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (file.fd < 0) {
            problem = said(path, errno == ENXIO ? std::string("nothing reads from this pipe")
                                                : std::string(std::strerror(errno)));
            return file;
        }
        const int flags = ::fcntl(file.fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
        return file;
    }
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
    file.fd = ::open(path.c_str(), flags, 0666);
    if (file.fd >= 0) {
        file.made = ::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode);
        return file;
    }
    const int error = errno;
    if (error == EEXIST)
        problem = said(path, "exists (--force overwrites it)");
    else if (error == ELOOP)
        problem = said(path, "is a symbolic link, which --force does not follow: name the file itself");
    else
        problem = said(path, std::string("cannot create it: ") + std::strerror(error));
    return file;
}

}  // namespace tabletpc
