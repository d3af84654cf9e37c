// One failure convention for the whole program: a failed platform result
// becomes a std::system_error in the HRESULT or the Gdiplus category.
#pragma once

#include <string>
#include <system_error>

#include "win32/system.h"

namespace Halvorn::Win32 {

class HRESULT_error_category_impl : public std::error_category {
public:
    ~HRESULT_error_category_impl() override;
    const char* name() const noexcept override;
    std::string message(int code) const override;
};

class Gdiplus_error_category_impl : public std::error_category {
public:
    ~Gdiplus_error_category_impl() override;
    const char* name() const noexcept override;
    std::string message(int code) const override;
};

const std::error_category& hresult_category();
const std::error_category& gdiplus_category();

[[noreturn]] void throw_hresult(HRESULT hr);
[[noreturn]] void throw_hresult(HRESULT hr, const char* context);
[[noreturn]] void throw_gdiplus(Gdiplus::Status status);

inline void check_hresult(HRESULT hr)
{
    if (hr < 0)
        throw_hresult(hr);
}

inline void check_hresult(HRESULT hr, const char* context)
{
    if (hr < 0)
        throw_hresult(hr, context);
}

inline void check_gdiplus(Gdiplus::Status status)
{
    if (status != Gdiplus::Ok)
        throw_gdiplus(status);
}

}  // namespace Halvorn::Win32
