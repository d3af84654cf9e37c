// glibc gives stdout one orientation, fixed by its first write, and drops
// the other stream's text. Wide stream lines are therefore converted to
// UTF-8 here and passed to the narrow stream, so both arrive in order.
#include <iostream>
#include <streambuf>
#include <string>

#include "unicode/utf8.h"

namespace {

class utf8_to_narrow_buffer : public std::wstreambuf {
protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const wchar_t wide = traits_type::to_char_type(c);
        return xsputn(&wide, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const wchar_t* text, std::streamsize count) override
    {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(count));
        for (std::streamsize i = 0; i < count; ++i)
            unicode::append_utf8(bytes, static_cast<char32_t>(text[i]));
        const auto size = static_cast<std::streamsize>(bytes.size());
        return std::cout.rdbuf()->sputn(bytes.data(), size) == size ? count : 0;
    }

    int sync() override { return std::cout.rdbuf()->pubsync(); }
};

// The buffer is never destroyed: the standard streams are flushed at exit
// after this file's statics are gone.
struct wide_stdout_installer {
    wide_stdout_installer() { std::wcout.rdbuf(new utf8_to_narrow_buffer); }
} g_installer;

}  // namespace
