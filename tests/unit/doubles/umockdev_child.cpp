/*
 * Reruns the current gtest test in a second process under umockdev-run. The parent converts each
 * device's evemu description into files in a new temporary directory, and builds one shell command
 * that replays them, sets the marker variable and filters to the running test. The same test body
 * then runs in the child, where the marker makes under_umockdev() true. The child's exit status
 * and merged output decide the parent's result.
 */
#include "doubles/umockdev_child.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace doubles {

namespace {

constexpr const char* k_child_variable = "INKPROBE_TEST_UNDER_UMOCKDEV";

// Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Resolved here in the parent, since in the shell command /proc/self would be another process.
// readlink adds no terminator, hence the explicit length.
std::string this_binary()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The sanitizers' runtime must come first among the preloaded libraries,
// which umockdev's preload library changes; it works all the same.
std::string asan_options()
{
    // Appended last, so that it comes after the caller's own options.
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string(given != nullptr ? given : "") + ":verify_asan_link_order=0";
}

}  // namespace

bool under_umockdev() { return std::getenv(k_child_variable) != nullptr; }

void run_under_umockdev(const std::vector<umockdev_device>& devices)
{
    char directory[] = "/tmp/inkprobe-umockdev-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string root = INKPROBE_SOURCE_DIR;
    std::string options;
    for (const umockdev_device& device : devices) {
        const std::string prefix = std::string(directory) + "/event" + std::to_string(device.event);
        const std::string node = "/dev/input/event" + std::to_string(device.event);
        std::string description = root + "/tests/fixtures/" + device.description;
        // A line end marks the text itself, which goes to a file because the converter is given a
        // path.
        if (device.description.find('\n') != std::string::npos) {
            description = prefix + ".evemu";
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the converter runs.
            std::ofstream(description) << device.description;
        }
        const std::string convert = "python3 " + shell_quoted(root + "/tools/evemu-to-umockdev") + " -n " +
                                    std::to_string(device.event) + " -o " + shell_quoted(prefix) + " " +
                                    shell_quoted(description);
        ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
        options += " -d " + shell_quoted(prefix + ".umockdev") + " -i " + shell_quoted(node + "=" + prefix + ".ioctl");
        if (!device.events.empty()) {
            std::ofstream(prefix + ".events") << device.events;
            options += " -e " + shell_quoted(node + "=" + prefix + ".events");
        }
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    const std::string command = std::string(k_child_variable) + "=1 ASAN_OPTIONS=" + shell_quoted(asan_options()) +
                                " timeout 60 umockdev-run" + options + " -- " + shell_quoted(this_binary()) +
                                " --gtest_filter=" + shell_quoted(filter) + " 2>&1";
    std::string output;
    // Stays -1 when popen fails, which WIFEXITED rejects, so a child that never started fails the
    // test.
    int status = -1;
    if (FILE* child = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, child)) > 0)
            output.append(buffer, got);
        status = ::pclose(child);
    }
    std::system(("rm -rf " + shell_quoted(directory)).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << output;
    // gtest also exits with 0 when the filter matches nothing, so the status alone would not prove
    // that the test ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << "the child ran no test:\n" << output;
}

}  // namespace doubles
