// Lists every tablet and the default tablet, and chooses the tablet for
// the stylus session.
#pragma once

#include "tabletpc/tabletpc.h"
#include "win32/holders.h"

// `index` -1 chooses the last pen; 0 to count-1 that tablet whatever its
// kind; at or above the count it is reported and treated as -1; any other
// negative value chooses none. The result is empty when none was chosen.
Halvorn::Win32::com_ptr<IInkTablet> EnumerateTablets(LONG index);
