// The platform's message table: texts for the result codes that inkprobe
// can meet. A code without an entry has no text, and FormatMessageW
// answers 0 for it. The texts are ASCII.
#include <cstdlib>
#include <cstring>

#include "winapi_linux/messages.h"

namespace {

struct message {
    DWORD code;
    const char* text;
};

constexpr message k_messages[] = {
    {0x00000000u, "The operation completed successfully."},
    {0x80004001u, "Not implemented"},
    {0x80004002u, "No such interface supported"},
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80004005u, "Unspecified error"},
    {0x8000FFFFu, "Catastrophic failure"},
    {0x80010106u, "Cannot change thread mode after it is set."},
    {0x80040110u, "Class does not support aggregation (or class object is remote)"},
    {0x80040154u, "Class not registered"},
    {0x800401F0u, "CoInitialize has not been called."},
    {0x80040212u, "There is no default tablet."},
    {0x80070002u, "The system cannot find the file specified."},
    {0x80070005u, "Access is denied."},
    {0x80070006u, "The handle is invalid."},
    {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
    {0x8007001Fu, "A device attached to the system is not functioning."},
    {0x80070057u, "The parameter is incorrect."},
    {0x8007048Fu, "The device is not connected."},
};

const char* lookup(DWORD code)
{
    for (const message& m : k_messages) {
        if (m.code == code)
            return m.text;
    }
    return nullptr;
}

}  // namespace

HLOCAL LocalAlloc(UINT, SIZE_T bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr)
        return 0;
    const char* text = lookup(message_id);
    if (text == nullptr)
        return 0;
    const std::size_t length = std::strlen(text);
    WCHAR* out = buffer;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        out = static_cast<WCHAR*>(LocalAlloc(0, (length + 1) * sizeof(WCHAR)));
        if (out == nullptr)
            return 0;
        *reinterpret_cast<LPWSTR*>(buffer) = out;
    } else if (size <= length) {
        return 0;
    }
    for (std::size_t i = 0; i <= length; ++i)
        out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    return static_cast<DWORD>(length);
}
