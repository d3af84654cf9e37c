// Recording what the tablets send while the real-time stylus runs, for a
// bug report: the project's own addition beside the Tablet PC contract,
// where the platform lets the program see the devices' events (Linux).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tabletpc {

class input_recording {
public:
    virtual ~input_recording() = default;
    // Whether something that was to be recorded was lost: a file stopped
    // (a full disk, a pipe whose reader went away) or could not be made
    // during the session. Asked once the stylus has stopped.
    virtual bool lost() const = 0;
};

#ifdef _WIN32
inline constexpr bool k_can_record_input = false;
#else
inline constexpr bool k_can_record_input = true;
#endif

// Every event the real-time stylus reads from its next enabling on goes
// into `path` in evemu's format, until the stylus stops; with all tablets
// (`all_tablets`: the nodes the stylus will read), one file per tablet
// with its node in the name. A path ending in .yml or .yaml is one
// libinput-record file for all tablets. The files are made now, before anything
// runs: an existing file is kept unless `overwrite`, a pipe is written as
// it is. When one cannot be made, none is kept, the result is null and
// `problem` says why in one line. Later problems (a full disk) are told
// on standard error, the session goes on, and lost() says so at its end. Recording ends when the
// result goes, which must be after the stylus has been disabled or
// released.
std::unique_ptr<input_recording> RecordTabletInput(const std::string& path, bool overwrite,
                                                   const std::vector<std::string>* all_tablets,
                                                   std::string& problem);

// The files RecordTabletInput(path, ..., all_tablets, ...) makes, in the
// order of the nodes.
std::vector<std::string> RecordingFiles(const std::string& path, const std::vector<std::string>* all_tablets);

}  // namespace tabletpc
