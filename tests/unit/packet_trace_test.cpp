// TracePackets: the console lines and the circles in the window.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/fresh_process.h"
#include "doubles/packet_layout.h"
#include "doubles/pty_stdout.h"
#include "doubles/trace_window.h"
#include "stylus/packet_trace.h"

namespace {

// The buffer length passed on is the size of the vector, so a test picks the values per packet by
// the numbers it lists: six values in two packets make three each.
std::string trace(bool down, ULONG packet_count, const std::vector<LONG>& packets)
{
    return console_output([&] {
        TracePackets(down, packet_count, static_cast<ULONG>(packets.size()), packets.data());
    });
}

// Each test starts with the pen layout of X, Y and pressure already published. A test that needs
// another layout publishes it again before tracing.
class PacketTrace : public ::testing::Test {
protected:
    void SetUp() override { publish_layout(pen_layout()); }
    trace_window window;
};

TEST_F(PacketTrace, OneLineOfTheDocumentedLayout)
{
    // With a scale of 1 and a resolution of 1000, X = 1234 gives 1.234 cm. Values are padded to
    // five columns; in the next check 123456 is wider and is written whole.
    EXPECT_EQ(trace(true, 1, {1234, 5678, 512}), "D  1.234  5.678 cm  X: 1234 Y: 5678 NORMAL_PRESSURE:  512 \r\n");
    EXPECT_EQ(trace(false, 1, {-7, 123456, 0}), "- -0.007 123.456 cm  X:   -7 Y:123456 NORMAL_PRESSURE:    0 \r\n");
}

TEST_F(PacketTrace, ScaleFactorsAndResolutionsGiveCentimetres)
{
    // The position is value * scale / resolution: 1000 * 0.5 / 1000 is 0.500 for X, and 1000 * 2 /
    // 1000 is 2.000 for Y.
    publish_layout(pen_layout(), 0.5f, 2.0f);
    EXPECT_EQ(trace(true, 1, {1000, 1000, 0}), "D  0.500  2.000 cm  X: 1000 Y: 1000 NORMAL_PRESSURE:    0 \r\n");
}

TEST_F(PacketTrace, ThreePacketBatchHasOnePrefixAndThreeLines)
{
    std::vector<PACKET_PROPERTY> all;
    for (int j = 0; j < static_cast<int>(k_desired_size); ++j)
        all.push_back(desired_property(j, 0, 1000, PROPERTY_UNITS_CENTIMETERS, 100.0f));
    publish_layout(all);
    // Every value tells where it came from: packet * 100 + column, so 219 is column 19 of the
    // third packet. At a resolution of 100, a value of 101 reads 1.010 cm.
    std::vector<LONG> packets;
    for (LONG packet = 0; packet < 3; ++packet)
        for (LONG j = 0; j < 20; ++j)
            packets.push_back(packet * 100 + j);

    const std::string text = trace(false, 3, packets);
    const std::string first =
        "-  0.000  0.010 cm  X:    0 Y:    1 Z:    2 PACKET_STATUS:    3 TIMER_TICK:    4 SERIAL_NUMBER:    5 "
        "NORMAL_PRESSURE:    6 TANGENT_PRESSURE:    7 BUTTON_PRESSURE:    8 X_TILT_ORIENTATION:    9 "
        "Y_TILT_ORIENTATION:   10 AZIMUTH_ORIENTATION:   11 ALTITUDE_ORIENTATION:   12 TWIST_ORIENTATION:   13 "
        "PITCH_ROTATION:   14 ROLL_ROTATION:   15 YAW_ROTATION:   16 WIDTH:   17 HEIGHT:   18 "
        "FINGERCONTACTCONFIDENCE:   19 \r\n";
    ASSERT_EQ(text.substr(0, first.size()), first);
    // The length runs from the end of the first line through the next line end, whose two
    // characters the + 2 takes in. Whatever follows is the third line.
    const std::string second = text.substr(first.size(), text.find("\r\n", first.size()) + 2 - first.size());
    const std::string third = text.substr(first.size() + second.size());
    // Thirty-nine characters end after the first digit of Z = 102. The line begins with a space of
    // padding, since only the first packet of a batch carries the prefix.
    EXPECT_EQ(second.substr(0, 39), " 1.000  1.010 cm  X:  100 Y:  101 Z:  1");
    EXPECT_EQ(third.substr(0, 39), " 2.000  2.010 cm  X:  200 Y:  201 Z:  2");
    EXPECT_EQ(third.substr(third.size() - 32), "FINGERCONTACTCONFIDENCE:  219 \r\n");
    // The first line end found is also the end of the text, so no fourth line follows.
    EXPECT_EQ(third.find("\r\n"), third.size() - 2);
}

TEST_F(PacketTrace, BatchOfAnotherShapeIsWrittenWithoutNames)
{
    // Four values in two packets are two per packet, while the layout has three properties. The
    // names are left out, but X and Y still get their centimetres from the layout.
    EXPECT_EQ(trace(true, 2, {1000, 2000, 3000, 4000}), "D  1.000  2.000 cm   1000  2000 \r\n"
                                                        " 3.000  4.000 cm   3000  4000 \r\n");
}

TEST_F(PacketTrace, PropertyOutsideTheDesiredDescriptionIsNamedQuestionMark)
{
    std::vector<PACKET_PROPERTY> layout = pen_layout();
    layout.push_back(contact_id_property());
    publish_layout(layout);
    // The batch has as many values as the layout has properties, so names are written; only the
    // added fourth one has no name to show.
    EXPECT_EQ(trace(true, 1, {0, 0, 0, 4}), "D  0.000  0.000 cm  X:    0 Y:    0 NORMAL_PRESSURE:    0 ?:    4 \r\n");
}

TEST_F(PacketTrace, ResolutionZeroShowsNoCentimetres)
{
    std::vector<PACKET_PROPERTY> layout = pen_layout();
    // Only Y loses its resolution, so X must still read 2.540. Each axis is judged on its own, and
    // a zero is never used as a divisor.
    layout[1].PropertyMetrics.fResolution = 0.0f;
    publish_layout(layout);
    EXPECT_EQ(trace(true, 1, {2540, 0, 0}), "D  2.540    n/a cm  X: 2540 Y:    0 NORMAL_PRESSURE:    0 \r\n");
    layout[0].PropertyMetrics.fResolution = 0.0f;
    publish_layout(layout);
    EXPECT_EQ(trace(true, 1, {2540, 7, 0}), "D    n/a    n/a cm  X: 2540 Y:    7 NORMAL_PRESSURE:    0 \r\n");
}

TEST_F(PacketTrace, BatchesWithoutWholePacketsOfTwoValuesAreDropped)
{
    const std::vector<LONG> values = {2540, 2540, 1023};
    struct row {
        ULONG packet_count;
        ULONG buffer_length;
        const LONG* packets;
    };
    // Values per packet come from a whole division, so three values in two packets leave one each,
    // too few for a position.
    const row rows[] = {
        {0, 3, values.data()},        // no packet
        {1, 1, values.data()},        // X without Y
        {2, 3, values.data()},        // one value per packet
        {1, 0, values.data()},        // empty buffer
        {1, 3, nullptr},              // no buffer
    };
    for (const row& r : rows) {
        EXPECT_EQ(console_output([&] { TracePackets(true, r.packet_count, r.buffer_length, r.packets); }), "")
            << r.packet_count << " packets in " << r.buffer_length << " values";
    }
    // An empty box shows that the dropped batches drew no circles either.
    EXPECT_EQ(window.changed(), pixel_box{});
}

TEST_F(PacketTrace, ValuesBeyondTheLastWholePacketAreNotRead)
{
    // Seven values in two packets of three: the seventh belongs to none.
    const std::vector<LONG> packets = {100, 200, 1, 300, 400, 2, 999};
    // Seven values divided by two packets give three each, which still matches the layout and
    // keeps the names; 999 must not appear.
    EXPECT_EQ(trace(true, 2, packets), "D  0.100  0.200 cm  X:  100 Y:  200 NORMAL_PRESSURE:    1 \r\n"
                                       " 0.300  0.400 cm  X:  300 Y:  400 NORMAL_PRESSURE:    2 \r\n");
}

// Each figure reads as printf writes it (%6.3f for centimetres, %5d for
// values): exact ties, a negative zero, carries into a new digit, figures
// wider than their columns and the ends of a LONG, then a sweep.
struct figure_case {
    const char* what;
    float scale;
    float resolution;
    LONG value;
    const char* centimetres;  // "" when it is only to read as printf does
};

// Builds the expected lines from the C library's own formatting, with one scale and resolution for
// both axes and without names or prefix. It suits batches whose shape is not the layout's. A
// packet needs at least two values, and the values must fill whole packets.
std::string printf_line(float scale, float resolution, const std::vector<LONG>& values, std::size_t per_packet)
{
    std::string line;
    for (std::size_t first = 0; first < values.size(); first += per_packet) {
        for (int axis = 0; axis < 2; ++axis) {
            wchar_t text[64];
            // The arithmetic stays in float and is widened only for printing. Computed in double,
            // the quotient could differ slightly and round to another last digit.
            const int length = std::swprintf(text, 64, L"%6.3f",
                                             static_cast<double>(static_cast<float>(values[first + axis]) * scale /
                                                                 resolution));
            for (int i = 0; i < length; ++i)
                line += static_cast<char>(text[i]);
            line += axis == 0 ? " " : " cm  ";
        }
        for (std::size_t j = 0; j < per_packet; ++j) {
            // The longest figure, -2147483648 with its space and terminator, takes 13 characters.
            char text[16];
            std::snprintf(text, sizeof text, "%5d ", static_cast<int>(values[first + j]));
            line += text;
        }
        line += "\r\n";
    }
    return line;
}

TEST(PacketTraceFigures, ReadAsPrintfWritesThem)
{
    // A large LONG goes through float on the way to centimetres: 2147483647 has no float of its
    // own and becomes 2147483648, so that row expects the larger number. The smallest LONG is
    // written as a subtraction because its digits alone do not fit a 32-bit integer.
    const figure_case cases[] = {
        // Exact ties: rounded by the platform's printf (glibc's to even).
        {"a tie, 0.0625", 1.0f, 16000.0f, 1000, ""},
        {"a tie, 0.1875", 1.0f, 16.0f, 3, ""},
        {"negative, rounds to zero", 1.0f, 10000.0f, -1, "-0.000"},
        {"negative zero", -1.0f, 1000.0f, 0, "-0.000"},
        {"carry into a new digit", 1.0f, 10000.0f, 99995, "10.000"},
        {"carry, negative", 1.0f, 10000.0f, -99996, "-10.000"},
        {"wider than the columns", 1.0f, 1.0f, 2147483647, "2147483648.000"},
        {"the smallest LONG", 1.0f, 1.0f, -2147483647 - 1, "-2147483648.000"},
        {"beyond what is exact in thousandths", 1e30f, 1.0f, 3, ""},
        {"a thousandth", 1.0f, 1000.0f, 1, " 0.001"},
        {"half a thousandth, just above", 1.0f, 3.0f, 1, " 0.333"},
    };
    for (const figure_case& c : cases) {
        // Packets of X and Y only: the batch's shape is not the layout's.
        std::vector<PACKET_PROPERTY> layout = pen_layout();
        layout[0].PropertyMetrics.fResolution = c.resolution;
        layout[1].PropertyMetrics.fResolution = c.resolution;
        publish_layout(layout, c.scale, c.scale);
        const std::vector<LONG> values = {c.value, c.value};
        const std::string text = trace(false, 1, values);
        EXPECT_EQ(text, "- " + printf_line(c.scale, c.resolution, values, 2)) << c.what;
        // The comparison skips the two characters of the prefix and includes the space after the
        // figure, so a longer figure that merely starts alike fails.
        if (*c.centimetres != '\0') {
            EXPECT_EQ(text.substr(2, std::strlen(c.centimetres) + 1), std::string(c.centimetres) + " ") << c.what;
        }
    }

    // A sweep over every size of figure, in one batch of many packets.
    std::vector<PACKET_PROPERTY> layout = pen_layout();
    // The large divisor gives small figures for X and the one below 1 gives large figures for Y,
    // so one sweep covers both ends.
    layout[0].PropertyMetrics.fResolution = 397.0f;
    layout[1].PropertyMetrics.fResolution = 0.37f;
    publish_layout(layout, 1.0f, 1.0f);
    std::vector<LONG> values;
    // A fixed seed gives the same values on every run, and unsigned arithmetic wraps by
    // definition, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Fewer lines than the Windows tests' console holds.
    for (int packet = 0; packet < 900; ++packet) {
        for (int j = 0; j < 3; ++j) {
            seed = seed * 1664525u + 1013904223u;
            // Magnitudes from one digit to ten, either sign.
            const int digits = static_cast<int>(seed % 10);
            // The value lies below 1000000000 and loses a digit for each step from digits up to 9.
            // With digits = 3 it is divided six times, so 123456789 becomes 123; with digits = 0
            // it always ends as 0.
            LONG value = static_cast<LONG>((seed >> 4) % 1000000000u);
            for (int d = digits; d < 9; ++d)
                value /= 10;
            values.push_back((seed & 0x100u) != 0 ? -value : value);
        }
    }
    const std::string text = trace(false, 900, values);
    // The per-axis resolutions differ: the expectation is built per axis.
    std::string expected = "- ";
    // Built by hand because printf_line takes a single resolution and writes no names, while three
    // values per packet match the layout here and bring its names.
    for (std::size_t first = 0; first < values.size(); first += 3) {
        // These repeat the resolutions published above and must change with them.
        const float resolutions[2] = {397.0f, 0.37f};
        for (int axis = 0; axis < 2; ++axis) {
            wchar_t figure[64];
            const int length = std::swprintf(
                figure, 64, L"%6.3f", static_cast<double>(static_cast<float>(values[first + axis]) / resolutions[axis]));
            for (int i = 0; i < length; ++i)
                expected += static_cast<char>(figure[i]);
            expected += axis == 0 ? " " : " cm  ";
        }
        const char* names[3] = {"X:", "Y:", "NORMAL_PRESSURE:"};
        for (int j = 0; j < 3; ++j) {
            char number[16];
            std::snprintf(number, sizeof number, "%5d ", static_cast<int>(values[first + j]));
            expected += names[j];
            expected += number;
        }
        expected += "\r\n";
    }
    EXPECT_EQ(text, expected);
}

TEST(PacketTraceFigures, ALineLongerThanAnyBufferComesOutWhole)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows tests' console is 1100 columns wide";
#endif
    // A batch of another shape: 1500 unnamed values in one packet.
    publish_layout(pen_layout());
    std::vector<LONG> values;
    // The values run from -5000000 to 6870581, so signs and widths vary along the line.
    for (LONG j = 0; j < 1500; ++j)
        values.push_back(j * 7919 - 5000000);
    const std::string text = trace(true, 1, values);
    EXPECT_EQ(text, "D " + printf_line(1.0f, 1000.0f, values, values.size()));
    // Each value takes at least five columns and a space, so 1500 of them make 9000 characters or
    // more.
    EXPECT_GT(text.size(), 8192u);
}

