#pragma once

namespace platform::gdiplus {

// True while at least one GdiplusStartup has not been shut down.
bool started();

}  // namespace platform::gdiplus
