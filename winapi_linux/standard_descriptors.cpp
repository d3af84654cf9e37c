// Standard input, output and error that the program was started without
// (closed by its caller: `inkprobe <&-`, `2>&-`) are opened on /dev/null
// before anything else runs, as robust daemons and shells do. Otherwise
// the next file the program opens takes the number: an event node read as
// console keys, or the X connection written to as error text.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace winapi_linux {

namespace {

// Before the program's own static initialisation (101 is the first
// priority left to programs); the libraries' constructors have run.
__attribute__((constructor(101))) void fill_closed_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, since those below it are open.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

}  // namespace winapi_linux
