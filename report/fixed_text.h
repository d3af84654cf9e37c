#pragma once

#include <cstdio>
#include <string>

namespace report {

// A figure with `decimals` places, as every report prints them.
inline std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace report
