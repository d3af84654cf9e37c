// The project's own interface on a tablet object, for what IInkTablet does
// not tell: the device's name as the device gave it, before any escaping
// for a terminal. A tablet that does not answer it (the Windows ones)
// leaves reports to get_Name.
#pragma once

#include "tabletpc/tabletpc.h"

inline constexpr IID IID_ITabletIdentity = {0x2F8B5A31, 0x6D0C, 0x4E7B, {0xA4, 0x19, 0x5C, 0x3E, 0x81, 0x0D, 0x72, 0xB6}};

struct ITabletIdentity : IUnknown {
    // Its bytes, meant as UTF-8 but not checked; they live as long as the
    // tablet object.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceName(const char** name) = 0;

protected:
    ~ITabletIdentity() = default;
};

#ifndef _WIN32
PLATFORM_DECLARE_INTERFACE_ID(ITabletIdentity, IID_ITabletIdentity);
#endif
