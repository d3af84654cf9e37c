#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabletpc/linux/hotplug_decision.h"

using namespace tabletpc;

namespace {

// A tablet as the kernel describes it: who it is, and where it is now.
tablet_device tablet(const std::string& name, std::uint16_t product, const std::string& phys, int event,
                     TabletDeviceKind kind = TDK_Pen, const std::string& uniq = "")
{
    tablet_device device;
    device.name = name;
    device.id = {0x0003, 0x056A, product, 0x0100};
    device.phys = phys;
    device.uniq = uniq;
    device.devnode = "/dev/input/event" + std::to_string(event);
    device.event_number = event;
    device.kind = kind;
    return device;
}

const std::string k_port = "usb-0000:00:14.0-2/input0";
const std::string k_other_port = "usb-0000:00:14.0-3/input0";

const tablet_device k_intuos = tablet("Wacom Intuos5 touch M Pen", 0x0027, k_port, 3);
const tablet_device k_cintiq = tablet("Wacom Cintiq 13HD Finger", 0x0304, "usb-0000:00:14.0-4/input2", 4, TDK_Touch);

session_entry entry(LONG index, TABLET_CONTEXT_ID context, const tablet_device& device, bool present)
{
    return {index, context, device, present};
}

tablet_device at(tablet_device device, int event)
{
    device.devnode = "/dev/input/event" + std::to_string(event);
    device.event_number = event;
    return device;
}

}  // namespace

TEST(HotplugDecision, SameTabletIsNameIdsPhysAndUniqWhateverTheNode)
{
    tablet_device version = k_intuos;
    version.id.version = 0x0101;
    tablet_device serial = k_intuos;
    serial.uniq = "8HT00A1234";
    struct {
        const char* name;
        tablet_device other;
        bool same;
    } cases[] = {
        {"the same at another node", at(k_intuos, 9), true},
        {"another port", tablet(k_intuos.name, 0x0027, k_other_port, 3), false},
        {"another product", tablet(k_intuos.name, 0x0028, k_port, 3), false},
        {"another firmware version", version, false},
        {"another serial", serial, false},
        {"another name", tablet("Wacom Intuos5 touch M Finger", 0x0027, k_port, 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_tablet(k_intuos, c.other), c.same) << c.name;
}

TEST(HotplugDecision, WhatBecomesOfATabletPluggedIn)
{
    const tablet_device mouse = tablet("QEMU QEMU USB Tablet", 0x0001, "usb-0000:00:01.2-1/input0", 6, TDK_Mouse);
    struct {
        const char* name;
        hotplug_session session;
        tablet_device added;
        added_action action;
        LONG index;                 // read_again, read_new
        TABLET_CONTEXT_ID context;  // read_again, read_new
    } cases[] = {
        // All tablets.
        {"a tablet of the session back, at a new node",
         {true, false, {entry(0, 4, k_intuos, false), entry(1, 5, k_cintiq, true)}, {}},
         at(k_intuos, 7), added_action::read_again, 0, 4},
        {"back at its old node", {true, false, {entry(0, 4, k_intuos, false)}, {}}, k_intuos,
         added_action::read_again, 0, 4},
        {"a new tablet: the event number's context, the next index",
         {true, false, {entry(0, 4, k_intuos, true), entry(2, 5, k_cintiq, true)}, {}},
         tablet("HUION PenTablet Pen", 0x006E, k_other_port, 8), added_action::read_new, 3, 9},
        {"a new tablet at a node whose context a gone tablet keeps",
         {true, false, {entry(0, 4, k_intuos, false), entry(1, 5, k_cintiq, true)}, {}},
         tablet("HUION PenTablet Pen", 0x006E, k_other_port, 3), added_action::read_new, 2, 6},
        {"the same model in another port is another tablet",
         {true, false, {entry(0, 4, k_intuos, false)}, {}}, tablet(k_intuos.name, 0x0027, k_other_port, 5),
         added_action::read_new, 1, 6},
        {"a twin of a tablet read now", {true, false, {entry(0, 4, k_intuos, true)}, {}}, at(k_intuos, 5),
         added_action::read_new, 1, 6},
        {"the first tablet of a session that had none", {true, false, {}, {}}, k_intuos, added_action::read_new, 0,
         4},
        {"a node read already", {true, false, {entry(0, 4, k_intuos, true)}, {}}, k_intuos, added_action::leave_it,
         -1, 0},
        {"an absolute pointer, left out", {true, false, {entry(0, 4, k_intuos, true)}, {}}, mouse,
         added_action::leave_it, -1, 0},
        {"an absolute pointer, taken", {true, true, {entry(0, 4, k_intuos, true)}, {}}, mouse,
         added_action::read_new, 1, 7},
        // Single tablet: the session is the chosen one.
        {"the chosen tablet back", {false, false, {entry(0, 4, k_intuos, false)}, {}}, at(k_intuos, 5),
         added_action::read_again, 0, 4},
        {"the chosen tablet's twin while it is read", {false, false, {entry(0, 4, k_intuos, true)}, {}},
         at(k_intuos, 5), added_action::name_it, -1, 0},
        {"another tablet", {false, false, {entry(0, 4, k_intuos, true)}, {}}, k_cintiq, added_action::name_it, -1,
         0},
        {"another tablet while the chosen one is gone", {false, false, {entry(0, 4, k_intuos, false)}, {}},
         k_cintiq, added_action::name_it, -1, 0},
        {"another tablet, named before", {false, false, {entry(0, 4, k_intuos, true)}, {at(k_cintiq, 9)}},
         k_cintiq, added_action::leave_it, -1, 0},
        {"an absolute pointer is named too", {false, false, {entry(0, 4, k_intuos, true)}, {}}, mouse,
         added_action::name_it, -1, 0},
    };
    for (const auto& c : cases) {
        const added_decision decision = decide_added(c.session, c.added);
        EXPECT_EQ(decision.action, c.action) << c.name << ": " << decision.reason;
        if (c.action == added_action::read_again || c.action == added_action::read_new) {
            EXPECT_EQ(decision.index, c.index) << c.name;
            EXPECT_EQ(decision.context, c.context) << c.name;
        }
        if (c.action == added_action::read_again) {
            EXPECT_EQ(c.session.tablets[decision.entry].context, c.context) << c.name;
        }
    }
}

TEST(HotplugDecision, TheLineNamingATabletNotTraced)
{
    tablet_device hostile = k_cintiq;
    hostile.name = "Cintiq\x1b[2J\xe2\x80\xae";
    EXPECT_EQ(not_traced_line(hostile, k_intuos),
              "inkprobe: /dev/input/event4 (Cintiq\\x1b[2J\\u202e), a touch screen plugged in during the session, is "
              "not traced: this session traces /dev/input/event3 (Wacom Intuos5 touch M Pen) only; start inkprobe "
              "without choosing a tablet to trace every tablet");
}
