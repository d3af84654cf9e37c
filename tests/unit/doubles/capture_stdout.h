// Captures what the program writes to std::cout and std::wcout while the
// object lives, in the order written. On Linux the stand-in's std::wcout
// already writes into std::cout's buffer; on Windows it is a stream of its
// own, so its wide text is sent on, in UTF-8, to the same place.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

#include "unicode/utf8.h"

class capture_stdout {
public:
    capture_stdout() : m_previous(std::cout.rdbuf(m_text.rdbuf()))
    {
#ifdef _WIN32
        m_previous_wide = std::wcout.rdbuf(&m_wide);
#endif
    }
    ~capture_stdout()
    {
        std::cout.rdbuf(m_previous);
#ifdef _WIN32
        std::wcout.rdbuf(m_previous_wide);
#endif
    }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_previous;
#ifdef _WIN32
    class utf8_forwarder : public std::wstreambuf {
    public:
        explicit utf8_forwarder(std::streambuf* target) : m_target(target) {}

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            std::string bytes;
            unicode::append_utf8(bytes, static_cast<char32_t>(static_cast<unsigned>(c) & 0xFFFFu));
            m_target->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return c;
        }

    private:
        std::streambuf* m_target;
    };
    utf8_forwarder m_wide{m_text.rdbuf()};
    std::wstreambuf* m_previous_wide = nullptr;
#endif
};
