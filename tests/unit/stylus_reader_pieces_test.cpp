// The pieces the stylus thread reads a node with, each on its own: the
// node's stream, the filter of impossible events, and when the next look at
// the nodes is due.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tablet_evdev_builder.h"
#include "tabletpc/linux/event_filter.h"
#include "tabletpc/linux/line_batch.h"
#include "tabletpc/linux/node_stream.h"

using namespace tablet_test;
using namespace tabletpc;

namespace {

input_event event(unsigned int type, unsigned int code, int value)
{
    input_event e{};
    e.time.tv_sec = 100;
    e.time.tv_usec = static_cast<suseconds_t>(code * 10 + 7);
    e.type = static_cast<std::uint16_t>(type);
    e.code = static_cast<std::uint16_t>(code);
    e.value = value;
    return e;
}

std::string bytes_of(const std::vector<input_event>& events)
{
    return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(input_event));
}

// A non-blocking pipe: a stream of bytes, as an emulated node is.
struct byte_pipe {
    byte_pipe()
    {
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    }
    ~byte_pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write(const std::string& bytes) const { EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    int fds[2] = {-1, -1};
};

std::string code_of(const input_event& e)
{
    return std::to_string(e.type) + ":" + std::to_string(e.code) + "=" + std::to_string(e.value) + "@" +
           std::to_string(e.time.tv_sec) + "." + std::to_string(e.time.tv_usec);
}

std::vector<std::string> codes_read(const node_stream& stream)
{
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < stream.count(); ++i)
        codes.push_back(code_of(stream.events()[i]));
    return codes;
}

}  // namespace

TEST(NodeStream, WhatANodeIsReadAs)
{
    const byte_pipe pipe;
    EXPECT_EQ(medium_of(pipe.fds[0]), node_medium::byte_stream);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // a character device, but not of the input major
    ASSERT_GE(null, 0);
    EXPECT_EQ(medium_of(null), node_medium::byte_stream);
    ::close(null);
}

// An emulated node's read may end inside an event: its start waits for the
// rest, and the events come whole and in order.
TEST(NodeStream, ABytestreamFinishesTheEventAReadEndedInside)
{
    const std::vector<input_event> events = {event(EV_ABS, ABS_X, 1000), event(EV_KEY, BTN_TOOL_PEN, 1),
                                             event(EV_SYN, SYN_REPORT, 0), event(EV_ABS, ABS_X, 1010),
                                             event(EV_SYN, SYN_REPORT, 0)};
    const std::string all = bytes_of(events);
    const std::size_t size = sizeof(input_event);
    struct {
        const char* name;
        std::vector<std::size_t> cuts;  // where the writes end, in bytes
        std::vector<std::size_t> whole;  // the events each read brings
        std::vector<std::size_t> carried;
    } cases[] = {
        {"whole events", {2 * size, 5 * size}, {2, 3}, {0, 0}},
        {"a cut in the second event", {size + 5, 5 * size}, {1, 4}, {5, 0}},
        {"a cut over two reads", {size / 2, size + 1, 5 * size}, {0, 1, 4}, {size / 2, 1, 0}},
        {"the last event never finished", {2 * size + 3}, {2}, {3}},
    };
    for (const auto& c : cases) {
        const byte_pipe pipe;
        node_stream stream(pipe.fds[0], node_medium::byte_stream, 170);
        std::vector<std::string> read;
        std::size_t from = 0;
        for (std::size_t i = 0; i < c.cuts.size(); ++i) {
            pipe.write(all.substr(from, c.cuts[i] - from));
            from = c.cuts[i];
            ASSERT_TRUE(stream.read()) << c.name;
            EXPECT_EQ(stream.count(), c.whole[i]) << c.name << ", read " << i;
            EXPECT_EQ(stream.carried(), c.carried[i]) << c.name << ", read " << i;
            EXPECT_FALSE(stream.filled()) << c.name;
            for (const std::string& code : codes_read(stream))
                read.push_back(code);
        }
        // Every event whose bytes all came, as written.
        std::vector<std::string> wanted;
        for (std::size_t i = 0; i < from / size; ++i)
            wanted.push_back(code_of(events[i]));
        EXPECT_EQ(read, wanted) << c.name;
        EXPECT_FALSE(stream.read()) << c.name << ": nothing more";
        EXPECT_EQ(errno, EAGAIN) << c.name;
    }
}

