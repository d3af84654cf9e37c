#include "app/wide_output.h"

#ifdef _WIN32

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

#include "win32/system.h"

namespace {

// Holds wide text until a line ends (std::endl flushes) or it is full,
// then writes it whole after what std::cout has written.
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

    int sync() override { return write_held(true) && std::cout.flush() ? 0 : -1; }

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
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (GetConsoleMode(output, &mode)) {
            std::cout.flush();
            std::fflush(stdout);
            DWORD written = 0;
            return WriteConsoleW(output, text, static_cast<DWORD>(count), &written, nullptr) &&
                   written == static_cast<DWORD>(count);
        }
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

// The buffer is never destroyed: the standard streams are flushed at exit
// after this file's statics are gone.
void RouteWideOutput() { std::wcout.rdbuf(new wide_stdout_buffer); }

#else

void RouteWideOutput() {}

#endif
