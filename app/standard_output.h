// Where the standard streams' text goes.
#pragma once

#include <memory>
#include <streambuf>

// The buffers that carry the standard streams' text to the system, for
// OutputStreams (output_streams.h) to put in place. On Windows:
// - std::cout's text (ASCII, and UTF-8 where it carries names or system
//   texts) goes out through console_lines.h, a line at a time under the
//   lock the console trace takes, so that no other thread's text lands
//   inside a line: the C runtime wrote it to a console a character at a
//   time. A console gets it as UTF-16 whatever its code page (the user's
//   code page is left as it was); a file or a pipe gets UTF-8 with CR LF.
// - std::wcout's text goes as UTF-8 into std::cout's buffer, in order with
//   the narrow text: the C runtime's "C" locale converts nothing past
//   Latin-1, so the first such character of a tablet's name set badbit and
//   every wide line after it was lost.
// - std::cerr's text puts out the thread's held standard output first,
//   then goes to a console as UTF-16 and to a file or a pipe as UTF-8 with
//   CR LF, as std::cout's does.
// On Linux the stand-in's streams do all this already, and there are none.
struct standard_output_route {
    std::unique_ptr<std::streambuf> out;
    std::unique_ptr<std::streambuf> error;
    std::unique_ptr<std::wstreambuf> wide;
};
standard_output_route StandardOutputRoute();