// Circles at 96 dots per inch around X = 2540, Y = 5080, that is pixel
// (96, 192). A 1-pixel line around radius r touches the pixels from
// centre - r - 0.5 to centre + r + 0.5.
struct circle_case {
    // The expected box is in pixels around (96, 192). For r = 3 the line spans 96 - 3.5 = 92.5 to
    // 96 + 3.5 = 99.5 across, which gives 92 and 99 in the first row.
    const char* what;
    bool down;
    std::vector<PACKET_PROPERTY> layout;
    LONG pressure;
    pixel_box expected;
};

class PacketTraceCircles : public ::testing::TestWithParam<circle_case> {
protected:
    trace_window window;
};

TEST_P(PacketTraceCircles, DrawnAtThePenPositionWithItsRadius)
{
    const circle_case& c = GetParam();
    publish_layout(c.layout);
    std::vector<LONG> packet = {2540, 5080};
    // Fills the packet up to the layout's size with the pressure value. The shape then matches the
    // layout, so the radius depends on the properties and not on a mismatch.
    packet.resize(c.layout.size(), c.pressure);
    trace(c.down, 1, packet);

    EXPECT_EQ(window.changed(), trace_window::as_drawn(c.expected)) << c.what;
    const std::uint32_t ink = window.strongest();
    const int red = (ink >> 16) & 0xFF, green = (ink >> 8) & 0xFF, blue = ink & 0xFF;
    // Red and blue agree for both pens; green alone tells them apart, equal to red when the pen is
    // down and about 128 when it hovers.
    EXPECT_EQ(red, blue) << c.what;
    EXPECT_LT(red, 100) << c.what;
    if (c.down) {
        EXPECT_EQ(green, red) << c.what;  // black
    } else {
        EXPECT_NEAR(green, 128, 1) << c.what;  // green over gray
    }
    // The centre stays background for rings wider than the pixel around it.
    if (c.expected.right - c.expected.left > 4) {
        EXPECT_EQ(window.pixel(96, 192), trace_window::background) << c.what;
    }
}

