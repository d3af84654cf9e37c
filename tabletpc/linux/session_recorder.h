// Records every event the stylus reads into evemu files, one per tablet:
// the device's description first, then its events with the kernel's
// times, so that scripts/replay plays the session back.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tabletpc/linux/evemu_format.h"
#include "tabletpc/linux/raw_event_observer.h"

namespace tabletpc {

// The device behind `evdev` and its present state, as a recording
// describes it.
evemu_device evemu_device_of(const libevdev* evdev);

// The file a tablet is recorded into: `path` itself for the one chosen
// tablet; with all tablets, the node's name put before the extension of
// the path's last part ("s.evemu" and /dev/input/event3 give
// "s-event3.evemu"), or after it when it has none.
std::string recording_path(const std::string& path, const std::string& devnode, bool all_tablets);

class session_recorder final : public raw_event_observer {
public:
    // An existing file is left alone unless `overwrite`. Problems get one
    // line each on `diagnostics`; the session goes on without recording
    // the tablet concerned.
    session_recorder(std::string path, bool overwrite, std::ostream& diagnostics);
    session_recorder(const session_recorder&) = delete;
    session_recorder& operator=(const session_recorder&) = delete;
    ~session_recorder();

    // Files are created when the stylus starts. Each frame reaches the file
    // when it ends (SYN_REPORT), so a run that is killed keeps every
    // complete frame. SYN_DROPPED is left out: the events libevdev hands
    // out after it, which bring the device's state up to date, are kept.
    void started(const std::vector<node>& nodes, bool all_tablets) override;
    void event(std::size_t index, const input_event& event) override;
    void stopped() override;

private:
    struct file {
        std::string path;
        int fd = -1;
        bool timed = false;  // the first event's time is known
        std::int64_t first_us = 0, last_us = 0;
        std::string frame;   // the current frame's lines, not yet written
        off_t committed = 0; // bytes of complete frames in the file
    };
    bool open(file& f);
    bool write_out(file& f, const std::string& text);
    void close(file& f);

    const std::string m_path;
    const bool m_overwrite;
    std::ostream& m_diagnostics;
    std::vector<file> m_files;  // one per node, in the stylus' order; fd -1 when not recording
};

}  // namespace tabletpc
