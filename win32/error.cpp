#include "win32/error.h"

#include <cstdint>
#include <iomanip>
#include <sstream>

#include "unicode/utf8.h"

namespace Halvorn::Win32 {

namespace {

const HRESULT_error_category_impl g_hresult_category;
const Gdiplus_error_category_impl g_gdiplus_category;

// Gives the platform's buffer back however the text is built.
struct local_buffer {
    LPWSTR text = nullptr;
    ~local_buffer()
    {
        if (text != nullptr)
            LocalFree(text);
    }
};

}  // namespace

HRESULT_error_category_impl::~HRESULT_error_category_impl() {}

const char* HRESULT_error_category_impl::name() const noexcept { return "HRESULT"; }

std::string HRESULT_error_category_impl::message(int code) const
{
    // Wide, and kept as UTF-8: the narrow texts are in the ANSI code page,
    // which garbles a localized Windows' texts in the console and breaks
    // the promise that redirected output is UTF-8.
    local_buffer buffer;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer.text),
                                        0, nullptr);
    if (length != 0) {
        // Windows ends the text with its line break made a space.
        std::string text = unicode::utf8_from_wide(buffer.text);
        text.erase(text.find_last_not_of(" \r\n") + 1);
        if (!text.empty())
            return text;
    }
    std::ostringstream hex;
    hex << std::showbase << std::setfill('0') << std::setw(8) << std::hex << static_cast<std::uint32_t>(code);
    return hex.str();
}

Gdiplus_error_category_impl::~Gdiplus_error_category_impl() {}

const char* Gdiplus_error_category_impl::name() const noexcept { return "Gdiplus"; }

std::string Gdiplus_error_category_impl::message(int code) const
{
    std::ostringstream text;
    text << code;
    return text.str();
}

const std::error_category& hresult_category() { return g_hresult_category; }

const std::error_category& gdiplus_category() { return g_gdiplus_category; }

void throw_hresult(HRESULT hr) { throw std::system_error(std::error_code(hr, hresult_category())); }

void throw_hresult(HRESULT hr, const char* context)
{
    throw std::system_error(std::error_code(hr, hresult_category()), context);
}

void throw_gdiplus(Gdiplus::Status status)
{
    throw std::system_error(std::error_code(static_cast<int>(status), gdiplus_category()));
}

}  // namespace Halvorn::Win32
