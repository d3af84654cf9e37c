/*
 * Reads the bare argument with strtol and clamps the result into LONG.
 */
#include "app/command_line.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

LONG ParseTabletIndex(int argc, char** argv)
{
    LONG index = -1;
    if (argc == 2) {
        char* end = nullptr;
        const long value = std::strtol(argv[1], &end, 0);
        if (end == argv[1]) {
            index = -1;
        } else if (value > std::numeric_limits<LONG>::max()) {
            // Where long has 64 bits, a plain cast would turn 4294967296 into 0; clamped, it
            // becomes 2147483647.
            index = std::numeric_limits<LONG>::max();
        } else if (value < std::numeric_limits<LONG>::min()) {
            index = std::numeric_limits<LONG>::min();
        } else {
            index = static_cast<LONG>(value);
        }
    }
    return index;
}
