// The tablet object: one tablet's answers, from its description.
#pragma once

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// Private to this binding: how device_of() finds the description behind
// a tablet object.
inline constexpr IID IID_tablet_device_source = {
    0x94690D55, 0xD181, 0x4D3B, {0xAC, 0x29, 0x95, 0x55, 0x06, 0x59, 0x9D, 0x51}};

struct tablet_device_source : IUnknown {
    virtual const tablet_device& device() const = 0;

protected:
    ~tablet_device_source() = default;
};

}  // namespace tabletpc

PLATFORM_DECLARE_INTERFACE_ID(tabletpc::tablet_device_source, tabletpc::IID_tablet_device_source);

namespace tabletpc {

// A new tablet object for `device`; one reference in `*tablet`.
HRESULT create_ink_tablet(tablet_device device, IInkTablet** tablet);

}  // namespace tabletpc
