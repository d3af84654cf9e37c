// GDI+ start-up and shutdown. cairo needs no global set-up; the tokens
// record which start-ups are live, and drawing is refused without one.
#include <algorithm>
#include <mutex>
#include <vector>

#include "winapi_linux/gdiplus/gdiplus.h"
#include "winapi_linux/gdiplus/startup_state.h"

namespace {

struct startups {
    std::mutex mutex;
    ULONG_PTR next_token = 1;
    std::vector<ULONG_PTR> live;
};

startups& the_startups()
{
    static startups instance;
    return instance;
}

}  // namespace

namespace winapi_linux::gdiplus {

bool started()
{
    startups& s = the_startups();
    std::lock_guard<std::mutex> lock(s.mutex);
    return !s.live.empty();
}

}  // namespace winapi_linux::gdiplus

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr)
        return InvalidParameter;
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3)
        return UnsupportedGdiplusVersion;
    // Without a background thread the caller must take the notification hooks.
    if (input->SuppressBackgroundThread && output == nullptr)
        return InvalidParameter;
    if (output != nullptr) {
        output->NotificationHook = nullptr;
        output->NotificationUnhook = nullptr;
    }
    startups& s = the_startups();
    std::lock_guard<std::mutex> lock(s.mutex);
    *token = s.next_token++;
    s.live.push_back(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    startups& s = the_startups();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.live.erase(std::remove(s.live.begin(), s.live.end(), token), s.live.end());
}

}  // namespace Gdiplus
