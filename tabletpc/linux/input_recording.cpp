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
    installed_recorder(std::map<std::string, prepared_recording> files, recording_file_maker make_file)
        : m_recorder(std::move(files), std::cerr, std::move(make_file))
    {
        set_raw_event_observer(&m_recorder);
    }
    ~installed_recorder() override { set_raw_event_observer(nullptr); }
    bool lost() const override { return m_recorder.lost(); }

private:
    session_recorder m_recorder;
};

}  // namespace

namespace {

// A libinput-record file holds every tablet.
bool one_file_for_all(const std::string& path, const std::vector<std::string>* all_tablets)
{
    return all_tablets == nullptr || is_libinput_record_path(path);
}

// The nodes that get a file each: "" alone for the one file.
std::vector<std::string> nodes_with_files(const std::string& path, const std::vector<std::string>* all_tablets)
{
    return one_file_for_all(path, all_tablets) ? std::vector<std::string>{std::string()} : *all_tablets;
}

}  // namespace

std::vector<std::string> RecordingFiles(const std::string& path, const std::vector<std::string>* all_tablets)
{
    std::vector<std::string> paths;
    for (const std::string& node : nodes_with_files(path, all_tablets))
        paths.push_back(recording_path(path, node, !one_file_for_all(path, all_tablets)));
    return paths;
}

std::unique_ptr<input_recording> RecordTabletInput(const std::string& path, bool overwrite,
                                                   const std::vector<std::string>* all_tablets,
                                                   std::string& problem)
{
    std::map<std::string, prepared_recording> files;
    const bool one_file = one_file_for_all(path, all_tablets);
    for (const std::string& node : nodes_with_files(path, all_tablets)) {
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
    recording_file_maker make_file;
    if (!one_file) {
        make_file = [path, overwrite](const std::string& devnode, std::string& problem) {
            prepared_recording prepared{recording_path(path, devnode, true), {}};
            prepared.file = open_record_file(prepared.path, overwrite, problem);
            return prepared;
        };
    }
    return std::make_unique<installed_recorder>(std::move(files), std::move(make_file));
}

}  // namespace tabletpc
