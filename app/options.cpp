#include "app/options.h"

#include <cstring>
#include <iostream>

#include "app/shown_argument.h"
#include "picture/session_pictures.h"
#include "tabletpc/input_recording.h"

#ifndef INKPROBE_VERSION
#define INKPROBE_VERSION "unknown"
#endif
#ifndef INKPROBE_SCHEMA_PLACE
#define INKPROBE_SCHEMA_PLACE "json-lines.schema.json"
#endif

namespace {

constexpr double k_most_seconds = 1000000.0;

// Plain decimal seconds, with an optional fraction: no sign, exponent,
// hexadecimal, infinity or white space, so a typo is never a long wait.
bool ReadSeconds(const std::string& text, double& seconds)
{
    double value = 0.0;
    std::size_t at = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
        value = value * 10.0 + (text[at] - '0');
    if (at < text.size() && text[at] == '.') {
        double scale = 0.1;
        std::size_t fraction = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++fraction, scale /= 10.0)
            value += (text[at] - '0') * scale;
        if (fraction == 0)
            return false;
    }
    if (digits == 0 || at != text.size() || value > k_most_seconds)
        return false;
    seconds = value;
    return true;
}

struct option_entry {
    const char* name;
    const char* value_name;  // null: the option takes no value
    // Takes the value (null without one); false when it is bad.
    bool (*take)(RunOptions& options, const std::string* value);
    const char* value_rule;  // what a good value is, for the error line
};

const option_entry k_options[] = {
    {"help", nullptr, [](RunOptions& o, const std::string*) { return o.help = true; }, nullptr},
    {"version", nullptr, [](RunOptions& o, const std::string*) { return o.version = true; }, nullptr},
    {"summary", nullptr, [](RunOptions& o, const std::string*) { return o.summary = true; }, nullptr},
    {"json", nullptr, [](RunOptions& o, const std::string*) { return o.json = true; }, nullptr},
    {"seconds", "N", [](RunOptions& o, const std::string* v) { return ReadSeconds(*v, o.seconds); },
     "a number of seconds from 0 to 1000000, such as 10 or 2.5"},
    {"record", "FILE", [](RunOptions& o, const std::string* v) { return !(o.record = *v).empty(); },
     "the file to record into"},
    {"picture", "FILE", [](RunOptions& o, const std::string* v) { return picture::PictureFormatOf(o.picture = *v); },
     "a file name ending in .png or .svg"},
    {"force", nullptr, [](RunOptions& o, const std::string*) { return o.force = true; }, nullptr},
    {"device", "NODE|NAME", [](RunOptions& o, const std::string* v) { return !(o.device = *v).empty(); },
     "an event node such as /dev/input/event3 (or a link to one), or a part of a tablet's name"},
    {"list", nullptr, [](RunOptions& o, const std::string*) { return o.list = true; }, nullptr},
    {"multi-touch", nullptr, [](RunOptions& o, const std::string*) { return o.multi_touch = true; }, nullptr},
};

const option_entry* FindOption(const std::string& name)
{
    for (const option_entry& entry : k_options) {
        if (name == entry.name)
            return &entry;
    }
    return nullptr;
}

}  // namespace

bool ParseOptions(int argc, char** argv, RunOptions& options, std::string& error)
{
    options = RunOptions{};
    if (argc > 0 && argv != nullptr)
        options.arguments.push_back(argv[0]);
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (ended || argument.compare(0, 2, "--") != 0) {
            options.arguments.push_back(argv[i]);
            continue;
        }
        if (argument == "--") {
            ended = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const option_entry* entry = FindOption(name);
        if (entry == nullptr) {
            error = "inkprobe: unknown option '--" + ShownArgument(name) + "' (see --help)";
            return false;
        }
        std::string value;
        bool has_value = equals != std::string::npos;
        if (has_value) {
            value = argument.substr(equals + 1);
        } else if (entry->value_name != nullptr && i + 1 < argc) {
            value = argv[++i];
            has_value = true;
        }
        if (entry->value_name == nullptr && has_value) {
            error = std::string("inkprobe: --") + entry->name + " takes no value";
            return false;
        }
        if (entry->value_name != nullptr && !has_value) {
            error = std::string("inkprobe: --") + entry->name + " needs a value: " + entry->value_rule;
            return false;
        }
        if (!entry->take(options, has_value ? &value : nullptr)) {
            error = std::string("inkprobe: bad value '") + ShownArgument(value) + "' for --" + entry->name + ": " +
                    entry->value_rule;
            return false;
        }
    }
    return true;
}

