// The console input when standard input is a pipe or a file.
#include <cstdio>

#include "console_input_support.h"

using namespace winapi_linux::console;

namespace {

// A pipe whose write end the test keeps until it calls end().
class input_pipe {
public:
    input_pipe() { EXPECT_EQ(pipe(m_fds), 0); }
    ~input_pipe()
    {
        close(m_fds[0]);
        end();
    }
    input_pipe(const input_pipe&) = delete;
    input_pipe& operator=(const input_pipe&) = delete;

    int read_end() const { return m_fds[0]; }
    void write(const std::string& bytes) const
    {
        ASSERT_EQ(::write(m_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void end()
    {
        if (m_fds[1] >= 0)
            close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

// A file holding `bytes`, open for reading.
int file_holding(const std::string& bytes)
{
    FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    const int fd = dup(fileno(file));
    std::fclose(file);
    lseek(fd, 0, SEEK_SET);
    return fd;
}

void expect_no_more_input()
{
    EXPECT_EQ(console_input_fd(), -1);
    EXPECT_FALSE(console_input_ready());
    EXPECT_EQ(console_input_timeout_ms(), -1);
    INPUT_RECORD record;
    DWORD read = 7;
    EXPECT_FALSE(ReadConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &read));
    EXPECT_EQ(read, 0u);
}

}  // namespace

// The bytes decode as on a terminal; the end gives exactly one Cancel
// key-down, decided after whatever was held, and then nothing ever again.
TEST(ConsoleInputRedirected, EndsWithOneCancelAndNothingAfter)
{
    const std::vector<key_record> cancel = {{VK_CANCEL, true}};
    struct {
        std::string bytes;
        std::vector<key_record> keys;
    } cases[] = {
        {"", cancel},
        {"a\x1b[3~", {{'A', true}, {'A', false}, {VK_DELETE, true}, {VK_DELETE, false}, cancel[0]}},
        {"\x1b", {{VK_ESCAPE, true}, {VK_ESCAPE, false}, cancel[0]}},
        {"\x1b[3", cancel},
        {"\xe2\x82", cancel},
    };
    for (const auto& c : cases) {
        for (bool from_file : {false, true}) {
            SCOPED_TRACE(testing::Message() << (from_file ? "file " : "pipe ") << testing::PrintToString(c.bytes));
            input_pipe pipe;
            const int fd = from_file ? file_holding(c.bytes) : pipe.read_end();
            if (!from_file) {
                pipe.write(c.bytes);
                pipe.end();
            }
            {
                stdin_replacement on_stdin(fd);
                EXPECT_EQ(read_keys(c.keys.size()), c.keys);
                expect_no_more_input();
            }
            if (from_file)
                close(fd);
        }
    }
}

TEST(ConsoleInputRedirected, MissingStandardInputEndsAtOnce)
{
    const int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    stdin_replacement on_stdin(null_fd);
    close(null_fd);
    close(STDIN_FILENO);  // a program started without standard input
    EXPECT_EQ(read_keys(1), (std::vector<key_record>{{VK_CANCEL, true}}));
    expect_no_more_input();
}

// A pipe that stays open but sends nothing after ESC: the time-out decides
// it, as on a terminal; its end comes later.
TEST(ConsoleInputRedirected, LoneEscapeOnAnOpenPipe)
{
    input_pipe pipe;
    stdin_replacement on_stdin(pipe.read_end());
    pipe.write("\x1b");
    EXPECT_EQ(read_keys(1), (std::vector<key_record>{{VK_ESCAPE, true}}));
    EXPECT_NE(console_input_fd(), -1);
    pipe.end();
    EXPECT_EQ(read_keys(2), (std::vector<key_record>{{VK_ESCAPE, false}, {VK_CANCEL, true}}));
    expect_no_more_input();
}

TEST(ConsoleInputRedirected, FlushLeavesAPipeAlone)
{
    input_pipe pipe;
    stdin_replacement on_stdin(pipe.read_end());
    pipe.write("ab");
    EXPECT_EQ(read_keys(1), (std::vector<key_record>{{'A', true}}));
    EXPECT_FALSE(FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)));
    pipe.end();
    EXPECT_EQ(read_keys(4), (std::vector<key_record>{{'A', false}, {'B', true}, {'B', false}, {VK_CANCEL, true}}));
}

namespace {

// The keys of `bytes` (a file on standard input) that the queue kept when
// all of them came before any was taken out.
std::vector<key_record> keys_kept_of(const std::string& bytes)
{
    const int fd = file_holding(bytes);
    std::vector<key_record> keys;
    {
        stdin_replacement on_stdin(fd);
        // Each look reads one chunk; the wait loop takes out one record per look.
        while (console_input_fd() != -1)
            console_input_ready();
        for (;;) {
            INPUT_RECORD records[64];
            DWORD read = 0;
            if (!ReadConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records, 64, &read))
                break;
            for (DWORD i = 0; i < read; ++i)
                keys.push_back(key_of(records[i]));
        }
    }
    close(fd);
    return keys;
}

std::string flood_of_yes()
{
    std::string flood;
    for (int i = 0; i < 200000; ++i)
        flood += "y\n";
    return flood;
}

}  // namespace

// Input that never holds a quit key and is read faster than it is taken out
// (`yes | inkprobe`): the queue stays bounded, and a Delete and a Ctrl+C
// deep in the flood still come through, after the keys that were kept.
TEST(ConsoleInputRedirected, AFloodOfOtherKeysKeepsTheQueueBoundedAndTheQuitKeys)
{
    const std::string flood = flood_of_yes();
    const std::vector<key_record> keys = keys_kept_of(flood + "\x1b[3~" + flood + "\x03" + flood);
    ASSERT_LT(keys.size(), 10000u);
    const std::vector<key_record> last(keys.end() - std::min<std::size_t>(keys.size(), 5), keys.end());
    EXPECT_EQ(last, (std::vector<key_record>{{VK_DELETE, true},
                                             {VK_DELETE, false},
                                             {VK_CANCEL, true},
                                             {VK_CANCEL, false},
                                             {VK_CANCEL, true}}));
    EXPECT_EQ(keys.front(), (key_record{'Y', true}));
}

// The queue keeps no list of keys that matter: any key unlike the flood,
// here a letter and F5 (ESC [ 1 5 ~), comes through it, in order.
TEST(ConsoleInputRedirected, AKeyUnlikeTheFloodComesThroughIt)
{
    const std::string flood = flood_of_yes();
    const std::vector<key_record> keys = keys_kept_of(flood + "z" + flood + "\x1b[15~" + flood);
    ASSERT_LT(keys.size(), 10000u);
    const std::vector<key_record> last(keys.end() - std::min<std::size_t>(keys.size(), 5), keys.end());
    EXPECT_EQ(last, (std::vector<key_record>{
                        {'Z', true}, {'Z', false}, {VK_F1 + 4, true}, {VK_F1 + 4, false}, {VK_CANCEL, true}}));
}
