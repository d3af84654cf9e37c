/*
 * On Windows, maps two HRESULT codes carried by a std::system_error to advice; other failures, and
 * builds for other platforms, give an empty string.
 */
#include "app/failure_advice.h"

#include <system_error>

#include "win32/error.h"
#include "win32/system.h"

std::string FailureAdvice([[maybe_unused]] const std::exception& failure)
{
#ifdef _WIN32
    const auto* system = dynamic_cast<const std::system_error*>(&failure);
    // The code is read only in this category, since the same number can mean something else in
    // another.
    if (system == nullptr || system->code().category() != Halvorn::Win32::hresult_category())
        return {};
    // Failure HRESULTs are negative as int; the cast restores the unsigned form of the labels.
    switch (static_cast<unsigned long>(system->code().value())) {
    case 0x80040154ul:  // REGDB_E_CLASSNOTREG
        return "inkprobe: Windows' pen and touch components (the Tablet PC classes) are missing: add them as an "
               "optional feature of Windows (on Windows Server, \"Ink and Handwriting Services\"), restart, and "
               "run inkprobe again";
    case 0x80040212ul:  // TPC_E_NO_DEFAULT_TABLET
        return "inkprobe: Windows knows no tablet: is the pen or touch screen connected, and its driver installed "
               "(Device Manager, \"Human Interface Devices\")?";
    default:
        return {};
    }
#else
    return {};
#endif
}
