// inkprobe: lists the tablets the system knows, chooses one, and traces
// and draws what its stylus delivers until a quit key.
#include <exception>
#include <iostream>

#include "app/command_line.h"
#include "app/console_control.h"
#include "app/optional_reports.h"
#include "app/options.h"
#include "app/standard_output.h"
#include "inventory/enumerate_tablets.h"
#include "stylus/stylus_session.h"
#include "tabletpc/input_recording.h"
#include "win32/holders.h"

using namespace Halvorn::Win32;

int main(int argc, char** argv)
{
    RouteStandardOutput();
    QuitOnConsoleControl();
    // Options ("--" arguments) are taken out first; the rest is the
    // specified command line. Without options the run below is the
    // specified one, and the reports do nothing.
    RunOptions options;
    const int answered = AnswerOptions(argc, argv, options);
    if (answered >= 0)
        return answered;
    OptionalReports reports(options);

    try {
        com_apartment apartment(nullptr, COINIT_MULTITHREADED);
        gdiplus_token token;
        Gdiplus::GdiplusStartupInput startup_input;
        startup_input.GdiplusVersion = 1;
        startup_input.DebugEventCallback = nullptr;
        startup_input.SuppressBackgroundThread = FALSE;
        startup_input.SuppressExternalCodecs = FALSE;
        check_gdiplus(Gdiplus::GdiplusStartup(out_param(token), &startup_input, nullptr));

        const LONG index = ParseTabletIndex(options.argc(), options.argv());
        com_ptr<IInkTablet> tablet = EnumerateTablets(index);
        reports.SessionStarting();
        // Kept until the session has released its stylus.
        std::unique_ptr<tabletpc::input_recording> recording;
        if constexpr (tabletpc::k_can_record_input) {
            if (!options.record.empty())
                recording = tabletpc::RecordTabletInput(options.record, options.force);
        }
        RunStylusSession(tablet, reports.Plugins());
        reports.SessionEnded();
    } catch (const std::exception& failure) {
        if (!reports.Failed(failure.what()))
            std::cout << failure.what() << std::endl;
    }
    return 0;
}
