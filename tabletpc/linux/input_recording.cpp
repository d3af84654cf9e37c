// The Linux side of recording: a session recorder watching the stylus
// thread's events.
#include "tabletpc/input_recording.h"

#include <iostream>

#include "tabletpc/linux/session_recorder.h"

namespace tabletpc {

namespace {

class installed_recorder final : public input_recording {
public:
    installed_recorder(const std::string& path, bool overwrite) : m_recorder(path, overwrite, std::cerr)
    {
        set_raw_event_observer(&m_recorder);
    }
    ~installed_recorder() override { set_raw_event_observer(nullptr); }

private:
    session_recorder m_recorder;
};

}  // namespace

std::unique_ptr<input_recording> RecordTabletInput(const std::string& path, bool overwrite)
{
    return std::make_unique<installed_recorder>(path, overwrite);
}

}  // namespace tabletpc
