// inkprobe: lists the tablets the system knows, chooses one, and traces
// and draws what its stylus delivers until a quit key.
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>

#include "app/command_line.h"
#include "app/device_choice.h"
#include "app/optional_reports.h"
#include "app/options.h"
#include "app/output_check.h"
#include "app/wide_output.h"
#include "inventory/enumerate_tablets.h"
#include "stylus/stylus_session.h"
#include "tabletpc/input_recording.h"
#include "win32/holders.h"

using namespace Halvorn::Win32;

namespace {

// The tablets, for --device and --list, read before the inventory. Its
// lines on standard error (nodes that cannot be opened) are held: the
// inventory says them again, unless the run ends here.
std::vector<report::inventory_tablet> ListTabletsAhead(std::string& said)
{
    std::ostringstream held;
    std::streambuf* const error = std::cerr.rdbuf(held.rdbuf());
    try {
        std::vector<report::inventory_tablet> tablets = report::ListTablets();
        std::cerr.rdbuf(error);
        said = held.str();
        return tablets;
    } catch (...) {
        std::cerr.rdbuf(error);
        std::cerr << held.str();
        throw;
    }
}

// The run itself; what it writes is flushed by the time it returns. Its
// exit status: 0; 2 for a --device that names no one tablet, or a picture
// that could not go where it is to; 1 when a picture could not be written.
int Run(RunOptions& options)
{
    OptionalReports reports(options);

    try {
        com_apartment apartment(nullptr, COINIT_MULTITHREADED);
        LONG index = ParseTabletIndex(options.argc(), options.argv());
        if (options.list || !options.device.empty()) {
            std::string said;
            std::vector<report::inventory_tablet> tablets = ListTabletsAhead(said);
            if (!options.device.empty()) {
                std::string problem;
                const std::optional<LONG> chosen = ChooseDevice(options.device, tablets, problem);
                if (!chosen) {
                    std::cerr << said << problem << std::flush;
                    return 2;
                }
                index = *chosen;
                if (options.list)
                    tablets.erase(std::remove_if(tablets.begin(), tablets.end(),
                                                 [&](const report::inventory_tablet& t) { return t.index != index; }),
                                  tablets.end());
            }
            if (options.list) {
                std::cerr << said << std::flush;
                reports.ListTablets(tablets);
                return 0;
            }
        }

        gdiplus_token token;
        Gdiplus::GdiplusStartupInput startup_input;
        startup_input.GdiplusVersion = 1;
        startup_input.DebugEventCallback = nullptr;
        startup_input.SuppressBackgroundThread = FALSE;
        startup_input.SuppressExternalCodecs = FALSE;
        check_gdiplus(Gdiplus::GdiplusStartup(out_param(token), &startup_input, nullptr));

        com_ptr<IInkTablet> tablet = EnumerateTablets(index);
        if (!reports.SessionStarting(!tablet))
            return 2;
        // Kept until the session has released its stylus.
        std::unique_ptr<tabletpc::input_recording> recording;
        if constexpr (tabletpc::k_can_record_input) {
            if (!options.record.empty())
                recording = tabletpc::RecordTabletInput(options.record, options.force);
        }
        RunStylusSession(tablet, reports.Plugins());
        if (!reports.SessionEnded())
            return 1;
    } catch (const std::exception& failure) {
        if (!reports.Failed(failure.what()))
            std::cout << failure.what() << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    RouteWideOutput();
    WatchStandardOutput();
    // Options ("--" arguments) are taken out first; the rest is the
    // specified command line. Without options the run below is the
    // specified one, and the reports do nothing.
    RunOptions options;
    const int answered = AnswerOptions(argc, argv, options);
    return FinishStandardOutput(answered >= 0 ? answered : Run(options));
}
