// Opening the file a recording goes into, before the run starts, so that a
// recording that cannot be made stops the run instead of failing quietly.
#pragma once

#include <string>

namespace tabletpc {

struct record_file {
    int fd = -1;
    bool made = false;  // a file of ours (not a pipe or device): removed again when nothing went into it
};

// A pipe (`--record >(xz > s.evemu.xz)`, or a FIFO) is written as it is,
// and needs a reader now; a symbolic link to a FIFO is refused (it may be
// anybody's pipe), a link to an unnamed pipe (/dev/fd/N) followed.
// Anything else is created: an existing file is kept unless `overwrite`,
// and overwriting never follows a symbolic link (it is refused: the
// link's target may be anything). On failure fd is -1 and `problem` is
// one line naming the file and why.
record_file open_record_file(const std::string& path, bool overwrite, std::string& problem);

}  // namespace tabletpc
