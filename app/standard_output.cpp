#include "app/standard_output.h"

#ifdef _WIN32

#include <iostream>
#include <streambuf>
#include <string>

#include "app/console_lines.h"
#include "win32/system.h"

namespace {

class console_lines_buffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char byte = traits_type::to_char_type(c);
            if (!console_lines::write_utf8(&byte, 1))
                return traits_type::eof();
        }
        return traits_type::not_eof(c);
    }

    // A failed write says so (output_check.h watches), with errno.
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        return console_lines::write_utf8(text, static_cast<std::size_t>(count)) ? count : 0;
    }

    int sync() override { return console_lines::flush_thread() ? 0 : -1; }
};

// Standard error after what the thread holds for standard output.
class after_held_output_buffer : public std::streambuf {
public:
    explicit after_held_output_buffer(std::streambuf* target) : m_target(target) {}

protected:
    int_type overflow(int_type c) override
    {
        console_lines::flush_thread();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return m_target->pubsync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        return m_target->sputc(traits_type::to_char_type(c));
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        console_lines::flush_thread();
        return m_target->sputn(text, count);
    }

    int sync() override { return m_target->pubsync(); }

private:
    std::streambuf* m_target;
};

// Holds wide text until a line ends (std::endl flushes) or it is full,
// then hands it as UTF-8 to std::cout's buffer.
class wide_stdout_buffer : public std::wstreambuf {
public:
    wide_stdout_buffer() { setp(m_text, m_text + k_size); }

protected:
    int_type overflow(int_type c) override
    {
        if (!write_held(false))
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return write_held(true) && std::cout.rdbuf()->pubsync() == 0 ? 0 : -1; }

private:
    // A pair of surrogates is one character: a first half at the end of a
    // full buffer waits for its second, except at a flush.
    bool write_held(bool flushing)
    {
        auto count = static_cast<int>(pptr() - pbase());
        const bool split_pair = !flushing && count > 0 && IS_HIGH_SURROGATE(m_text[count - 1]);
        if (split_pair)
            --count;
        const bool written = count == 0 || write(m_text, count);
        setp(m_text, m_text + k_size);
        if (split_pair) {
            m_text[0] = m_text[count];
            pbump(1);
        }
        return written;
    }

    static bool write(const wchar_t* text, int count)
    {
        // A lone surrogate becomes U+FFFD.
        std::string bytes(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0,
                                                                        nullptr, nullptr)),
                          '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, count, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
        const auto size = static_cast<std::streamsize>(bytes.size());
        return std::cout.rdbuf()->sputn(bytes.data(), size) == size;
    }

    static constexpr int k_size = 512;
    wchar_t m_text[k_size];
};

}  // namespace

// The buffers are never destroyed: the standard streams are flushed at exit
// after this file's statics are gone.
void RouteStandardOutput()
{
    std::cout.flush();
    std::cout.rdbuf(new console_lines_buffer);
    std::cerr.rdbuf(new after_held_output_buffer(std::cerr.rdbuf()));
    std::wcout.rdbuf(new wide_stdout_buffer);
}

#else

void RouteStandardOutput() {}

#endif
