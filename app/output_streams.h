// The standard streams' buffers, in one place: on Windows the route to the
// console or file (standard_output.h), over it on every system the watch
// of standard output's writes (output_check.h), and with --json the
// silence of the text streams while JSON Lines write beneath it, and
// standard error held while the tablets are listed ahead of the inventory. Made
// first in main; when it goes, every stream has its own buffer back, on
// every road out of the run.
#pragma once

#include <functional>
#include <memory>
#include <streambuf>
#include <string>

#include "app/standard_output.h"

class OutputStreams {
public:
    OutputStreams();
    OutputStreams(const OutputStreams&) = delete;
    OutputStreams& operator=(const OutputStreams&) = delete;
    ~OutputStreams();

    // Standard output for JSON Lines alone: std::cout and std::wcout write
    // nowhere until it is given back. The buffer to write JSON Lines to.
    std::streambuf* TakeStandardOutput();
    void GiveBackStandardOutput();

    // Runs `work` with what it writes on standard error held, and gives
    // that back; should `work` throw, what it said goes out first.
    std::string HoldingStandardError(const std::function<void()>& work);

    // At the end of the run: the streams flushed, and `status`, or 1 with
    // the line on standard error when a write of standard output failed.
    int Finish(int status);

private:
    std::streambuf* m_own_out;
    std::streambuf* m_own_error;
    std::wstreambuf* m_own_wide;
    standard_output_route m_route;
    std::unique_ptr<std::streambuf> m_watch;
    std::unique_ptr<std::streambuf> m_silence;
    std::unique_ptr<std::wstreambuf> m_wide_silence;
    std::wstreambuf* m_wide_before_silence = nullptr;
};
