// inkprobe: lists the tablets the system knows, chooses one, and traces
// and draws what its stylus delivers until a quit key.
#include <exception>
#include <iostream>

#include "app/command_line.h"
#include "inventory/enumerate_tablets.h"
#include "stylus/stylus_session.h"
#include "win32/holders.h"

using namespace Halvorn::Win32;

int main(int argc, char** argv)
{
    try {
        com_apartment apartment(nullptr, COINIT_MULTITHREADED);
        gdiplus_token token;
        Gdiplus::GdiplusStartupInput startup_input;
        startup_input.GdiplusVersion = 1;
        startup_input.DebugEventCallback = nullptr;
        startup_input.SuppressBackgroundThread = FALSE;
        startup_input.SuppressExternalCodecs = FALSE;
        check_gdiplus(Gdiplus::GdiplusStartup(out_param(token), &startup_input, nullptr));

        const LONG index = ParseTabletIndex(argc, argv);
        com_ptr<IInkTablet> tablet = EnumerateTablets(index);
        RunStylusSession(tablet);
    } catch (const std::exception& failure) {
        std::cout << failure.what() << std::endl;
    }
    return 0;
}
