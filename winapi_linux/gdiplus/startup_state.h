#pragma once

namespace winapi_linux::gdiplus {

// True while at least one GdiplusStartup has not been shut down.
bool started();

}  // namespace winapi_linux::gdiplus