// Index 2 is the pressure property. A maximum of 0 must lead to the smallest circle even with a
// pressure of 500, not to a division by zero.
std::vector<PACKET_PROPERTY> pen_with_maximum(LONG maximum)
{
    std::vector<PACKET_PROPERTY> layout = pen_layout();
    layout[2].PropertyMetrics.nLogicalMax = maximum;
    return layout;
}

// Replaces the pressure with a tilt and keeps three properties, so the batch still matches the
// layout and only the missing pressure explains r = 1.
std::vector<PACKET_PROPERTY> pen_without_pressure()
{
    std::vector<PACKET_PROPERTY> layout = pen_layout();
    layout[2] = desired_property(9, -90, 90, PROPERTY_UNITS_DEGREES, 1.0f);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PacketTraceCircles,
    ::testing::Values(circle_case{"full pressure, r = 3", true, pen_layout(), 1023, {92, 188, 99, 195}},
                      circle_case{"no pressure, r = 1", true, pen_layout(), 0, {94, 190, 97, 193}},
                      circle_case{"hover, 4 by 4 whatever the pressure", false, pen_layout(), 1023, {93, 189, 98, 194}},
                      circle_case{"no pressure property, r = 1", true, pen_without_pressure(), 90, {94, 190, 97, 193}},
                      circle_case{"pressure maximum 0, r = 1", true, pen_with_maximum(0), 500, {94, 190, 97, 193}}));