const char* UsageText()
{
#ifdef _WIN32
    // Only what works here: Windows cannot record or draw pictures, and
    // names tablets by name alone.
    return "usage: inkprobe [OPTIONS] [INDEX]\n"
           "\n"
           "Lists the tablets, then traces and draws what the chosen one sends until\n"
           "Escape, Delete, Clear or Ctrl+C in the console.\n"
           "\n"
           "INDEX      the tablet to trace (read like strtol with base 0); none: the\n"
           "           last pen; a negative number other than -1: all tablets. A\n"
           "           lone /? or -h is read as an index too: use --help\n"
           "--summary  after the session, a health summary of each tablet that sent\n"
           "           input: report rate, pressure range, stuck nib, tilt, tools,\n"
           "           buttons, lost input\n"
           "--json     JSON Lines on standard output instead of the text; their\n"
           "           JSON Schema: " INKPROBE_SCHEMA_PLACE "\n"
           "--seconds N  end the session after N seconds, as a quit key would\n"
           "--device NAME  the tablet to trace by a part of its name, ignoring\n"
           "           case; instead of INDEX\n"
           "--list     one line per tablet (index, -, kind, name, -, -: the node,\n"
           "           ids and driver are Linux's), then exit; with --json the\n"
           "           tablet objects\n"
           "--multi-touch  each contact of a touch screen as a cursor of its own\n"
           "           (the session turns multi-touch on)\n"
           "--version  the version, then exit\n"
           "--help     this text, then exit\n"
           "--         what follows is no option\n"
           "\n"
           "Redirected to a file or a pipe, standard output keeps the inventory and\n"
           "the summary but not the live trace, which is written to the console\n"
           "only: use --json for the frames.\n";
#else
    return "usage: inkprobe [OPTIONS] [INDEX]\n"
           "\n"
           "Lists the tablets, then traces and draws what the chosen one sends until\n"
           "Escape, Delete, Clear or Ctrl+C in the terminal.\n"
           "\n"
           "INDEX      the tablet to trace (read like strtol with base 0); none: the\n"
           "           last pen; a negative number other than -1: all tablets\n"
           "--summary  after the session, a health summary of each tablet that sent\n"
           "           input: report rate, pressure range, stuck nib, tilt, tools,\n"
           "           buttons, lost input\n"
           "--json     JSON Lines on standard output instead of the text; their\n"
           "           JSON Schema: " INKPROBE_SCHEMA_PLACE "\n"
           "--seconds N  end the session after N seconds, as a quit key would\n"
           "--record FILE  record the tablet's events into FILE (evemu's format, for\n"
           "           tools/replay or inkprobe-replay); with all tablets one file\n"
           "           each, the node in its name (FILE-event3.evemu)\n"
           "--picture FILE  when the session ends, a picture of each tablet that sent\n"
           "           input: strokes, pressure, report intervals, tilt (FILE.png or\n"
           "           FILE.svg); with all tablets one file each, named as --record's\n"
           "--force    let --record and --picture overwrite an existing file\n"
           "--device NODE|NAME  the tablet to trace by its event node (or a\n"
           "           /dev/input/by-id or by-path link) or a part of its name,\n"
           "           ignoring case; instead of INDEX\n"
           "--list     one line per tablet (index, node, kind, name, bus:vendor:\n"
           "           product, driver), then exit; with --json the tablet objects\n"
           "--multi-touch  trace each contact of a touch screen as a cursor of its\n"
           "           own (the session turns multi-touch on)\n"
           "--version  the version, then exit\n"
           "--help     this text, then exit\n"
           "--         what follows is no option\n";
#endif
}

std::string VersionText() { return std::string("inkprobe ") + INKPROBE_VERSION + "\n"; }

int AnswerOptions(int argc, char** argv, RunOptions& options)
{
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << error << std::endl;
        return 2;
    }
    if (!options.device.empty() && options.argc() > 1) {
        std::cerr << "inkprobe: --device chooses the tablet: give it without a tablet index" << std::endl;
        return 2;
    }
    if (!options.record.empty() && !tabletpc::k_can_record_input) {
        std::cerr << "inkprobe: --record: this build cannot record tablet input" << std::endl;
        return 2;
    }
    if (!options.picture.empty() && !picture::k_can_draw_pictures) {
        std::cerr << "inkprobe: --picture: this build cannot draw pictures" << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << UsageText() << std::flush;
        return 0;
    }
    if (options.version) {
        std::cout << VersionText() << std::flush;
        return 0;
    }
    return -1;
}
