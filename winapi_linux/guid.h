// GUIDs and how an interface type names its identifier.
#pragma once

#include <cstring>

#include "winapi_linux/win_types.h"

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// GUIDs are equal when all 16 bytes are.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Each interface declares its identifier by specialising this template;
// `interface_id<I>()` stands where Windows code writes `__uuidof(I)`.
template <class Interface>
struct interface_identity;

template <class Interface>
constexpr const IID& interface_id()
{
    return interface_identity<Interface>::value;
}

#define PLATFORM_DECLARE_INTERFACE_ID(Interface, guid_value)        \
    template <>                                                      \
    struct interface_identity<Interface> {                           \
        static constexpr IID value = guid_value;                     \
    }
