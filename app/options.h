// The command line's options: arguments that begin with "--". What is
// left after them is the tablet index's business (command_line.h), read
// exactly as without options.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
    bool help = false;
    bool version = false;
    bool summary = false;
    bool json = false;
    // The wait ends by itself this long after the start; negative: never.
    double seconds = -1.0;
    // --record: the file the tablets' input goes into (empty: none);
    // --force lets it overwrite.
    std::string record;
    // --picture: the PNG or SVG file the session's picture goes into
    // (empty: none); --force lets it overwrite too.
    std::string picture;
    bool force = false;
    // --device: the tablet by its node or a part of its name (empty: by
    // the index, as without options); --list: the tablets, then exit.
    std::string device;
    bool list = false;
    // --multi-touch: the session asks for every touch contact as a cursor
    // of its own.
    bool multi_touch = false;
    // argv[0] and the arguments that are not options, in their order.
    std::vector<char*> arguments;

    bool any() const
    {
        return help || version || summary || json || seconds >= 0.0 || !record.empty() || !picture.empty() || force ||
               !device.empty() || list || multi_touch;
    }
    int argc() const { return static_cast<int>(arguments.size()); }
    char** argv() { return arguments.data(); }
};

// Reads argv into `options`. An unknown option or a bad value gives false
// and, in `error`, one line naming it. "--" ends the options: what
// follows is taken as it stands.
bool ParseOptions(int argc, char** argv, RunOptions& options, std::string& error);

// The text of --help and of --version, each ending in a line feed.
const char* UsageText();
std::string VersionText();

// What the options ask before any run: the exit code for --help,
// --version or a mistake (its line written to standard error), or -1 to
// go on with the run.
int AnswerOptions(int argc, char** argv, RunOptions& options);
