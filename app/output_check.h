// Standard output that fails says so: a write that does not reach it (a
// full disk, a closed file) is remembered, and the run ends with one line
// on standard error and a non-zero exit status instead of looking like a
// success. A reader that went away (EPIPE) is no failure: the run goes on
// and ends as usual.
#pragma once

#include <memory>
#include <streambuf>

// A buffer that watches every write to `target`, standard output's own
// (std::wcout and JSON Lines go through it); OutputStreams puts it in place.
std::unique_ptr<std::streambuf> WatchedStandardOutput(std::streambuf* target);

// At the end of the run: flushes the standard streams, then gives `status`,
// or 1 with the line on standard error when a write of standard output
// failed.
int FinishStandardOutput(int status);
