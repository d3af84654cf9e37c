// The tablet collection: the class InkTablets.
#pragma once

#include <vector>

#include "tabletpc/linux/tablet_device.h"

namespace tabletpc {

// The platform's code for a collection without any tablet.
inline constexpr HRESULT TPC_E_NO_DEFAULT_TABLET = make_hresult(0x80040212u);

// A new collection of `devices`, in their order; one reference to `riid`
// in `*object`. CoCreateInstance makes it from the tablets discovered.
HRESULT create_ink_tablets(std::vector<tablet_device> devices, REFIID riid, void** object);

}  // namespace tabletpc