TEST(NodeStream, AFullBufferSaysMoreMayWaitAndADrainThrowsAwayWhatIsThere)
{
    std::vector<input_event> events;
    for (int i = 0; i < 10; ++i)
        events.push_back(event(EV_ABS, ABS_X, 1000 + i));
    const byte_pipe pipe;
    pipe.write(bytes_of(events));
    node_stream stream(pipe.fds[0], node_medium::byte_stream, 4);
    ASSERT_TRUE(stream.read());
    EXPECT_EQ(stream.count(), 4u);
    EXPECT_TRUE(stream.filled());
    // Half an event more: the drain counts the whole ones only, and stops
    // when the pipe is empty.
    pipe.write(bytes_of({event(EV_SYN, SYN_REPORT, 0)}).substr(0, 7));
    EXPECT_EQ(stream.drain(8), 6u);
    EXPECT_EQ(stream.carried(), 7u);
    EXPECT_EQ(stream.drain(8), 0u);
}

TEST(EventFilter, WhatTheKernelWouldNeverGiveIsLeftOut)
{
    const evdev_ptr touch = build_evdev(with_xy()
                                            .prop(INPUT_PROP_DIRECT)
                                            .key(BTN_TOUCH)
                                            .axis(ABS_MT_SLOT, absinfo(0, 1))
                                            .axis(ABS_MT_POSITION_X, absinfo(0, 1000, 10))
                                            .axis(ABS_MT_TRACKING_ID, absinfo(-1, 65535)));
    struct step {
        input_event event;
        bool accepted;
    };
    struct {
        const char* name;
        std::vector<step> steps;
        std::string said;
    } cases[] = {
        {"codes the device lacks",
         {{event(EV_ABS, ABS_PRESSURE, 80), false}, {event(EV_KEY, BTN_TOOL_PEN, 1), false},
          {event(EV_MSC, MSC_SERIAL, 5), false}, {event(EV_ABS, ABS_X, 10), true}, {event(EV_SYN, SYN_REPORT, 0), true}},
         ""},
        {"a slot beyond the device's, and its events, until a slot it has",
         {{event(EV_ABS, ABS_MT_SLOT, 2), false}, {event(EV_ABS, ABS_MT_TRACKING_ID, 9), false},
          {event(EV_ABS, ABS_MT_POSITION_X, 5), false}, {event(EV_ABS, ABS_X, 5), true},
          {event(EV_ABS, ABS_MT_SLOT, -1), false}, {event(EV_ABS, ABS_MT_SLOT, 1), true},
          {event(EV_ABS, ABS_MT_POSITION_X, 6), true}},
         "inkprobe: /dev/input/event4: invalid slot index 2 (the device has 2 slots): its events are ignored\n"},
        {"a second tracking id in a slot goes on, said once",
         {{event(EV_ABS, ABS_MT_TRACKING_ID, 5), true}, {event(EV_ABS, ABS_MT_TRACKING_ID, 6), true},
          {event(EV_ABS, ABS_MT_TRACKING_ID, 7), true}, {event(EV_ABS, ABS_MT_TRACKING_ID, -1), true},
          {event(EV_ABS, ABS_MT_TRACKING_ID, 8), true}},
         "inkprobe: /dev/input/event4: double tracking ID 6 in slot 0, whose contact 5 had not ended\n"},
    };
    for (const auto& c : cases) {
        event_filter filter(touch.get(), "/dev/input/event4");
        std::ostringstream said;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(filter.accept(c.steps[i].event, said), c.steps[i].accepted) << c.name << ", event " << i;
        EXPECT_EQ(said.str(), c.said) << c.name;
    }
}

TEST(LineBatch, TheNodesAreLookedAtWhenNoWholeFrameWaitsElseEveryInterval)
{
    using std::chrono::microseconds;
    struct {
        bool whole_frame_waiting;
        microseconds since_last_look;
        bool due;
    } cases[] = {
        {false, microseconds(0), true},
        {false, microseconds(50), true},
        {true, microseconds(0), false},
        {true, k_look_interval - microseconds(1), false},
        {true, k_look_interval, true},
        {true, k_look_interval * 20, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(look_due(c.whole_frame_waiting, c.since_last_look), c.due)
            << c.whole_frame_waiting << " " << c.since_last_look.count();
}
