#include "app/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace {

// The first failure's errno; 0 while every write has gone through.
int g_failure = 0;

// Every write leaves errno as it found it: std::cerr flushes std::cout
// before each of its writes, between a failed call and the message that
// quotes its errno.
class watched_buffer : public std::streambuf {
public:
    explicit watched_buffer(std::streambuf* target) : m_target(target) {}

private:
    template <class Write, class Succeeded>
    static auto watched(Write write, Succeeded succeeded)
    {
        const int saved = errno;
        errno = 0;
        const auto result = write();
        if (!succeeded(result) && g_failure == 0)
            g_failure = errno != 0 ? errno : EIO;
        errno = saved;
        return result;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        return watched([&] { return m_target->sputc(traits_type::to_char_type(c)); },
                       [](int_type written) { return !traits_type::eq_int_type(written, traits_type::eof()); });
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        return watched([&] { return m_target->sputn(text, count); },
                       [count](std::streamsize written) { return written == count; });
    }

    int sync() override
    {
        return watched([&] { return m_target->pubsync(); }, [](int result) { return result == 0; });
    }

private:
    std::streambuf* m_target;
};

}  // namespace

std::unique_ptr<std::streambuf> WatchedStandardOutput(std::streambuf* target)
{
    return std::make_unique<watched_buffer>(target);
}

int FinishStandardOutput(int status)
{
    std::wcout.flush();
    std::cout.flush();
    if (g_failure == 0 || g_failure == EPIPE)
        return status;
    std::cerr << "inkprobe: cannot write standard output: " << std::strerror(g_failure) << std::endl;
    return 1;
}
