// Arbitrary argument vectors (arguments split at NUL bytes) through the
// options. Each gives an answer (--help, --version), a run configuration
// or exit status 2 with one printable line; options take effect alone, as
// --help documents them, whatever stands around them; and what is left is
// exactly the arguments that are no options, so the tablet index reads
// them as it reads a command line without options.
#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "fuzz_check.h"
#include "picture/session_pictures.h"
#include "tabletpc/input_recording.h"

namespace {

// The options --help lists: "--name" and, after one space, an upper-case
// value name for those that take a value ("--seconds N  ...", "--device
// NODE|NAME  ..."); an explanation follows after two spaces or more.
std::map<std::string, bool> documented_options()
{
    std::map<std::string, bool> options;
    std::istringstream usage(UsageText());
    for (std::string line; std::getline(usage, line);) {
        if (line.compare(0, 2, "--") != 0 || line.size() < 3 || line[2] == ' ')
            continue;
        const std::size_t end = line.find(' ');
        const std::string name = line.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        bool takes_value = false;
        if (end != std::string::npos && end + 1 < line.size() && line[end + 1] >= 'A' && line[end + 1] <= 'Z') {
            std::size_t word = end + 1;
            while (word < line.size() && ((line[word] >= 'A' && line[word] <= 'Z') || line[word] == '|'))
                ++word;
            takes_value = word == line.size() || line[word] == ' ';
        }
        options[name] = takes_value;
    }
    return options;
}

bool parses(const std::vector<std::string>& arguments)
{
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv{const_cast<char*>("inkprobe")};
    for (std::string& a : copy)
        argv.push_back(a.data());
    RunOptions options;
    std::string error;
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// What the options should leave, by the documented rules alone; false
// when some option is unknown, misses its value or has a bad one.
bool model(const std::vector<char*>& argv, const std::map<std::string, bool>& documented, std::vector<char*>& left,
           bool& any_option)
{
    left = {argv[0]};
    any_option = false;
    bool ended = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string argument = argv[i];
        if (ended || argument.compare(0, 2, "--") != 0) {
            left.push_back(argv[i]);
            continue;
        }
        if (argument == "--") {
            ended = true;
            continue;
        }
        any_option = true;
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto entry = documented.find(name);
        if (entry == documented.end())
            return false;
        if (!entry->second) {
            if (equals != std::string::npos)
                return false;
            continue;
        }
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (i + 1 < argv.size())
            value = argv[++i];
        else
            return false;
        // A value is good or bad by itself, whatever else the line holds.
        if (!parses({"--" + name + "=" + value}))
            return false;
    }
    return true;
}

bool is_one_printable_line(const std::string& text)
{
    if (text.empty() || text.back() != '\n')
        return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::map<std::string, bool> documented = documented_options();
    FUZZ_CHECK(documented.count("help") && documented.count("version"), "--help documents the options");

    std::vector<std::string> arguments{"inkprobe"};
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    if (size == 0)
        arguments.pop_back();
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());

    std::vector<char*> left;
    bool any_option = false;
    const bool good = model(argv, documented, left, any_option);

    std::ostringstream out, err;
    std::streambuf* const cout_buffer = std::cout.rdbuf(out.rdbuf());
    std::streambuf* const cerr_buffer = std::cerr.rdbuf(err.rdbuf());
    RunOptions options;
    std::vector<char*> argv_copy = argv;  // the program may not rely on argv's array staying
    const int answer = AnswerOptions(static_cast<int>(argv_copy.size()), argv_copy.data(), options);
    std::cout.rdbuf(cout_buffer);
    std::cerr.rdbuf(cerr_buffer);

    FUZZ_CHECK(answer == -1 || answer == 0 || answer == 2, "an answer, a run, or exit status 2");
    const bool cannot_record = !options.record.empty() && !tabletpc::k_can_record_input;
    const bool cannot_draw = !options.picture.empty() && !picture::k_can_draw_pictures;
    // --device chooses the tablet "instead of INDEX": both is a mistake.
    const bool tablet_twice = !options.device.empty() && left.size() > 1;
    FUZZ_CHECK((answer == 2) == (!good || cannot_record || cannot_draw || tablet_twice),
               "exit status 2 exactly for a mistake");
    if (answer == 2) {
        FUZZ_CHECK(out.str().empty(), "a mistake writes nothing on standard output");
        FUZZ_CHECK(is_one_printable_line(err.str()), "a mistake is one printable line");
        FUZZ_CHECK(err.str().compare(0, 10, "inkprobe: ") == 0, "the line names the program");
        return 0;
    }
    FUZZ_CHECK(err.str().empty(), "no complaint without a mistake");
    FUZZ_CHECK(options.arguments == left, "what is left is the arguments that are no options, in order");
    FUZZ_CHECK(any_option || !options.any(), "no option, no option set");
    if (answer == 0) {
        FUZZ_CHECK(options.help || options.version, "only --help and --version answer");
        FUZZ_CHECK(out.str() == (options.help ? std::string(UsageText()) : VersionText()), "the answer is the text");
        return 0;
    }
    FUZZ_CHECK(!options.help && !options.version, "--help and --version answer");
    FUZZ_CHECK(out.str().empty(), "a run configuration writes nothing yet");
    FUZZ_CHECK(options.seconds == -1.0 || (options.seconds >= 0.0 && options.seconds <= 1000000.0),
               "--seconds within its documented range");

    // The index rule reads what is left as it reads a plain command line.
    std::vector<std::string> plain;
    for (char* a : left)
        plain.emplace_back(a);
    std::vector<char*> plain_argv;
    for (std::string& a : plain)
        plain_argv.push_back(a.data());
    FUZZ_CHECK(ParseTabletIndex(options.argc(), options.argv()) ==
                   ParseTabletIndex(static_cast<int>(plain_argv.size()), plain_argv.data()),
               "the index is read from what is left");
    return 0;
}
