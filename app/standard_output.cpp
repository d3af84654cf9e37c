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

// Standard error, after what the thread holds for standard output: UTF-16
// to a console whatever its code page, UTF-8 bytes with CR LF to a file or
// a pipe. The C runtime wrote its bytes to a console in the console's code
// page, so a name past ASCII came out as other letters. std::cerr writes
// through at once (unitbuf); only the bytes of a character cut by the end
// of a write wait for the rest of it.
class standard_error_buffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        console_lines::flush_thread();
        m_held.append(text, static_cast<std::size_t>(count));
        return write_held() ? count : 0;
    }

    int sync() override { return write_held() ? 0 : -1; }

private:
    // The length of `text` without a UTF-8 sequence cut at its end.
    static std::size_t whole(const std::string& text)
    {
        std::size_t start = text.size();
        for (int back = 0; back < 4 && start > 0; ++back) {
            const auto byte = static_cast<unsigned char>(text[start - 1]);
            if ((byte & 0xC0) != 0x80) {
                const std::size_t needs = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                return static_cast<std::size_t>(back) + 1 >= needs ? text.size() : start - 1;
            }
            --start;
        }
        return text.size();
    }

    bool write_held()
    {
        const std::size_t size = whole(m_held);
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i) {
            if (m_held[i] == '\n' && !m_after_cr)
                bytes += '\r';
            bytes += m_held[i];
            m_after_cr = m_held[i] == '\r';
        }
        m_held.erase(0, size);
        if (bytes.empty())
            return true;
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        DWORD written = 0;
        if (GetConsoleMode(error, &mode)) {
            const int length = static_cast<int>(bytes.size());
            std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length,
                                                                           nullptr, 0)),
                              L'\0');
            MultiByteToWideChar(CP_UTF8, 0, bytes.data(), length, wide.data(), static_cast<int>(wide.size()));
            for (std::size_t at = 0; at < wide.size(); at += written) {
                if (!WriteConsoleW(error, wide.data() + at, static_cast<DWORD>(wide.size() - at), &written,
                                   nullptr) ||
                    written == 0)
                    return false;
            }
            return true;
        }
        for (std::size_t at = 0; at < bytes.size(); at += written) {
            if (!WriteFile(error, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) ||
                written == 0)
                return false;
        }
        return true;
    }

    std::string m_held;
    bool m_after_cr = false;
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

standard_output_route StandardOutputRoute()
{
    return {std::make_unique<console_lines_buffer>(), std::make_unique<standard_error_buffer>(),
            std::make_unique<wide_stdout_buffer>()};
}

#else

standard_output_route StandardOutputRoute() { return {}; }

#endif
