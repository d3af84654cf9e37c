// The standard streams and the console write to the same terminal. A
// thread's console text waits for its line end; stream text written by the
// same thread meanwhile must not overtake it, so a stream write first puts
// out what the thread holds.
#include <iostream>
#include <streambuf>

#include "winapi_linux/console/output_lines.h"

namespace {

class console_ordered_buffer : public std::streambuf {
public:
    explicit console_ordered_buffer(std::streambuf* target) : m_target(target) {}

protected:
    int_type overflow(int_type c) override
    {
        winapi_linux::console::flush_thread_output();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return m_target->pubsync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        return m_target->sputc(traits_type::to_char_type(c));
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        winapi_linux::console::flush_thread_output();
        return m_target->sputn(text, count);
    }

    int sync() override { return m_target->pubsync(); }

private:
    std::streambuf* m_target;
};

// Never destroyed: the streams are flushed at exit after this file's
// statics are gone.
struct ordered_streams_installer {
    ordered_streams_installer()
    {
        std::cout.rdbuf(new console_ordered_buffer(std::cout.rdbuf()));
        std::cerr.rdbuf(new console_ordered_buffer(std::cerr.rdbuf()));
    }
} g_installer;

}  // namespace
