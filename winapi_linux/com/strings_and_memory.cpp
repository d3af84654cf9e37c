// BSTRs, the task allocator and interlocked counters.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

#include "winapi_linux/com.h"

namespace {

// A BSTR is preceded by its length in bytes, as a 32-bit count, and
// followed by a terminating NUL that the length does not include.
constexpr std::size_t prefix_size = sizeof(std::uint32_t);

std::uint32_t* prefix_of(BSTR text) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - prefix_size); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    if (length > (std::numeric_limits<std::uint32_t>::max() - prefix_size) / sizeof(OLECHAR) - 1)
        return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(prefix_size + bytes + sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t byte_length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byte_length, prefix_size);
    BSTR result = reinterpret_cast<BSTR>(block + prefix_size);
    if (text != nullptr)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = L'\0';
    return result;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    const std::size_t length = std::wcslen(text);
    if (length > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text)
{
    if (text != nullptr)
        std::free(prefix_of(text));
}

UINT SysStringLen(BSTR text)
{
    if (text == nullptr)
        return 0;
    return *prefix_of(text) / sizeof(OLECHAR);
}

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(LPVOID block) { std::free(block); }

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
