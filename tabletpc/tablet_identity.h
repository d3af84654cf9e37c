// The project's own interface on a tablet object, for what IInkTablet does
// not tell: who the device is, as the system knows it. A tablet that does
// not answer it (the Windows ones) leaves reports to get_Name, and the
// rest unknown.
#pragma once

#include <cstdint>

#include "tabletpc/tabletpc.h"

inline constexpr IID IID_ITabletIdentity = {0x2F8B5A31, 0x6D0C, 0x4E7B, {0xA4, 0x19, 0x5C, 0x3E, 0x81, 0x0D, 0x72, 0xB6}};

// Texts are the system's bytes (meant as UTF-8, not checked), null where
// unknown; they live as long as the tablet object.
struct TABLET_IDENTITY {
    const char* name;          // the device's name, before any escaping for a terminal
    const char* node;          // the device node it is read from
    std::uint16_t bus;         // the ids of the kernel's modalias
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint16_t version;
    const char* phys;          // the physical path and unique id the kernel gives
    const char* uniq;
    const char* driver;        // the kernel driver
    // The input properties udev set (ID_INPUT_TABLET, ...): names and
    // values in turn, null-terminated.
    const char* const* udevProperties;
};

struct ITabletIdentity : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetIdentity(TABLET_IDENTITY* identity) = 0;

protected:
    ~ITabletIdentity() = default;
};

#ifndef _WIN32
PLATFORM_DECLARE_INTERFACE_ID(ITabletIdentity, IID_ITabletIdentity);
#endif
