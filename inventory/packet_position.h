// A packet's position in centimetres, as every trace shows it.
#pragma once

#include "win32/system.h"

// `scale` is the stylus' ink-to-device scale of the axis and `resolution`
// its property's resolution (device units per centimetre). Worked in float,
// as the platform gives both, so that every report shows one figure.
inline float PacketCentimetres(LONG value, float scale, float resolution)
{
    return static_cast<float>(value) * scale / resolution;
}
