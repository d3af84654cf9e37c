// The Linux side of recording: a session recorder watching the stylus
// thread's events.
#include "tabletpc/input_recording.h"

#include <unistd.h>

#include <iostream>

#include "tabletpc/linux/session_recorder.h"

namespace tabletpc {

namespace {

class installed_recorder final : public input_recording {
public:
    explicit installed_recorder(std::map<std::string, prepared_recording> files)
        : m_recorder(std::move(files), std::cerr)
    {
        set_raw_event_observer(&m_recorder);
    }
    ~installed_recorder() override { set_raw_event_observer(nullptr); }
    bool lost() const override { return m_recorder.lost(); }

private:
    session_recorder m_recorder;
};

}  // namespace

std::unique_ptr<input_recording> RecordTabletInput(const std::string& path, bool overwrite,
                                                   const std::vector<std::string>* all_tablets,
                                                   std::string& problem)
{
    std::map<std::string, prepared_recording> files;
    const std::vector<std::string> one_tablet{std::string()};
    // A libinput-record file holds every tablet.
    const bool one_file = all_tablets == nullptr || is_libinput_record_path(path);
    for (const std::string& node : one_file ? one_tablet : *all_tablets) {
        prepared_recording prepared{recording_path(path, node, !one_file), {}};
        prepared.file = open_record_file(prepared.path, overwrite, problem);
        if (prepared.file.fd < 0) {
            // All or nothing: the files made so far go again.
            for (auto& made : files) {
                ::close(made.second.file.fd);
                if (made.second.file.made)
                    ::unlink(made.second.path.c_str());
            }
            return nullptr;
        }
        files[node] = std::move(prepared);
    }
    return std::make_unique<installed_recorder>(std::move(files));
}

}  // namespace tabletpc
