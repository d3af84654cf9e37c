#include "tabletpc/linux/record_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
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

// A pipe of pipefs: made by pipe(2), with no name in any folder.
bool unnamed_pipe(const std::string& path)
{
    struct statfs where {};
    return ::statfs(path.c_str(), &where) == 0 && where.f_type == PIPEFS_MAGIC;
}

}  // namespace

record_file open_record_file(const std::string& path, bool overwrite, std::string& problem)
{
    record_file file;
    struct stat own {};
    const bool exists = ::lstat(path.c_str(), &own) == 0;
    const bool link = exists && S_ISLNK(own.st_mode);
    struct stat target {};
    if (exists && (S_ISFIFO(own.st_mode) || (link && ::stat(path.c_str(), &target) == 0 && S_ISFIFO(target.st_mode)))) {
        // A link is followed only to a pipe without a name, which only a
        // descriptor of this process reaches (/dev/fd/63 of `>(...)`,
        // /dev/stdout): a named one may be anybody's.
        if (link && !unnamed_pipe(path)) {
            problem = said(path, "is a symbolic link to a pipe, which --record does not follow: name the pipe itself");
            return file;
        }
        // Without a reader a plain open would wait for one, silently.
        file.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
        if (file.fd < 0) {
            problem = said(path, errno == ENXIO ? std::string("nothing reads from this pipe")
                                                : std::string(std::strerror(errno)));
            return file;
        }
        // What was opened is what was looked at, not something put in its place since.
        struct stat opened {};
        if (::fstat(file.fd, &opened) != 0 || !S_ISFIFO(opened.st_mode) ||
            opened.st_ino != (link ? target : own).st_ino || opened.st_dev != (link ? target : own).st_dev) {
            ::close(file.fd);
            file.fd = -1;
            problem = said(path, "changed while it was being opened");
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
        file.made = ::fstat(file.fd, &own) == 0 && S_ISREG(own.st_mode);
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
