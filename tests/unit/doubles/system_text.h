// Expectations that depend on the system the tests run on: the text of the
// result codes the tests meet. The Linux stand-in has Windows' texts, and
// one of its own for the Tablet PC code; Wine has texts for few COM codes,
// so the program shows the others in hexadecimal.
#pragma once

#include <cstdint>
#include <string>

#include "win32/system.h"

inline bool running_under_wine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

inline std::string system_text(HRESULT hr)
{
    static const struct {
        std::uint32_t code;
        const char* linux_text;
        const char* windows_text;
        const char* wine_text;
    } k_texts[] = {
        {0x80004002u, "No such interface supported", "No such interface supported", "0x80004002"},
        {0x80004003u, "Invalid pointer", "Invalid pointer", "0x80004003"},
        {0x80070057u, "The parameter is incorrect.", "The parameter is incorrect.", "Invalid parameter."},
        {0x80070005u, "Access is denied.", "Access is denied.", "Access denied."},
        {0x80040154u, "Class not registered", "Class not registered", "0x80040154"},
        {0x80010106u, "Cannot change thread mode after it is set.", "Cannot change thread mode after it is set.",
         "0x80010106"},
        // The Tablet PC's own code has a text in the stand-in only.
        {0x80040212u, "There is no default tablet.", "0x80040212", "0x80040212"},
    };
    for (const auto& t : k_texts) {
        if (t.code == static_cast<std::uint32_t>(hr)) {
#ifdef _WIN32
            return running_under_wine() ? t.wine_text : t.windows_text;
#else
            return t.linux_text;
#endif
        }
    }
    return "(no expectation for this code)";
}
