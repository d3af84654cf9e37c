#include "app/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace {

// The first failure's errno; 0 while every write has gone through.
int g_failure = 0;

class watched_buffer : public std::streambuf {
public:
    explicit watched_buffer(std::streambuf* target) : m_target(target) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        errno = 0;
        const int_type written = m_target->sputc(traits_type::to_char_type(c));
        if (traits_type::eq_int_type(written, traits_type::eof()))
            failed();
        return written;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        errno = 0;
        const std::streamsize written = m_target->sputn(text, count);
        if (written != count)
            failed();
        return written;
    }

    int sync() override
    {
        errno = 0;
        const int result = m_target->pubsync();
        if (result != 0)
            failed();
        return result;
    }

private:
    static void failed()
    {
        if (g_failure == 0)
            g_failure = errno != 0 ? errno : EIO;
    }

    std::streambuf* m_target;
};

}  // namespace

// The buffer is never destroyed: the standard streams are flushed at exit
// after main's locals are gone.
void WatchStandardOutput() { std::cout.rdbuf(new watched_buffer(std::cout.rdbuf())); }

int FinishStandardOutput(int status)
{
    std::wcout.flush();
    std::cout.flush();
    if (g_failure == 0 || g_failure == EPIPE)
        return status;
    std::cerr << "inkprobe: cannot write standard output: " << std::strerror(g_failure) << std::endl;
    return 1;
}
