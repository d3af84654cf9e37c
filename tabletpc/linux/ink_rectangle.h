// The rectangle object that tablets hand out.
#pragma once

#include "tabletpc/linux/contract.h"

namespace tabletpc {

// A new rectangle object holding `bounds`; one reference in `*rectangle`.
HRESULT create_ink_rectangle(const RECT& bounds, IInkRectangle** rectangle);

}  // namespace tabletpc
