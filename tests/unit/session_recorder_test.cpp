#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <fstream>
#include <sstream>
#include <string>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/session_recorder.h"

using namespace tablet_test;
using namespace tabletpc;

namespace {

class temporary_folder {
public:
    temporary_folder()
    {
        char pattern[] = "/tmp/inkprobe-recorder-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~temporary_folder()
    {
        const std::string command = "rm -rf '" + m_path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

input_event at(long seconds, long microseconds, unsigned int type, unsigned int code, int value)
{
    input_event event{};
    event.input_event_sec = seconds;
    event.input_event_usec = microseconds;
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return event;
}

// The event lines of a recording.
std::string events_of(const std::string& text)
{
    std::istringstream in(text);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.rfind("E: ", 0) == 0)
            kept += line + "\n";
    }
    return kept;
}

// The files a run makes ready, as RecordTabletInput does: `path` for the
// chosen tablet, or with all tablets one per node.
std::map<std::string, prepared_recording> prepared(const std::string& path, bool overwrite,
                                                   const std::vector<std::string>& nodes = {""})
{
    std::map<std::string, prepared_recording> files;
    for (const std::string& node : nodes) {
        std::string problem;
        prepared_recording file{recording_path(path, node, !node.empty()), {}};
        file.file = open_record_file(file.path, overwrite, problem);
        EXPECT_GE(file.file.fd, 0) << problem;
        files[node] = file;
    }
    return files;
}

struct pen_node {
    evdev_ptr evdev = build_evdev(with_xy().key(BTN_TOOL_PEN).key(BTN_TOUCH));
    std::vector<raw_event_observer::node> nodes() const { return {{4, "/dev/input/event3", evdev.get()}}; }
};

}  // namespace

TEST(SessionRecorder, PathPerTablet)
{
    struct row {
        const char* path;
        bool all_tablets;
        const char* expected;
    };
    const row rows[] = {
        {"s.evemu", false, "s.evemu"},
        {"s.evemu", true, "s-event3.evemu"},
        {"dir.d/s.v2.evemu", true, "dir.d/s.v2-event3.evemu"},
        {"dir.d/session", true, "dir.d/session-event3"},
        {"/tmp/.evemu", true, "/tmp/.evemu-event3"},
        {"session", true, "session-event3"},
    };
    for (const row& r : rows)
        EXPECT_EQ(recording_path(r.path, "/dev/input/event3", r.all_tablets), r.expected) << r.path;
}

TEST(SessionRecorder, EachFrameReachesTheFileWhenItEnds)
{
    temporary_folder folder;
    const std::string path = folder.file("pen.evemu");
    pen_node pen;
    std::ostringstream diagnostics;
    session_recorder recorder(prepared(path, false), diagnostics);
    recorder.started(pen.nodes(), false);
    EXPECT_EQ(diagnostics.str(), "inkprobe: recording /dev/input/event3 into " + path + "\n");
    const std::string description = contents(path);
    EXPECT_EQ(description.rfind("# EVEMU 1.3\n", 0), 0u);
    EXPECT_NE(description.find("\nN: test device\n"), std::string::npos);
    EXPECT_EQ(events_of(description), "") << "an idle device needs no start frame";

    recorder.event(0, at(100, 500000, EV_KEY, BTN_TOOL_PEN, 1));
    recorder.event(0, at(100, 500000, EV_ABS, ABS_X, 20));
    EXPECT_EQ(contents(path), description) << "half a frame is not written";
    recorder.event(0, at(100, 500000, EV_SYN, SYN_REPORT, 0));
    const std::string first_frame = "E: 0.000000 0001 0140 1\nE: 0.000000 0003 0000 20\nE: 0.000000 0000 0000 0\n";
    EXPECT_EQ(contents(path), description + first_frame);

    // A drop is left out, what libevdev hands after it stays; a clock set
    // back does not take the times back.
    recorder.event(0, at(100, 508000, EV_SYN, SYN_DROPPED, 0));
    recorder.event(0, at(100, 508000, EV_ABS, ABS_X, 30));
    recorder.event(0, at(100, 508000, EV_SYN, SYN_REPORT, 0));
    recorder.event(0, at(99, 0, EV_ABS, ABS_X, 40));
    recorder.event(0, at(99, 0, EV_SYN, SYN_REPORT, 0));
    recorder.event(0, at(102, 0, EV_KEY, BTN_TOOL_PEN, 0));
    recorder.stopped();
    EXPECT_EQ(events_of(contents(path)), first_frame +
                                             "E: 0.008000 0003 0000 30\nE: 0.008000 0000 0000 0\n"
                                             "E: 0.008000 0003 0000 40\nE: 0.008000 0000 0000 0\n"
                                             "E: 1.500000 0001 0140 0\n");
    const std::string at_stop = contents(path);
    recorder.event(0, at(103, 0, EV_SYN, SYN_REPORT, 0));
    EXPECT_EQ(contents(path), at_stop) << "nothing after the stop";
    EXPECT_FALSE(recorder.lost());
}

TEST(SessionRecorder, AFrameThatNeverEndsIsRecordedAsItGoes)
{
    for (const char* name : {"endless.evemu", "endless.yml"}) {
        temporary_folder folder;
        const std::string path = folder.file(name);
        pen_node pen;
        std::ostringstream diagnostics;
        session_recorder recorder(prepared(path, false), diagnostics);
        recorder.started(pen.nodes(), false);
        const std::string description = contents(path);
        const std::size_t events = 3 * k_held_frame_events + 5;
        for (std::size_t i = 0; i < events; ++i)
            recorder.event(0, at(100, 0, EV_ABS, ABS_X, static_cast<int>(i % 1000)));
        // All but what is short of the bound is in the file before the frame ends.
        const std::string before_the_end = contents(path);
        const std::size_t lines = std::count(before_the_end.begin(), before_the_end.end(), '\n') -
                                  std::count(description.begin(), description.end(), '\n');
        EXPECT_GE(lines, 3 * k_held_frame_events) << name;
        EXPECT_NE(diagnostics.str().find(": a frame of more than 4096 events has not ended (no SYN_REPORT): its "
                                         "events go into the file as they come\n"),
                  std::string::npos)
            << name << diagnostics.str();
        recorder.event(0, at(100, 0, EV_SYN, SYN_REPORT, 0));
        recorder.stopped();
        // Every event of the frame is there, once.
        const std::string text = contents(path);
        const bool yaml = std::string(name).find(".yml") != std::string::npos;
        const std::string marker = yaml ? "# EV_ABS / ABS_X\n" : " 0003 0000 ";
        std::size_t found = 0;
        for (std::size_t at_ = text.find(marker); at_ != std::string::npos; at_ = text.find(marker, at_ + 1))
            ++found;
        EXPECT_EQ(found, events) << name;
    }
}

TEST(SessionRecorder, StartsWithTheStateTheDeviceIsIn)
{
    temporary_folder folder;
    const std::string path = folder.file("pen.evemu");
    pen_node pen;
    libevdev_set_event_value(pen.evdev.get(), EV_KEY, BTN_TOOL_PEN, 1);
    libevdev_set_event_value(pen.evdev.get(), EV_ABS, ABS_X, 250);
    std::ostringstream diagnostics;
    session_recorder recorder(prepared(path, false), diagnostics);
    recorder.started(pen.nodes(), false);
    EXPECT_EQ(events_of(contents(path)), "E: 0.000000 0001 0140 1\nE: 0.000000 0003 0000 250\nE: 0.000000 0000 0000 0\n");
}

TEST(SessionRecorder, OneFilePerTabletWithAllTablets)
{
    temporary_folder folder;
    pen_node pen, other;
    std::ostringstream diagnostics;
    {
        // event5 was listed but is gone when the stylus starts; event7 came
        // after the files were made.
        session_recorder recorder(
            prepared(folder.file("s.evemu"), false, {"/dev/input/event3", "/dev/input/event5", "/dev/input/event9"}),
            diagnostics);
        recorder.started({{4, "/dev/input/event3", pen.evdev.get()}, {8, "/dev/input/event7", other.evdev.get()},
                          {10, "/dev/input/event9", other.evdev.get()}},
                         true);
        recorder.event(2, at(5, 0, EV_ABS, ABS_Y, 9));
        recorder.event(2, at(5, 0, EV_SYN, SYN_REPORT, 0));
        recorder.event(1, at(5, 0, EV_ABS, ABS_Y, 9));
        recorder.stopped();
        EXPECT_FALSE(recorder.lost()) << "a tablet that came after the files were made was never to be recorded";
    }
    EXPECT_EQ(events_of(contents(folder.file("s-event3.evemu"))), "");
    EXPECT_EQ(events_of(contents(folder.file("s-event9.evemu"))), "E: 0.000000 0003 0001 9\nE: 0.000000 0000 0000 0\n");
    EXPECT_EQ(access(folder.file("s.evemu").c_str(), F_OK), -1);
    EXPECT_EQ(access(folder.file("s-event7.evemu").c_str(), F_OK), -1);
    EXPECT_EQ(access(folder.file("s-event5.evemu").c_str(), F_OK), -1) << "a file nothing went into is removed";
    EXPECT_NE(diagnostics.str().find(
                  "inkprobe: not recording /dev/input/event7: it was not there when the recording's files were made\n"),
              std::string::npos)
        << diagnostics.str();
}

// The file is made before the run: what cannot be made is said in one
// line (and the run ends there), what already is stays as it was.
TEST(SessionRecorder, FilesItCannotMakeAreSaidAndLeftAlone)
{
    temporary_folder folder;
    const std::string existing = folder.file("existing.evemu");
    const std::string link = folder.file("link.evemu");
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(symlink(existing.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe somebody reads, named through a link.
    const std::string read_fifo = folder.file("read-fifo");
    const std::string pipe_link = folder.file("pipe-link.evemu");
    ASSERT_EQ(mkfifo(read_fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(read_fifo.c_str(), pipe_link.c_str()), 0);
    const int reader = ::open(read_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string too_long = folder.file(std::string(256 - 6, 's') + ".evemu");
    const std::string not_followed = ": is a symbolic link to a pipe, which --record does not follow: name the pipe itself";
    struct row {
        const char* name;
        std::string path;
        bool overwrite;
        std::string problem;
    };
    const row rows[] = {
        {"an existing file", existing, false, "inkprobe: --record: " + existing + ": exists (--force overwrites it)"},
        {"a link, without --force", link, false, "inkprobe: --record: " + link + ": exists (--force overwrites it)"},
        {"a link, with --force", link, true,
         "inkprobe: --record: " + link + ": is a symbolic link, which --force does not follow: name the file itself"},
        {"a missing folder", folder.file("missing/x.evemu"), false,
         "inkprobe: --record: " + folder.file("missing/x.evemu") + ": cannot create it: No such file or directory"},
        {"a folder", folder.file(""), true,
         "inkprobe: --record: " + folder.file("") + ": cannot create it: Is a directory"},
        {"a pipe nobody reads", fifo, false, "inkprobe: --record: " + fifo + ": nothing reads from this pipe"},
        {"a name the folder cannot hold", too_long, false,
         "inkprobe: --record: " + too_long + ": cannot create it: File name too long"},
        {"a device", "/dev/null", false, "inkprobe: --record: /dev/null: exists (--force overwrites it)"},
        {"a link to a pipe, without --force", pipe_link, false, "inkprobe: --record: " + pipe_link + not_followed},
        {"a link to a pipe, with --force", pipe_link, true, "inkprobe: --record: " + pipe_link + not_followed},
    };
    for (const row& r : rows) {
        put(existing, "earlier");
        std::string problem;
        const record_file file = open_record_file(r.path, r.overwrite, problem);
        EXPECT_EQ(file.fd, -1) << r.name;
        EXPECT_EQ(problem, r.problem) << r.name;
        EXPECT_EQ(contents(existing), "earlier") << r.name;
    }
    ::close(reader);
}

TEST(SessionRecorder, APipeIsWrittenAsItIs)
{
    temporary_folder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    pen_node pen;
    std::ostringstream diagnostics;
    {
        std::string problem;
        std::map<std::string, prepared_recording> files;
        files[""] = {fifo, open_record_file(fifo, false, problem)};
        ASSERT_GE(files[""].file.fd, 0) << problem;
        EXPECT_FALSE(files[""].file.made);
        EXPECT_EQ(fcntl(files[""].file.fd, F_GETFL) & O_NONBLOCK, 0) << "writes wait for the reader, as to a file";
        session_recorder recorder(std::move(files), diagnostics);
        recorder.started(pen.nodes(), false);
        recorder.event(0, at(1, 0, EV_ABS, ABS_X, 3));
        recorder.event(0, at(1, 0, EV_SYN, SYN_REPORT, 0));
        recorder.stopped();
    }
    char text[65536];
    const ssize_t n = ::read(reader, text, sizeof text);
    ::close(reader);
    ASSERT_GT(n, 0);
    EXPECT_EQ(events_of(std::string(text, static_cast<std::size_t>(n))), "E: 0.000000 0003 0000 3\nE: 0.000000 0000 0000 0\n");
    struct stat status {};
    EXPECT_EQ(stat(fifo.c_str(), &status), 0) << "the pipe stays";
}

// `--record >(xz > s.evemu.xz)` names the pipe by the link the kernel
// keeps for the descriptor, /dev/fd/N: that link is followed.
TEST(SessionRecorder, ADescriptorsPipeIsWrittenThroughItsLink)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string path = "/dev/fd/" + std::to_string(ends[1]);
    std::string problem;
    const record_file file = open_record_file(path, false, problem);
    ::close(ends[1]);
    ASSERT_GE(file.fd, 0) << problem;
    EXPECT_FALSE(file.made);
    ASSERT_EQ(::write(file.fd, "E", 1), 1);
    ::close(file.fd);
    char text[4] = {};
    EXPECT_EQ(::read(ends[0], text, sizeof text), 1);
    EXPECT_EQ(text[0], 'E');
    ::close(ends[0]);
}

TEST(SessionRecorder, AFullDiskStopsTheRecordingOnly)
{
    pen_node pen;
    std::ostringstream diagnostics;
    session_recorder recorder(prepared("/dev/full", true), diagnostics);
    recorder.started(pen.nodes(), false);
    recorder.event(0, at(1, 0, EV_ABS, ABS_X, 3));
    recorder.event(0, at(1, 0, EV_SYN, SYN_REPORT, 0));
    recorder.stopped();
    EXPECT_EQ(diagnostics.str(),
              "inkprobe: recording stopped: cannot write /dev/full: No space left on device; it keeps what came before\n");
    EXPECT_TRUE(recorder.lost());
}

TEST(SessionRecorder, ForceOverwrites)
{
    temporary_folder folder;
    const std::string path = folder.file("existing.evemu");
    put(path, std::string(100000, 'x'));
    pen_node pen;
    std::ostringstream diagnostics;
    session_recorder recorder(prepared(path, true), diagnostics);
    recorder.started(pen.nodes(), false);
    recorder.stopped();
    const std::string text = contents(path);
    EXPECT_EQ(text.rfind("# EVEMU 1.3\n", 0), 0u);
    EXPECT_EQ(text.find('x' + std::string(20, 'x')), std::string::npos) << "the old contents are gone";
}

TEST(SessionRecorder, OneLibinputRecordFileForAllTabletsOnOneClock)
{
    temporary_folder folder;
    const std::string path = folder.file("s.yml");
    pen_node pen, other;
    std::ostringstream diagnostics;
    session_recorder recorder(prepared(path, false), diagnostics);  // one file for every tablet
    recorder.started({{4, "/dev/input/event3", pen.evdev.get()}, {8, "/dev/input/event7", other.evdev.get()}}, true);
    EXPECT_EQ(diagnostics.str(), "inkprobe: recording /dev/input/event3 into " + path +
                                     "\ninkprobe: recording /dev/input/event7 into " + path + "\n");
    const std::string start = contents(path);
    EXPECT_EQ(start.rfind("# libinput record\n", 0), 0u);
    EXPECT_NE(start.find("\nndevices: 2\n"), std::string::npos);
    EXPECT_EQ(start.substr(start.size() - 10), "  events:\n");
    EXPECT_EQ(start.find("event7"), std::string::npos) << "the second tablet's entry comes at the stop";

    // The second tablet's first event starts the clock; its frames wait
    // beside the file, the first tablet's reach the file when they end.
    recorder.event(1, at(5, 0, EV_ABS, ABS_Y, 9));
    recorder.event(1, at(5, 0, EV_SYN, SYN_REPORT, 0));
    recorder.event(0, at(5, 250000, EV_ABS, ABS_X, 20));
    EXPECT_EQ(contents(path), start);
    recorder.event(0, at(5, 250000, EV_SYN, SYN_REPORT, 0));
    const std::string first_frame = "  - evdev:\n"
                                    "    - [  0, 250000,   3,   0,      20] # EV_ABS / ABS_X\n"
                                    "    - [  0, 250000,   0,   0,       0] # ------------ SYN_REPORT ------------\n";
    EXPECT_EQ(contents(path), start + first_frame);
    recorder.event(1, at(5, 500000, EV_ABS, ABS_Y, 10));  // an unfinished frame is kept at the stop
    recorder.stopped();

    const std::string text = contents(path);
    const std::size_t second = text.find("- node: \"/dev/input/event7\"\n");
    ASSERT_EQ(second, start.size() + first_frame.size()) << text;
    EXPECT_EQ(text.substr(text.find("  events:\n", second)),
              "  events:\n"
              "  - evdev:\n"
              "    - [  0,      0,   3,   1,       9] # EV_ABS / ABS_Y\n"
              "    - [  0,      0,   0,   0,       0] # ------------ SYN_REPORT ------------\n"
              "  - evdev:\n"
              "    - [  0, 500000,   3,   1,      10] # EV_ABS / ABS_Y\n");
    EXPECT_EQ(std::system(("test $(ls -A '" + folder.file("") + "' | wc -l) = 1").c_str()), 0)
        << "the waiting frames left no file behind";
}
