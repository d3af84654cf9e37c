/*
 * Exercises a pen input object through its COM interfaces and its plugin chain directly, from
 * creation and argument checks to the thread that reads device nodes. Most tests describe devices
 * built in memory whose nodes do not exist, so enabling runs the thread with nothing to read. Two
 * tests need real input and run again under umockdev, which replays recorded events on an emulated
 * node. A fixed discovery function hands every stylus made here the global device list, so a test
 * fills or clears that list before it enables in all-tablets mode. Recording plugins note each
 * call and its thread, and the tests compare those logs, reference counts and error output with
 * what is expected.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "doubles/foreign_ink_tablet.h"
#include "doubles/recording_plugin.h"
#include "doubles/umockdev_child.h"
#include "report/json_lines.h"
#include "report/summary_plugin.h"
#include "tablet_evdev_builder.h"
#include "tabletpc/linux/ink_tablet.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/plugin_chain.h"
#include "tabletpc/linux/raw_event_observer.h"
#include "tabletpc/linux/real_time_stylus.h"
#include "tabletpc/stylus_tablet_index.h"
#include "win32/holders.h"

using namespace tablet_test;
using namespace tabletpc;
using doubles::recording_plugin;
using Halvorn::Win32::com_apartment;
using Halvorn::Win32::com_ptr;

namespace {

// Win32 error 2 carried in an HRESULT, which enabling returns when the chosen tablet's node does
// not exist.
constexpr HRESULT k_file_not_found = make_hresult(0x80070002u);

// Nodes that do not exist: enabling finds nothing to open.
tablet_device device(evdev_spec spec, int event_number)
{
    // The evdev handle has to live until the description is complete. value() throws if the spec
    // does not describe a usable tablet, so a bad spec stops the test at once.
    const evdev_ptr evdev = build_evdev(spec);
    return describe_device(evdev.get(), "/nonexistent/input/event" + std::to_string(event_number), event_number)
        .value();
}

// X has a resolution and Y has none, so one device covers both the scaled and the unscaled path.
// The tests expect a context id one above the event number: the default pen on event 3 has context
// 4.
tablet_device pen(int event_number = 3)
{
    return device(evdev_spec()
                      .axis(ABS_X, absinfo(0, 44704, 200))
                      .axis(ABS_Y, absinfo(0, 27940, 0))
                      .axis(ABS_PRESSURE, absinfo(0, 2047))
                      .axis(ABS_TILT_X, absinfo(-64, 63, 57))
                      .key(BTN_TOOL_PEN)
                      .key(BTN_TOUCH)
                      .key(BTN_STYLUS)
                      .msc(MSC_SERIAL),
                  event_number);
}

// An absolute pointer with a left button and no pen tool key, which all-tablets mode takes or
// leaves according to its mouse argument.
tablet_device mouse(int event_number) { return device(with_xy().key(BTN_LEFT), event_number); }

com_ptr<IInkTablet> tablet_of(tablet_device d)
{
    com_ptr<IInkTablet> tablet;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in
    // a function that returns one.
    EXPECT_EQ(create_ink_tablet(std::move(d), tablet.put()), S_OK);
    return tablet;
}

// Shared by all tests in the process and left as the last one set it, so a test that enables in
// all-tablets mode must set or clear it first.
std::vector<tablet_device> g_discovered;
std::vector<tablet_device> discover_fixed(std::ostream&) { return g_discovered; }

// Each call creates a new stylus, and the smart pointer holds the caller's reference. Tests that
// need the count returned by Release, or give references up by hand, create theirs through a raw
// pointer.
com_ptr<IRealTimeStylus> make_stylus()
{
    com_ptr<IRealTimeStylus> stylus;
    EXPECT_EQ(create_real_time_stylus(discover_fixed, IID_IRealTimeStylus, stylus.put_void()),
              S_OK);
    return stylus;
}

// Captures std::cerr while it lives.
class capture_stderr {
public:
    capture_stderr() : m_previous(std::cerr.rdbuf(m_text.rdbuf())) {}
    // The old buffer must be back before m_text is destroyed, or std::cerr would write into freed
    // memory.
    ~capture_stderr() { std::cerr.rdbuf(m_previous); }
    std::string text() const { return m_text.str(); }

private:
    // Declared before m_previous because members are initialised in declaration order, and the
    // initialiser of m_previous already takes the buffer of m_text.
    std::ostringstream m_text;
    std::streambuf* m_previous;
};

// The entries of a folder of /proc/self: "task" counts the threads, "fd"
// the open files (and the folder's own while it is read).
int count_of(const char* what)
{
    // Stays 0 if the folder cannot be opened. Names that start with a dot are skipped, which
    // leaves out "." and "..". The descriptor used for reading "fd" is in every such count, so it
    // cancels out when two counts are compared.
    int count = 0;
    if (DIR* folder = ::opendir(("/proc/self/" + std::string(what)).c_str())) {
        while (const dirent* entry = ::readdir(folder))
            count += entry->d_name[0] != '.';
        ::closedir(folder);
    }
    return count;
}

// The pen comes into range, some time after the node is opened.
constexpr const char* k_pen_comes_in_range =
    "E: 0.000000 0000 0000 0\n"
    "E: 0.300000 0003 0000 1000\n"
    "E: 0.300000 0001 0140 1\n"
    "E: 0.300000 0000 0000 0\n";

// Waits, up to 20 s, for `done` to hold.
template <class Condition>
bool wait_until(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that came true just as the time ran out still
    // counts. The condition is therefore evaluated at least twice and must give the same answer
    // when repeated.
    return done();
}

// The pen's frame `f` (from 1): into range at X 1001, then one unit a
// frame, at 5 ms intervals from 100 s on (from 101 s in the later burst).
// umockdev reads the microseconds as a C integer: no leading zeros.
std::string pen_frame(int f, bool later_burst)
{
    // Frame 1 of the first burst gives "E: 100.5000 0003 0000 1001", then the same time with "0001
    // 0140 1" and "0000 0000 0": X, the pen tool key, the SYN_REPORT. Later frames leave out the
    // key, because the pen is already in range. Frame 12 of the later burst is stamped 101.60000.
    char time[32];
    std::snprintf(time, sizeof time, "E: %d.%d ", later_burst ? 101 : 100, f * 5000);
    std::string frame = time + std::string("0003 0000 ") + std::to_string(1000 + f) + "\n";
    if (f == 1)
        frame += time + std::string("0001 0140 1\n");
    return frame + time + "0000 0000 0\n";
}

// Bytes waiting to be read on a node. Asked of the kernel directly: umockdev
// answers an emulated node's ioctls from its recording.
int bytes_waiting(int fd)
{
    // Starts at -1 and -1 is also returned on failure, so a failed call cannot be mistaken for an
    // empty node.
    int bytes = -1;
    return ::syscall(SYS_ioctl, fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Counts the events the stylus thread reads.
class event_counter final : public raw_event_observer {
public:
    // Registers itself for as long as it lives, so it has to be created before the stylus is
    // enabled and must outlive the reading thread.
    event_counter() { set_raw_event_observer(this); }
    ~event_counter() { set_raw_event_observer(nullptr); }
    void started(const std::vector<node>&, bool) override {}
    void event(std::size_t, const input_event&) override { ++read; }
    void stopped() override {}

    std::atomic<int> read{0};
};

// Cuts off fractions, so 3.9 ms gives 3. Times compared through it have the same precision as the
// three-digit milliseconds in the message about untraced frames.
std::chrono::milliseconds::rep whole_ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// Goes through CoCreateInstance and not the factory function the other tests use, so it covers the
// class registration too. The apartment must exist before that call and stay until the object is
// released.
TEST(RealTimeStylus, CreatedByItsClassWithItsInterfaces)
{
    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_RealTimeStylus, nullptr, CLSCTX_ALL, IID_IRealTimeStylus,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    struct {
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&IID_IUnknown, S_OK},          {&IID_IRealTimeStylus, S_OK},    {&IID_IRealTimeStylus2, S_OK},
        {&IID_IRealTimeStylus3, S_OK},  {&IID_IInkTablet, E_NOINTERFACE}, {&IID_IStylusSyncPlugin, E_NOINTERFACE},
    };
    // A pointer has to come back exactly when the answer is S_OK. Each one is released at once, so
    // the final Release can show that the object's count is balanced.
    for (const auto& c : cases) {
        IUnknown* answer = nullptr;
        EXPECT_EQ(object->QueryInterface(*c.iid, reinterpret_cast<void**>(&answer)), c.expected);
        EXPECT_EQ(answer != nullptr, c.expected == S_OK);
        if (answer != nullptr)
            answer->Release();
    }
    // Zero means that the creating reference was the last one: the successful queries above added
    // one reference each and no more.
    EXPECT_EQ(object->Release(), 0u);
}

TEST(RealTimeStylus, WindowAndInputRectangle)
{
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    // Values other than zero, so that the zeros checked next must have been written by the call.
    RECT rectangle{1, 2, 3, 4};
    ASSERT_EQ(stylus->get_WindowInputRectangle(&rectangle), S_OK);
    // The bitwise OR of the four sides is zero only if each of them is zero, which checks all four
    // in one comparison.
    EXPECT_EQ(rectangle.left | rectangle.top | rectangle.right | rectangle.bottom, 0) << "the whole window";

    // An empty rectangle is accepted; one with left beyond right (5 and 4) or top beyond bottom (5
    // and 4) is refused.
    struct {
        RECT set;
        HRESULT expected;
    } cases[] = {
        {{10, 20, 300, 400}, S_OK},
        {{0, 0, 0, 0}, S_OK},
        {{5, 0, 4, 10}, E_INVALIDARG},
        {{0, 5, 10, 4}, E_INVALIDARG},
    };
    // The last rectangle accepted. A refused one must leave it in force: had {5, 0, 4, 10} been
    // stored, left would read 5 instead of 0, and {0, 5, 10, 4} would show a bottom of 4.
    RECT kept{};
    for (const auto& c : cases) {
        EXPECT_EQ(stylus->put_WindowInputRectangle(&c.set), c.expected);
        if (c.expected == S_OK)
            kept = c.set;
        ASSERT_EQ(stylus->get_WindowInputRectangle(&rectangle), S_OK);
        EXPECT_EQ(rectangle.left, kept.left);
        EXPECT_EQ(rectangle.bottom, kept.bottom);
    }
    EXPECT_EQ(stylus->put_WindowInputRectangle(nullptr), E_POINTER);
    EXPECT_EQ(stylus->get_WindowInputRectangle(nullptr), E_POINTER);

    // Preset to 7 so that reading 0 proves the call wrote the default.
    HANDLE_PTR window = 7;
    ASSERT_EQ(stylus->get_HWND(&window), S_OK);
    EXPECT_EQ(window, 0u);
    ASSERT_EQ(stylus->put_HWND(0x1234), S_OK);
    ASSERT_EQ(stylus->get_HWND(&window), S_OK);
    EXPECT_EQ(window, 0x1234u);
}

TEST(RealTimeStylus, TabletModesAndContextIds)
{
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    com_ptr<IInkTablet> chosen = tablet_of(pen(3));
    com_ptr<IInkTablet> other = tablet_of(pen(8));
    // Implements the tablet interface but was not made by this binding, so the stylus has to turn
    // it down instead of treating it as one of its own objects.
    doubles::foreign_ink_tablet foreign;

    TABLET_CONTEXT_ID context = 0;
    // All tablets (the default): any tablet of this binding.
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(other.get(), &context), S_OK);
    // The pen on event 8 has context 9, although it is not in the list of discovered devices.
    EXPECT_EQ(context, 9u);
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(&foreign, &context), E_INVALIDARG);
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(nullptr, &context), E_INVALIDARG);
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(other.get(), nullptr), E_POINTER);

    EXPECT_EQ(stylus->SetSingleTabletMode(&foreign), E_INVALIDARG);
    EXPECT_EQ(stylus->SetSingleTabletMode(nullptr), E_INVALIDARG);
    ASSERT_EQ(stylus->SetSingleTabletMode(chosen.get()), S_OK);
    // The stylus keeps what it needs: the caller may let go of the tablet.
    chosen.put();
    // A new object for the same device as the one let go of. It is still accepted, so the stylus
    // matches tablets by the device they describe and not by the object's address.
    com_ptr<IInkTablet> chosen_again = tablet_of(pen(3));
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(chosen_again.get(), &context), S_OK);
    EXPECT_EQ(context, 4u);
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(other.get(), &context), E_INVALIDARG) << "not the chosen one";

    // Going back to all tablets lifts the restriction: the tablet refused a moment ago gets its
    // context id again.
    ASSERT_EQ(stylus->SetAllTabletsMode(TRUE), S_OK);
    EXPECT_EQ(stylus->GetTabletContextIdFromTablet(other.get(), &context), S_OK);
}

TEST(RealTimeStylus, PacketDescriptionData)
{
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    com_ptr<IInkTablet> tablet = tablet_of(pen(3));
    ASSERT_EQ(stylus->SetSingleTabletMode(tablet.get()), S_OK);
    // Tilt, an unknown GUID, pressure, X again, timer tick, Z (unsupported).
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // X and Y always come first in the result, whatever is asked. Of these six, the unknown GUID,
    // the repeated X and the Z that the pen lacks fall away; tilt, pressure and timer tick follow
    // in the order requested, which makes five properties.
    const GUID desired[] = {guid_of(packet_property::x_tilt_orientation), unknown,
                            guid_of(packet_property::normal_pressure), guid_of(packet_property::x),
                            guid_of(packet_property::timer_tick),      guid_of(packet_property::z)};
    ASSERT_EQ(stylus->SetDesiredPacketDescription(6, desired), S_OK);

    // One ink unit is a hundredth of a millimetre, so 200 device units per millimetre give 200 /
    // 100 = 2 device units per ink unit. Without a resolution there is nothing to convert and the
    // scale is 1.
    FLOAT scale_x = 0, scale_y = 0;
    ULONG count = 99;
    PACKET_PROPERTY* properties = nullptr;
    ASSERT_EQ(stylus->GetPacketDescriptionData(4, &scale_x, &scale_y, &count, &properties), S_OK);
    EXPECT_FLOAT_EQ(scale_x, 2.0f) << "200 units per mm: 2 per ink unit";
    EXPECT_FLOAT_EQ(scale_y, 1.0f) << "no resolution";
    ASSERT_EQ(count, 5u);
    ASSERT_NE(properties, nullptr);
    const packet_property order[] = {packet_property::x, packet_property::y, packet_property::x_tilt_orientation,
                                     packet_property::normal_pressure, packet_property::timer_tick};
    const tablet_device description = pen(3);
    // The metrics must be those of the device description itself, property by property in the new
    // order.
    for (ULONG i = 0; i < count; ++i) {
        EXPECT_EQ(properties[i].guid, guid_of(order[i])) << i;
        const PROPERTY_METRICS& expected = description.property(order[i])->metrics;
        EXPECT_EQ(properties[i].PropertyMetrics.nLogicalMax, expected.nLogicalMax) << i;
        EXPECT_EQ(properties[i].PropertyMetrics.Units, expected.Units) << i;
        EXPECT_FLOAT_EQ(properties[i].PropertyMetrics.fResolution, expected.fResolution) << i;
    }
    // The array is allocated for the caller, who has to free it with CoTaskMemFree after each
    // successful call.
    CoTaskMemFree(properties);

    // Context 9 would be the pen on event 8, which is not the chosen tablet.
    EXPECT_EQ(stylus->GetPacketDescriptionData(9, &scale_x, &scale_y, &count, &properties), E_INVALIDARG);
    // Here it is the missing count that is refused: the successful call further down leaves out
    // both scales as well.
    EXPECT_EQ(stylus->GetPacketDescriptionData(4, nullptr, nullptr, nullptr, &properties), E_POINTER);

    // The last entry claims 65 GUIDs while the array holds six, so it has to be refused on the
    // count alone, before the array is read. The empty description comes first and takes effect;
    // the two refusals after it must not change it.
    struct {
        ULONG count;
        const GUID* guids;
        HRESULT expected;
    } arguments[] = {{0, nullptr, S_OK}, {1, nullptr, E_INVALIDARG}, {65, desired, E_INVALIDARG}};
    for (const auto& a : arguments)
        EXPECT_EQ(stylus->SetDesiredPacketDescription(a.count, a.guids), a.expected) << a.count;
    // The empty description left X and Y alone.
    ASSERT_EQ(stylus->GetPacketDescriptionData(4, nullptr, nullptr, &count, &properties), S_OK);
    EXPECT_EQ(count, 2u);
    CoTaskMemFree(properties);
}

TEST(RealTimeStylus, AddStylusSyncPluginKeepsAFreeThreadedPlugin)
{
    // Each plugin starts with the one reference of its own stack object, so a count of 2 means
    // that the stylus holds one. They are declared outside the inner block so that they outlive
    // the stylus and its release of them can be seen.
    recording_plugin plugin, without_marshal, second;
    without_marshal.answers_marshal = false;
    {
        com_ptr<IRealTimeStylus> stylus = make_stylus();
        ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), S_OK);
        // The order matters for the other tests too: adding a plugin makes exactly these three
        // calls, so their logs start with three entries before the first notification. The plugin
        // is asked for IMarshal because it will be called on the stylus thread.
        EXPECT_EQ(plugin.calls(), (std::vector<std::string>{"QueryInterface IStylusSyncPlugin",
                                                            "QueryInterface IMarshal", "DataInterest"}));
        EXPECT_EQ(plugin.references.load(), 2) << "one reference kept";
        EXPECT_EQ(plugin.marshal_releases.load(), 1) << "the marshaler released at once";

        // A plugin that does not answer for IMarshal is refused, and the reference taken while
        // asking is given back.
        EXPECT_EQ(stylus->AddStylusSyncPlugin(0, &without_marshal), E_NOINTERFACE);
        EXPECT_EQ(without_marshal.references.load(), 1);
        EXPECT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), E_INVALIDARG) << "already there";
        EXPECT_EQ(plugin.references.load(), 2);
        // With one plugin in the chain the valid positions are 0 and 1. Position 1, used below,
        // appends.
        EXPECT_EQ(stylus->AddStylusSyncPlugin(2, &second), E_INVALIDARG) << "index past the end";
        EXPECT_EQ(second.references.load(), 1);
        EXPECT_EQ(stylus->AddStylusSyncPlugin(0, nullptr), E_POINTER);
        EXPECT_EQ(stylus->AddStylusSyncPlugin(1, &second), S_OK);
    }
    EXPECT_EQ(plugin.references.load(), 1) << "released with the stylus";
    EXPECT_EQ(second.references.load(), 1);
}

TEST(RealTimeStylus, EnablingRunsTheThreadAndRefusesChanges)
{
    // No devices, so the thread runs without any tablet and the notifications end in 0.
    g_discovered.clear();
    recording_plugin plugin, late;  // outlive the stylus, which holds them
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    com_ptr<IRealTimeStylus2> stylus2;
    com_ptr<IRealTimeStylus3> stylus3;
    ASSERT_EQ(stylus->QueryInterface(IID_IRealTimeStylus2, stylus2.put_void()), S_OK);
    ASSERT_EQ(stylus->QueryInterface(IID_IRealTimeStylus3, stylus3.put_void()), S_OK);
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), S_OK);
    com_ptr<IInkTablet> tablet = tablet_of(pen(3));

    ASSERT_EQ(stylus->put_Enabled(TRUE), S_OK);
    EXPECT_EQ(plugin.calls().back(), "RealTimeStylusEnabled 0") << "told before enabling returns";
    BOOL enabled = FALSE;
    ASSERT_EQ(stylus->get_Enabled(&enabled), S_OK);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(stylus->put_Enabled(TRUE), S_OK) << "again: nothing changes";

    const GUID x = guid_of(packet_property::x);
    const RECT rectangle{0, 0, 10, 10};
    // A braced list is evaluated from left to right, so all eight calls are made while the stylus
    // is enabled, before any result is checked.
    const HRESULT refusals[] = {
        stylus->SetAllTabletsMode(TRUE),         stylus->SetSingleTabletMode(tablet.get()),
        stylus->SetDesiredPacketDescription(1, &x), stylus->AddStylusSyncPlugin(1, &late),
        stylus->put_HWND(1),                     stylus->put_WindowInputRectangle(&rectangle),
        stylus2->put_FlicksEnabled(FALSE),       stylus3->put_MultiTouchEnabled(TRUE),
    };
    for (HRESULT hr : refusals)
        EXPECT_EQ(hr, k_refused_while_enabled);
    // The plugin refused while the stylus was enabled must not be held.
    EXPECT_EQ(late.references.load(), 1);

    ASSERT_EQ(stylus->put_Enabled(FALSE), S_OK);
    ASSERT_EQ(stylus->get_Enabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    // Both on the stylus thread, the second before put_Enabled(FALSE)
    // returned.
    const std::vector<std::string> calls = plugin.calls();
    // Three calls from adding the plugin, one for enabling and one for disabling. The second
    // put_Enabled(TRUE) added none.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "RealTimeStylusEnabled 0");
    EXPECT_EQ(calls[4], "RealTimeStylusDisabled 0");
    // The list of threads runs parallel to the list of calls, so entry 3 is the thread that
    // delivered the enabled notification.
    EXPECT_NE(plugin.threads()[3], std::this_thread::get_id());
    EXPECT_EQ(plugin.threads()[3], plugin.threads()[4]);

    EXPECT_EQ(stylus2->put_FlicksEnabled(FALSE), S_OK) << "disabled: changes are taken again";
    BOOL flicks = TRUE;
    ASSERT_EQ(stylus2->get_FlicksEnabled(&flicks), S_OK);
    EXPECT_FALSE(flicks);
    ASSERT_EQ(stylus->put_Enabled(TRUE), S_OK);
    ASSERT_EQ(stylus->put_Enabled(FALSE), S_OK);
    // The second round adds one enabled and one disabled call to the five before, so a stylus can
    // be started again after it was stopped.
    EXPECT_EQ(plugin.calls().size(), 7u);
}

TEST(RealTimeStylus, ReleasingAnEnabledStylusStopsIt)
{
    g_discovered.clear();
    recording_plugin plugin;
    // A raw pointer, because the test needs the count that Release returns.
    IRealTimeStylus* stylus = nullptr;
    ASSERT_EQ(create_real_time_stylus(discover_fixed, IID_IRealTimeStylus, reinterpret_cast<void**>(&stylus)), S_OK);
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), S_OK);
    ASSERT_EQ(stylus->put_Enabled(TRUE), S_OK);
    EXPECT_EQ(stylus->Release(), 0u);
    // The thread is gone: its last call came before the release returned.
    const std::vector<std::string> calls = plugin.calls();
    // Same five calls as with an explicit put_Enabled(FALSE): the final release also stops the
    // thread and tells the plugin.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.back(), "RealTimeStylusDisabled 0");
    EXPECT_EQ(plugin.references.load(), 1);
}

// A plugin that holds the stylus' last reference may give it up inside a
// notification: the thread finishes the notification, tells the plugins
// that the stylus is disabled, and only then is the stylus deleted, with
// its plugin chain and stop signal. Under the sanitizers this shows any use
// of what was freed and any race.
TEST(RealTimeStylus, APluginMayGiveUpTheLastReferenceInANotification)
{
    // Outside umockdev the test only hands over the recorded device and its events, then returns.
    // Everything below runs in the child, where the emulated node exists.
    if (!doubles::under_umockdev())
        return doubles::run_under_umockdev({{"devices/wacom-intuos5-pen.evemu", 3, k_pen_comes_in_range}});

    std::ostringstream diagnostics;
    std::optional<tablet_device> pen = describe_node("/dev/input/event3", 3, diagnostics);
    ASSERT_TRUE(pen.has_value()) << diagnostics.str();
    com_ptr<IInkTablet> tablet = tablet_of(*pen);
    // ThreadSanitizer starts a thread of its own with the first thread.
    std::thread([] {}).join();
    // Both counts are taken before the stylus exists, so the thread and the files that it adds
    // must be gone again for the counts to match at the end.
    const int threads_before = count_of("task");
    const int files_before = count_of("fd");

    IRealTimeStylus* stylus = nullptr;
    ASSERT_EQ(create_real_time_stylus(discover_fixed, IID_IRealTimeStylus, reinterpret_cast<void**>(&stylus)), S_OK);
    recording_plugin plugin;
    // Decides who lets go last. The callback waits on this until the test has released its own
    // reference, so the plugin's Release inside the notification is the one that brings the count
    // to 0.
    std::promise<void> ours_released;
    std::shared_future<void> only_the_plugins_left = ours_released.get_future().share();
    std::atomic<bool> gave_up_the_last{false};
    stylus->AddRef();  // the plugin's
    plugin.on_in_range = [&] {
        only_the_plugins_left.wait();
        gave_up_the_last = stylus->Release() == 0;
    };
    ASSERT_EQ(stylus->SetSingleTabletMode(tablet.get()), S_OK);
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), S_OK);
    ASSERT_EQ(stylus->put_Enabled(TRUE), S_OK);
    // Two references were held, the one from creation and the plugin's. One is left after this.
    EXPECT_EQ(stylus->Release(), 1u);
    ours_released.set_value();

    // The stylus is gone once its chain has let go of the plugin; then
    // its thread ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polled, since nobody here can join the stylus thread: the last release happened on that
    // thread and returns before it ends. The deadline keeps a thread that hangs from blocking the
    // test forever.
    while ((plugin.references.load() != 1 || count_of("task") != threads_before) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gave_up_the_last);
    EXPECT_EQ(plugin.references.load(), 1) << "the stylus let go of its plugin";
    EXPECT_EQ(count_of("task"), threads_before) << "the stylus thread ended";
    EXPECT_EQ(count_of("fd"), files_before) << "its node and stop signal closed";
    const std::vector<std::string> calls = plugin.calls();
    // Three calls from adding the plugin, then enabled, in range and disabled. Packets may come in
    // between, so six is a minimum; the checks use entry 4 and the last one.
    ASSERT_GE(calls.size(), 6u);
    // rfind with position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(calls[4].rfind("StylusInRange", 0), 0u) << calls[4];
    EXPECT_EQ(calls.back(), "RealTimeStylusDisabled 1") << "told last, after the notification";
}

// Frames read but not yet traced when the stylus stops are counted whole
// (the frame the stop cuts short is none), told with the time the first
// of them was read, and reach the summary. The first burst of frames is in
// the node before enabling; the plugin holds the second frame until the
// later burst is there too and the clock has moved past any time the first
// could have been read at, and gives up the stylus' last reference in the
// third frame: the thread stops at the end of that frame.
TEST(RealTimeStylus, FramesNotTracedAtTheStopAreCountedAndTold)
{
    // Frames 1 to 5 are in the first burst and 6 to 12 in the later one. Three get traced, so 2 of
    // the first burst and 7 of the later one remain: the 9 frames expected below.
    constexpr int k_first_burst = 5;
    constexpr int k_frames = 12;
    std::string first, later;
    for (int f = 1; f <= k_frames; ++f)
        (f <= k_first_burst ? first : later) += pen_frame(f, f > k_first_burst);
    // Its time lies after frame 12, at 101.60000. It adds an event to be read but no frame to be
    // counted.
    later += "E: 101.100000 0003 0000 2000\n";  // a frame without its SYN_REPORT
    if (!doubles::under_umockdev())
        return doubles::run_under_umockdev({{"devices/wacom-intuos5-pen.evemu", 3, first + later}});

    // One line is one event. The first burst has 5 * 2 + 1 = 11 lines, the extra one being the pen
    // tool key, and the later one 7 * 2 + 1 = 15, so all_events is 26.
    const auto events_in = [](const std::string& text) {
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    const int all_events = events_in(first) + events_in(later);
    // Only looked into, never read.
    const int node = ::open("/dev/input/event3", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(node, 0);
    // Enabling must not start earlier: frames 4 and 5 have to be waiting already, so that they are
    // read before the first frame is traced.
    ASSERT_TRUE(wait_until([&] { return bytes_waiting(node) >= events_in(first) * int{sizeof(input_event)}; }));
    std::ostringstream diagnostics;
    std::optional<tablet_device> pen = describe_node("/dev/input/event3", 3, diagnostics);
    ASSERT_TRUE(pen.has_value()) << diagnostics.str();
    com_ptr<IInkTablet> tablet = tablet_of(*pen);
    std::thread([] {}).join();  // ThreadSanitizer's own thread
    const int threads_before = count_of("task");

    IRealTimeStylus* stylus = nullptr;
    ASSERT_EQ(create_real_time_stylus(discover_fixed, IID_IRealTimeStylus, reinterpret_cast<void**>(&stylus)), S_OK);
    recording_plugin plugin;
    std::vector<report::inventory_tablet> inventory;
    inventory.push_back({0, {L"Wacom Intuos5 touch M Pen", {}}, TDK_Pen, tablet_of(*pen), {}});
    // The test keeps the reference from creation besides the one the chain takes, so the summary
    // can still be written after the stylus is gone. It is released at the end.
    auto* summary = new report::summary_plugin(std::move(inventory));
    event_counter counter;
    using clock = std::chrono::steady_clock;
    // after_enabling is set on the test's thread and read in the second frame on the stylus
    // thread. The wait in the first frame orders the two: the promise is fulfilled only after the
    // time is stored.
    clock::time_point before_enabling, after_enabling, first_frame;
    std::promise<void> ours_released;
    std::shared_future<void> only_the_plugins_left = ours_released.get_future().share();
    int frames = 0;
    std::atomic<bool> held{false}, gave_up_the_last{false};
    stylus->AddRef();  // the plugin's
    plugin.on_in_air_packets = [&] {
        switch (++frames) {
        case 1:
            first_frame = clock::now();
            only_the_plugins_left.wait();
            break;
        case 2:
            // Every event is read or waiting: the later burst is read after
            // this frame (unless it came before enabling), at a later time.
            held = wait_until([&] {
                // Events already read plus whole events still in the node must come to 26. This
                // works because the descriptor opened above sees the same waiting bytes that the
                // stylus takes away.
                return counter.read + bytes_waiting(node) / int{sizeof(input_event)} == all_events;
            }) && wait_until([&] {
                // Reading times start from a moment between before_enabling and after_enabling.
                // Once this holds, whatever is read later gets a greater time than first_frame -
                // before_enabling, the bound checked below. With a first frame 3 ms after
                // before_enabling, the wait lasts until 4 ms after after_enabling. Without it,
                // telling the time of a later frame could go unnoticed.
                return whole_ms(clock::now() - after_enabling) > whole_ms(first_frame - before_enabling);
            });
            break;
        case 3:
            // The last reference goes here, which makes this the last frame to be traced.
            gave_up_the_last = stylus->Release() == 0;
            break;
        }
    };
    ASSERT_EQ(stylus->SetSingleTabletMode(tablet.get()), S_OK);
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), S_OK);
    // Placed after the recording plugin, so the summary gets the third frame only after the last
    // reference was given up. Its 3 hovering packets show that the notification still went through
    // the whole chain.
    ASSERT_EQ(stylus->AddStylusSyncPlugin(1, summary), S_OK);
    // Must be in place before enabling and stay until the thread has ended, since the message is
    // written when the stylus stops.
    capture_stderr errors;
    before_enabling = clock::now();
    ASSERT_EQ(stylus->put_Enabled(TRUE), S_OK);
    after_enabling = clock::now();
    EXPECT_EQ(stylus->Release(), 1u);
    ours_released.set_value();

    ASSERT_TRUE(wait_until([&] { return plugin.references.load() == 1 && count_of("task") == threads_before; }))
        << "the stylus and its thread ended";
    ::close(node);
    EXPECT_TRUE(held);
    EXPECT_TRUE(gave_up_the_last);
    const std::vector<std::string> calls = plugin.calls();
    // One packet notification for each of the frames 1 to 3, and none for the frames read ahead.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InAirPackets 1"), 3);
    EXPECT_EQ(calls.back(), "RealTimeStylusDisabled 1");
    // Frames 4 to 12 were read, the first of them before the first frame
    // was traced.
    std::smatch told;
    const std::string text = errors.text();
    const std::regex line(
        "inkprobe: /dev/input/event3: 9 frames read from (\\d+)\\.(\\d{3}) s on were not traced before the stylus "
        "stopped\n");
    // regex_match needs the whole text to fit, so no other message may have been written. The two
    // groups take the seconds and the milliseconds.
    EXPECT_TRUE(std::regex_match(text, told, line)) << text;
    // Without a match there are no groups, and std::stoi would throw on an empty string.
    if (!told.empty()) {
        // A time told as "0.012" becomes 0 * 1000 + 12. It may not exceed the time at which the
        // first frame reached the plugin, which only holds if it belongs to the first untraced
        // frame and not to the later burst.
        EXPECT_LE(std::stoi(told[1]) * 1000 + std::stoi(told[2]), whole_ms(first_frame - before_enabling));
    }

    std::ostringstream summary_text;
    std::wostringstream names;
    // 3 frames traced and 9 not make the 12 frames. The unfinished thirteenth appears in neither
    // number.
    summary->WriteText(summary_text, names);
    // Every frame read counts, traced or not.
    EXPECT_NE(summary_text.str().find("  frames: 12, packets hovering: 3, touching: 0\n"
                                      "  lost: events dropped by the device (SYN_DROPPED) 0 times, 9 frames the trace "
                                      "did not keep up with, 0 events lost in reading\n"),
              std::string::npos)
        << summary_text.str();
    std::stringbuf json;
    {
        // The writer's block ends before the text is looked at.
        report::json_lines lines(&json);
        summary->WriteJson(lines);
    }
    EXPECT_NE(json.str().find("\"frames\":12,"), std::string::npos) << json.str();
    EXPECT_NE(json.str().find("\"lost\":{\"dropped_reports\":0,\"frames_not_delivered\":9,\"events_lost\":0}"),
              std::string::npos)
        << json.str();
    summary->Release();
}

TEST(RealTimeStylus, NodesThatCannotBeOpened)
{
    recording_plugin plugin;
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &plugin), S_OK);

    // Single tablet: enabling fails and nothing runs.
    com_ptr<IInkTablet> tablet = tablet_of(pen(3));
    ASSERT_EQ(stylus->SetSingleTabletMode(tablet.get()), S_OK);
    EXPECT_EQ(stylus->put_Enabled(TRUE), k_file_not_found);
    BOOL enabled = TRUE;
    ASSERT_EQ(stylus->get_Enabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    // The three calls are those of adding the plugin: a failed enabling tells it neither enabled
    // nor disabled.
    EXPECT_EQ(plugin.calls().size(), 3u) << "no notification";

    // All tablets: each unreadable node gets a line, the rest runs; without
    // the mouse the absolute pointer is not even tried.
    g_discovered = {pen(3), mouse(4)};
    // Without the mouse only event 3 is tried and named; with it, event 4 gets a line as well.
    // Enabling succeeds in both cases although no node opens.
    struct {
        BOOL use_mouse;
        const char* expected;
    } cases[] = {
        {FALSE, "inkprobe: cannot read /nonexistent/input/event3: No such file or directory\n"},
        {TRUE, "inkprobe: cannot read /nonexistent/input/event3: No such file or directory\n"
               "inkprobe: cannot read /nonexistent/input/event4: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(stylus->SetAllTabletsMode(c.use_mouse), S_OK);
        // New in every round, so each text holds only the messages of its own enabling.
        capture_stderr errors;
        EXPECT_EQ(stylus->put_Enabled(TRUE), S_OK);
        EXPECT_EQ(stylus->put_Enabled(FALSE), S_OK);
        EXPECT_EQ(errors.text(), c.expected);
    }
    EXPECT_EQ(plugin.calls().back(), "RealTimeStylusDisabled 0");

    // Both permission errors give E_ACCESSDENIED. The other codes are Win32 errors in an HRESULT:
    // 0x48F (1167) for a device that is not connected and 0x1F (31) for a general failure.
    struct {
        int error;
        HRESULT expected;
    } errors[] = {
        {ENOENT, k_file_not_found},
        {EACCES, E_ACCESSDENIED},
        {EPERM, E_ACCESSDENIED},
        {ENODEV, make_hresult(0x8007048Fu)},
        {EIO, make_hresult(0x8007001Fu)},
    };
    for (const auto& e : errors)
        EXPECT_EQ(open_failure(e.error), e.expected) << e.error;
}

// TabletRemoved names a tablet by the stylus' own index: the collection's
// at enabling (which skips the mouse left out), 0 for the chosen tablet.
TEST(RealTimeStylus, TheIndexOfTabletRemovedNamesItsTablet)
{
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    com_ptr<IStylusTabletIndex> indexes;
    ASSERT_EQ(stylus->QueryInterface(IID_IStylusTabletIndex, indexes.put_void()), S_OK);
    TABLET_CONTEXT_ID context = 0;
    // Indexes belong to a session, so there is nothing to look up before the first enabling.
    EXPECT_EQ(indexes->GetTabletContextIdFromIndex(0, &context), E_INVALIDARG) << "no session yet";
    EXPECT_EQ(indexes->GetTabletContextIdFromIndex(0, nullptr), E_POINTER);

    g_discovered = {mouse(2), pen(3), pen(8)};
    struct {
        const char* name;
        bool single;
        std::vector<std::pair<LONG, TABLET_CONTEXT_ID>> expected;  // index, context; 0 for none
    } cases[] = {
        {"all tablets", false, {{0, 0}, {1, 4}, {2, 9}, {3, 0}}},
        {"the chosen tablet", true, {{0, 9}, {1, 0}, {2, 0}}},
    };
    // The mouse keeps its place in the collection but gets no context: index 0 is refused, 1 and 2
    // give the pens' contexts 4 and 9, and 3 is past the end. In the second round the chosen pen
    // is index 0 with context 9, and the refusal of 1 and 2 shows that the indexes of the first
    // round were replaced.
    for (const auto& c : cases) {
        com_ptr<IInkTablet> chosen = tablet_of(pen(8));
        ASSERT_EQ(c.single ? stylus->SetSingleTabletMode(chosen.get()) : stylus->SetAllTabletsMode(FALSE), S_OK);
        {
            capture_stderr errors;  // the nodes do not exist
            const HRESULT enabled = stylus->put_Enabled(TRUE);
            // The chosen tablet's node cannot be opened, so enabling fails here, yet the lookups
            // below still expect its index.
            ASSERT_EQ(enabled, c.single ? k_file_not_found : S_OK) << c.name;
            // Accepted also when the enabling before it failed. The lookups come after this, so
            // the indexes must outlast the session.
            ASSERT_EQ(stylus->put_Enabled(FALSE), S_OK);
        }
        for (const auto& [index, wanted] : c.expected) {
            context = 0;
            const HRESULT hr = indexes->GetTabletContextIdFromIndex(index, &context);
            EXPECT_EQ(hr, wanted != 0 ? S_OK : E_INVALIDARG) << c.name << ", index " << index;
            EXPECT_EQ(context, wanted) << c.name << ", index " << index;
        }
    }
}

TEST(RealTimeStylus, AFailingPluginIsReportedToThoseInterestedInErrors)
{
    g_discovered.clear();
    recording_plugin failing, watching, deaf;
    failing.enabled_result = E_FAIL;
    // Interested in the disabled notification only, so it must hear neither of enabling nor of the
    // error.
    deaf.interest = static_cast<RealTimeStylusDataInterest>(RTSDI_RealTimeStylusDisabled);
    com_ptr<IRealTimeStylus> stylus = make_stylus();
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &watching), S_OK);
    // Inserted at 0, which moves the watching plugin to 1. The chain is then failing, watching,
    // deaf.
    ASSERT_EQ(stylus->AddStylusSyncPlugin(0, &failing), S_OK);
    ASSERT_EQ(stylus->AddStylusSyncPlugin(2, &deaf), S_OK);
    ASSERT_EQ(stylus->put_Enabled(TRUE), S_OK);
    ASSERT_EQ(stylus->put_Enabled(FALSE), S_OK);
    // The first three calls are AddStylusSyncPlugin's.
    auto after_setup = [](std::vector<std::string> calls) {
        return std::vector<std::string>(calls.begin() + 3, calls.end());
    };
    // 80004005 is E_FAIL. The error goes out at once, so the failing plugin hears of its own
    // failure, and the watching one learns of it before its own enabled notification, being later
    // in the chain. Both are still told of disabling.
    EXPECT_EQ(after_setup(failing.calls()), (std::vector<std::string>{"RealTimeStylusEnabled 0",
                                                                      "Error self 2 80004005",
                                                                      "RealTimeStylusDisabled 0"}));
    EXPECT_EQ(after_setup(watching.calls()), (std::vector<std::string>{"Error other 2 80004005",
                                                                       "RealTimeStylusEnabled 0",
                                                                       "RealTimeStylusDisabled 0"}));
    EXPECT_EQ(after_setup(deaf.calls()), (std::vector<std::string>{"RealTimeStylusDisabled 0"}));
}

TEST(PluginChain, FramesReachThePluginsWithTheirStylusAndPackets)
{
    const tablet_device description = pen(3);
    frame_decoder decoder(description, packet_layout(description, default_desired_properties()), false);
    recording_plugin plugin, packets_only;
    packets_only.interest = RTSDI_Packets;
    std::vector<std::string> seen;
    {
        // A block of its own, so that the chain is gone, with its references, before the counts
        // are checked.
        plugin_chain chain(nullptr);
        ASSERT_EQ(chain.add(0, &plugin), S_OK);
        ASSERT_EQ(chain.add(1, &packets_only), S_OK);
        struct {
            unsigned int type, code;
            int value;
        } events[] = {
            {EV_ABS, ABS_X, 400},      {EV_ABS, ABS_Y, 300},      {EV_KEY, BTN_TOOL_PEN, 1}, {EV_SYN, SYN_REPORT, 0},
            {EV_ABS, ABS_PRESSURE, 9}, {EV_KEY, BTN_TOUCH, 1},    {EV_SYN, SYN_REPORT, 0},   {EV_KEY, BTN_STYLUS, 1},
            {EV_SYN, SYN_REPORT, 0},   {EV_KEY, BTN_TOUCH, 0},    {EV_KEY, BTN_STYLUS, 0},   {EV_KEY, BTN_TOOL_PEN, 0},
            {EV_SYN, SYN_REPORT, 0},
        };
        for (const auto& e : events) {
            input_event event{};
            event.type = static_cast<std::uint16_t>(e.type);
            event.code = static_cast<std::uint16_t>(e.code);
            event.value = e.value;
            // feed answers true when an event completes a frame. The 13 events hold four
            // SYN_REPORTs, so the chain is called four times, each time with a fresh batch.
            if (!decoder.feed(event))
                continue;
            notification_batch batch;
            decoder.end_frame(0, batch);
            chain.frame(4, batch, decoder.packet_size());
        }
    }
    // The context id in the upper bits and 1 in the low byte: 4 * 256 + 1 = 1025.
    const STYLUS_ID id = 4 << 8 | 1;
    const std::string stylus = std::to_string(id);
    std::vector<std::string> calls = plugin.calls();
    // Frame 1 brings the pen into range with an in-air packet, frame 2 sets it down, frame 3
    // presses the button and sends a packet, and frame 4 lifts the pen, releases the button and
    // leaves range, in that order.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"StylusInRange 4 " + stylus, "InAirPackets 1", "StylusDown",
                                        "StylusButtonDown " + stylus + " 1 200,300", "Packets 1", "StylusUp",
                                        "StylusButtonUp " + stylus + " 1 200,300", "StylusOutOfRange 4 " + stylus}));
    // X in ink units, Y without resolution in device units, pressure raw.
    EXPECT_EQ(plugin.packets(),
              (std::vector<std::vector<LONG>>{{200, 300, 0}, {200, 300, 9}, {200, 300, 9}, {200, 300, 9}}));
    for (const StylusInfo& info : plugin.infos()) {
        EXPECT_EQ(info.tcid, 4u);
        EXPECT_EQ(info.cid, id);
        EXPECT_FALSE(info.bIsInvertedCursor);
    }
    calls = packets_only.calls();
    // In-air packets are a separate interest, so only the packet of frame 3 arrives here.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()), std::vector<std::string>{"Packets 1"});
    EXPECT_EQ(plugin.references.load(), 1) << "released with the chain";
}

// A tablet that comes while the stylus reads reaches the plugins that asked
// for it as a tablet object of the binding's, which lives as long as they
// hold it.
TEST(PluginChain, ATabletAddedReachesThePluginsAsATabletObject)
{
    tablet_device added = pen(9);
    added.name = "HUION PenTablet Pen";
    recording_plugin plugin, removals_only;
    removals_only.interest = RTSDI_TabletRemoved;
    com_ptr<IInkTablet> kept;
    // The reference taken here becomes the smart pointer's, as put() hands out its empty slot. It
    // keeps the tablet alive after the notification and after the chain is destroyed.
    plugin.on_tablet_added = [&](IInkTablet* tablet) {
        tablet->AddRef();
        *kept.put() = tablet;
    };
    {
        plugin_chain chain(nullptr);
        ASSERT_EQ(chain.add(0, &plugin), S_OK);
        ASSERT_EQ(chain.add(1, &removals_only), S_OK);
        // Index 1 and context 10, one above event number 9. The removal that follows names the
        // tablet by that index, not by its context.
        chain.added({1, 10, added, packet_layout(added, default_desired_properties())});
        chain.removed(1);
    }
    const std::vector<std::string> calls = plugin.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"TabletAdded HUION PenTablet Pen", "TabletRemoved 1"}));
    // The plugin interested in removals alone is not told of the tablet that was added.
    const std::vector<std::string> removals = removals_only.calls();
    EXPECT_EQ(std::vector<std::string>(removals.begin() + 3, removals.end()),
              std::vector<std::string>{"TabletRemoved 1"});
    // Looked up after the chain is gone, so the object must carry its own device description. A
    // null answer would mean that it is not one of the binding's tablets.
    const tablet_device* device = device_of(kept.get());
    ASSERT_NE(device, nullptr) << "the binding's own tablet object";
    EXPECT_EQ(device->devnode, added.devnode);
}