TEST_F(PacketTrace, BatchOfAnotherShapeDrawsWithoutPressure)
{
    // The third value is 1023, where the layout has its pressure, yet four values do not match
    // three properties. The box is that of r = 1, so the value was not taken as pressure.
    trace(true, 1, {2540, 5080, 1023, 1023});
    EXPECT_EQ(window.changed(), trace_window::as_drawn(pixel_box{94, 190, 97, 193}));
}

TEST_F(PacketTrace, LinesAreWrittenWhenNothingCanBeDrawn)
{
    // Only the window handle is cleared and the layout stays published, so the line must read
    // exactly as it does with a window.
    g_hwnd = nullptr;
    EXPECT_EQ(trace(true, 1, {1234, 5678, 512}), "D  1.234  5.678 cm  X: 1234 Y: 5678 NORMAL_PRESSURE:  512 \r\n");
    EXPECT_EQ(window.changed(), pixel_box{});
}

TEST(PacketTraceWithoutLayout, PositionsAndValuesOnlyAndCirclesWithoutPressure)
{
    // A layout published by an earlier test would still be there in this process, so the state
    // without one needs a fresh process.
    expect_in_fresh_process([] {
        trace_window window;
        g_inkToDeviceScaleX = 1.0f;  // written by the platform before the layout is complete
        EXPECT_FALSE(PacketLayoutComplete());
        EXPECT_EQ(trace(true, 2, {2540, 5080, 1023, 0, 0, 7}), "D    n/a    n/a cm   2540  5080  1023 \r\n"
                                                               "   n/a    n/a cm      0     0     7 \r\n");
        // The second packet lies at (0, 0), so its circle is cut by the window's corner. The box
        // spans both circles, and the background pixel checked next, between them, shows that they
        // are separate.
        EXPECT_EQ(window.changed(), (pixel_box{0, 0, 97, 193}));
        EXPECT_EQ(window.pixel(96, 100), trace_window::background);
    });
}

}  // namespace
