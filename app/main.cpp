// inkprobe: lists the tablets the system knows, chooses one, and traces
// and draws what its stylus delivers until a quit key.
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/console_control.h"
#include "app/device_choice.h"
#include "app/failure_advice.h"
#include "app/optional_reports.h"
#include "app/options.h"
#include "app/out_of_memory.h"
#include "app/output_streams.h"
#include "app/run_tablets.h"
#include "app/session_input.h"
#include "inventory/enumerate_tablets.h"
#include "picture/session_pictures.h"
#include "stylus/stylus_session.h"
#include "tabletpc/input_recording.h"
#include "win32/holders.h"

using namespace Halvorn::Win32;

namespace {

// Whether the session will read every tablet: when the index chooses
// none, as EnumerateTablets and the session take it (an index past the
// end is -1, and -1 finds no pen among tablets without one).
bool ReadsAllTablets(LONG index, const std::vector<report::inventory_tablet>& tablets)
{
    if (index >= static_cast<LONG>(tablets.size()))
        index = -1;
    if (index != -1)
        return index < 0;
    return std::none_of(tablets.begin(), tablets.end(),
                        [](const report::inventory_tablet& t) { return t.kind == TDK_Pen; });
}

// What the options do before the inventory, from the run's tablets:
// --device chooses `index`, --list writes the list, --picture checks where
// its files go (and that none is a file of --record's), --record makes its
// files. An exit status when the run ends
// here.
std::optional<int> BeforeTheInventory(RunOptions& options, OptionalReports& reports, RunTablets& run_tablets,
                                      LONG& index, std::unique_ptr<tabletpc::input_recording>& recording)
{
    if (!options.list && options.device.empty() && options.record.empty() && options.picture.empty())
        return std::nullopt;
    const std::vector<report::inventory_tablet>& tablets = run_tablets.List();
    const std::string& said = run_tablets.Said();
    if (!options.device.empty()) {
        std::string problem;
        const std::optional<LONG> chosen = ChooseDevice(options.device, tablets, problem);
        if (!chosen) {
            std::cerr << said << problem << std::flush;
            return 2;
        }
        index = *chosen;
    }
    if (options.list) {
        std::cerr << said << std::flush;
        if (options.device.empty()) {
            reports.ListTablets(tablets);
        } else {
            std::vector<report::inventory_tablet> chosen = CopyTablets(tablets);
            chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                        [&](const report::inventory_tablet& t) { return t.index != index; }),
                         chosen.end());
            reports.ListTablets(chosen);
        }
        return 0;
    }
    const bool all_tablets = ReadsAllTablets(index, tablets);
    std::vector<std::string> nodes;
    for (const report::inventory_tablet& t : tablets)
        nodes.push_back(t.identity ? t.identity->node : std::string());
    if constexpr (picture::k_can_draw_pictures && tabletpc::k_can_record_input) {
        // The picture would take the recording's place at the end.
        std::string problem;
        if (!options.picture.empty() && !options.record.empty() &&
            !picture::CheckPicturesApartFromRecordings(
                picture::PictureFiles(options.picture, all_tablets, tablets),
                tabletpc::RecordingFiles(options.record, all_tablets ? &nodes : nullptr), problem)) {
            std::cerr << said << problem << std::endl;
            return 2;
        }
    }
    if constexpr (picture::k_can_draw_pictures) {
        std::string problem;
        if (!options.picture.empty() &&
            (!picture::CheckPictureFolder(options.picture, problem) ||
             !picture::CheckPictureFiles(options.picture, options.force, all_tablets, tablets, problem))) {
            std::cerr << said << problem << std::endl;
            return 2;
        }
    }
    if constexpr (tabletpc::k_can_record_input) {
        if (!options.record.empty()) {
            // The files are made before the inventory: a recording
            // that cannot be made ends the run before it starts.
            std::string problem;
            recording =
                tabletpc::RecordTabletInput(options.record, options.force, all_tablets ? &nodes : nullptr, problem);
            if (!recording) {
                std::cerr << said << problem << std::endl;
                return 2;
            }
        }
    }
    return std::nullopt;
}

// The run itself; what it writes is flushed by the time it returns. Its
// exit status: 0; 2 for a --device that names no one tablet, a --record
// whose file cannot be made or a --picture that cannot go where it is to;
// 1 when a platform call failed (the failure line), a picture could not be
// written or the recording lost input.
int Run(RunOptions& options, OutputStreams& streams)
{
    OptionalReports reports(options, streams);
    if (!reports.StartFailure().empty()) {
        std::cerr << "inkprobe: " << reports.StartFailure() << std::endl;
        return 1;
    }

    try {
        com_apartment apartment(nullptr, COINIT_MULTITHREADED);
        LONG index = ParseTabletIndex(options.argc(), options.argv());
        // Kept until the session has released its stylus.
        std::unique_ptr<tabletpc::input_recording> recording;
        RunTablets run_tablets(streams);
        if (const std::optional<int> ended = BeforeTheInventory(options, reports, run_tablets, index, recording))
            return *ended;

        gdiplus_token token;
        Gdiplus::GdiplusStartupInput startup_input;
        startup_input.GdiplusVersion = 1;
        startup_input.DebugEventCallback = nullptr;
        startup_input.SuppressBackgroundThread = FALSE;
        startup_input.SuppressExternalCodecs = FALSE;
        check_gdiplus(Gdiplus::GdiplusStartup(out_param(token), &startup_input, nullptr));

        com_ptr<IInkTablet> tablet = EnumerateTablets(index);
        reports.SessionStarting(!tablet, run_tablets);
        PrepareSessionInput(options);
        RunStylusSession(tablet, reports.Plugins(), options.multi_touch);
        SaySessionInputEnded(options);
        const bool pictures_written = reports.SessionEnded();
        if (!pictures_written || (recording && recording->lost()))
            return 1;
    } catch (const std::exception& failure) {
        if (!reports.Failed(failure.what()))
            std::cout << failure.what() << std::endl;
        const std::string advice = FailureAdvice(failure);
        if (!advice.empty())
            std::cerr << advice << std::endl;
        // The failure line stays as it was; the status tells scripts.
        return 1;
    }
    return 0;
}

int Main(int argc, char** argv)
{
    EndRunWhenMemoryRunsOut();
    OutputStreams streams;
    QuitOnConsoleControl();
    // Options ("--" arguments) are taken out first; the rest is the
    // specified command line. Without options the run below is the
    // specified one, and the reports do nothing.
    RunOptions options;
    const int answered = AnswerOptions(argc, argv, options);
    const int status = streams.Finish(answered >= 0 ? answered : Run(options, streams));
    HoldOwnConsole();
    return status;
}

}  // namespace

#ifdef _WIN32
// The arguments as typed, in UTF-16, made UTF-8 once: the narrow ones came
// in the ANSI code page, where a name in any other script is lost ("???").
int wmain(int argc, wchar_t** wide_argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(Utf8FromWide(wide_argv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
