// Records every event the stylus reads into evemu files, one per tablet:
// the device's description first, then its events with the kernel's
// times, so that tools/replay plays the session back. A path ending in
// .yml or .yaml gets one libinput-record file for every tablet instead.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "tabletpc/linux/evemu_format.h"
#include "tabletpc/linux/libinput_record_format.h"
#include "tabletpc/linux/raw_event_observer.h"
#include "tabletpc/linux/record_file.h"

namespace tabletpc {

// The device behind `evdev` and its present state, as a recording
// describes it.
evemu_device evemu_device_of(const libevdev* evdev);

// The file a tablet is recorded into: `path` itself for the one chosen
// tablet; with all tablets, the node's name put before the extension of
// the path's last part ("s.evemu" and /dev/input/event3 give
// "s-event3.evemu"), or after it when it has none.
std::string recording_path(const std::string& path, const std::string& devnode, bool all_tablets);

// A file made ready for a recording before the run: its path and what
// open_record_file gave.
struct prepared_recording {
    std::string path;
    record_file file;
};

// The udev properties a libinput-record file keeps of a node (ID_INPUT*
// and LIBINPUT_*), "NAME=VALUE" each, sorted; none when udev does not know
// the node.
std::vector<std::string> recorded_udev_properties(const std::string& devnode);

// Events of an unfinished frame held before they go into the file anyway.
inline constexpr std::size_t k_held_frame_events = 4096;

// Makes the file of a tablet plugged in during the session; its fd is -1,
// with `problem` said, when it cannot.
using recording_file_maker = std::function<prepared_recording(const std::string& devnode, std::string& problem)>;

class session_recorder final : public raw_event_observer {
public:
    // `files` by node, or under "" the one file of the chosen tablet; the
    // recorder owns them from here. Problems get one line each on
    // `diagnostics`; the session goes on without recording the tablet
    // concerned. A file of its own that nothing went into is removed.
    // With `make_file` (a file per node), a tablet plugged in during the
    // session gets a file of its own too.
    session_recorder(std::map<std::string, prepared_recording> files, std::ostream& diagnostics,
                     recording_file_maker make_file = nullptr);
    session_recorder(const session_recorder&) = delete;
    session_recorder& operator=(const session_recorder&) = delete;
    ~session_recorder();

    // Files get their description when the stylus starts. Each frame reaches the file
    // when it ends (SYN_REPORT), so a run that is killed keeps every
    // complete frame. SYN_DROPPED is left out: the events libevdev hands
    // out after it, which bring the device's state up to date, are kept.
    //
    // A libinput-record file (the one file under "", its path ending in
    // .yml or .yaml) holds every tablet, on one clock, and each tablet's
    // frames must follow its own entry: the first node's frames go
    // straight into the file, the others' into unnamed temporary files
    // beside it, which are appended, entry and frames, when the stylus
    // stops. Any failure to write ends the whole recording.
    void started(const std::vector<node>& nodes, bool all_tablets) override;
    // A tablet back again goes on in its file.
    void added(std::size_t index, const node& added) override;
    void event(std::size_t index, const input_event& event) override;
    void stopped() override;

    // A file stopped or could not be made since the stylus started: the
    // recording misses what it was to keep. Set on the stylus thread.
    bool lost() const { return m_lost.load(std::memory_order_acquire); }

private:
    struct file {
        std::string path;
        int fd = -1;
        bool made = false;
        bool timed = false;  // the first event's time is known
        std::int64_t first_us = 0, last_us = 0;
        std::string frame;   // the current frame's lines, not yet written
        std::size_t frame_events = 0;  // events of the current frame so far
        bool told_long_frame = false;
        off_t committed = 0; // bytes of complete frames in the file
        off_t written = 0;   // bytes in the file
    };
    // `completes`: the text ends a frame (or more), which a failure later
    // on leaves in the file.
    bool write_out(file& f, const std::string& text, bool completes = true);
    void close(file& f);
    void begin(file& f, const prepared_recording& prepared, const node& n);
    void start_libinput_record(const std::vector<node>& nodes);
    bool open_spill(file& f);
    void append_spills();

    std::map<std::string, prepared_recording> m_prepared;  // not yet started
    std::ostream& m_diagnostics;
    recording_file_maker m_make_file;
    bool m_yaml = false;
    std::vector<file> m_files;  // one per node, in the stylus' order; fd -1 when not recording
    std::atomic<bool> m_lost{false};
};

}  // namespace tabletpc
