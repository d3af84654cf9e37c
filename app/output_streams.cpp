#include "app/output_streams.h"

#include <iostream>
#include <sstream>

#include "app/output_check.h"

namespace {

// Takes text and keeps none of it.
template <class Char>
class null_buffer : public std::basic_streambuf<Char> {
protected:
    typename std::basic_streambuf<Char>::int_type overflow(typename std::basic_streambuf<Char>::int_type c) override
    {
        return std::basic_streambuf<Char>::traits_type::not_eof(c);
    }
    std::streamsize xsputn(const Char*, std::streamsize count) override { return count; }
};

}  // namespace

OutputStreams::OutputStreams()
    : m_own_out(std::cout.rdbuf()), m_own_error(std::cerr.rdbuf()), m_own_wide(std::wcout.rdbuf()),
      m_route(StandardOutputRoute())
{
    std::cout.flush();
    if (m_route.out)
        std::cout.rdbuf(m_route.out.get());
    if (m_route.error)
        std::cerr.rdbuf(m_route.error.get());
    if (m_route.wide)
        std::wcout.rdbuf(m_route.wide.get());
    m_watch = WatchedStandardOutput(std::cout.rdbuf());
    std::cout.rdbuf(m_watch.get());
}

OutputStreams::~OutputStreams()
{
    // What the buffers hold goes out before they do: the streams are
    // flushed again at exit, through their own buffers by then.
    std::wcout.flush();
    std::cout.flush();
    std::cerr.flush();
    std::wcout.rdbuf(m_own_wide);
    std::cerr.rdbuf(m_own_error);
    std::cout.rdbuf(m_own_out);
}

std::streambuf* OutputStreams::TakeStandardOutput()
{
    if (!m_silence) {
        std::cout.flush();
        std::wcout.flush();
        m_silence = std::make_unique<null_buffer<char>>();
        m_wide_silence = std::make_unique<null_buffer<wchar_t>>();
        m_wide_before_silence = std::wcout.rdbuf(m_wide_silence.get());
        std::cout.rdbuf(m_silence.get());
    }
    return m_watch.get();
}

void OutputStreams::GiveBackStandardOutput()
{
    if (!m_silence)
        return;
    std::cout.rdbuf(m_watch.get());
    std::wcout.rdbuf(m_wide_before_silence);
    m_silence.reset();
    m_wide_silence.reset();
}

std::string OutputStreams::HoldingStandardError(const std::function<void()>& work)
{
    std::ostringstream held;
    std::streambuf* const error = std::cerr.rdbuf(held.rdbuf());
    try {
        work();
    } catch (...) {
        std::cerr.rdbuf(error);
        std::cerr << held.str();
        throw;
    }
    std::cerr.rdbuf(error);
    return held.str();
}

int OutputStreams::Finish(int status) { return FinishStandardOutput(status); }
