// An event stream of any types, codes and values (SYN_DROPPED and frames
// of any length included) through the frame decoder, for a device whose
// description the input gives too. Notifications come in a legal order
// per cursor: in range before anything else, down before up, a button
// down before its up, out of range only with the tip and buttons up and
// nothing after it until in range again; every packet is where its
// notification says and carries the device's state as the events left it.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "fuzzed_device.h"
#include "tabletpc/linux/event_time.h"
#include "tabletpc/linux/ink_units.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/stylus_frames.h"

using namespace tabletpc;

namespace {

constexpr int k_no_contact = -1;  // ABS_MT_TRACKING_ID of an empty slot

// ABS_MT_SLOT lies just below this range and is left out: it chooses a slot and is no value of
// one.
bool is_slot_code(unsigned int code) { return code >= ABS_MT_TOUCH_MAJOR && code <= ABS_MT_TOOL_Y; }

// What the events have told the device, kept apart from the decoder.
struct device_state {
    std::bitset<KEY_CNT> keys;
    std::array<int, ABS_CNT> abs{};
    std::vector<std::array<int, ABS_CNT>> slots;
    // Kept as told, even when no such slot exists; take() tests it before using it as an index.
    int slot = 0;
    int serial = 0;
    int serial_before = 0;    // as the frame before this one left it
    int serial_at_end = 0;
    int primary = 0;  // the slot a single cursor reports: the lowest in contact, else the last one
    // Type A with multi-touch on: contacts by their place in the frame.
    bool type_a = false;
    bool has_tracking_id = false;
    // Cleared at the end of the frame, not after each contact, so a later contact in the same
    // frame keeps the values it does not tell itself.
    std::array<int, ABS_CNT> pending{};
    bool pending_any = false;
    std::size_t places = 0;
    int begun = 0;

    // Puts the values gathered in pending into the next free place. It runs at each SYN_MT_REPORT
    // and again at the end of the frame, for a last contact that no SYN_MT_REPORT closed.
    void end_contact()
    {
        // A SYN_MT_REPORT with no values before it is no contact and takes no place.
        if (!pending_any)
            return;
        pending_any = false;
        // A contact beyond the last place is dropped; pending_any is already false, so its values
        // do not count as another contact.
        if (places >= slots.size())
            return;
        // Read before the copy, which covers ABS_MT_TRACKING_ID too and would overwrite it.
        const int before = slots[places][ABS_MT_TRACKING_ID];
        for (unsigned int code = ABS_MT_TOUCH_MAJOR; code <= ABS_MT_TOOL_Y; ++code)
            slots[places][code] = pending[code];
        int& id = slots[places][ABS_MT_TRACKING_ID];
        // Without tracking ids, a place in use keeps its id and a new one gets the next number.
        // Two contacts in the first frame get 0 and 1; if the second leaves and one comes back
        // later, it gets 2. With tracking ids, a negative one becomes 0, because -1 would make the
        // contact look like an empty slot.
        if (!has_tracking_id)
            id = before != k_no_contact ? before : begun++ & 0x7FFFFFFF;
        else if (id < 0)
            id = 0;
        ++places;
    }

    // Takes one event into the model. Codes are tested against the array sizes before they are
    // used as indexes, since the input may give any code. A key counts as down for every value but
    // 0, so a repeat keeps it down.
    void take(const input_event& e)
    {
        if (e.type == EV_MSC && e.code == MSC_SERIAL)
            serial = e.value;
        if (e.type == EV_KEY && e.code < KEY_CNT)
            keys.set(e.code, e.value != 0);
        if (type_a && e.type == EV_SYN && e.code == SYN_MT_REPORT)
            end_contact();
        if (e.type != EV_ABS || e.code >= ABS_CNT)
            return;
        // The last value told is kept here for slot codes too, apart from the copy that goes into
        // a slot.
        abs[e.code] = e.value;
        if (type_a && is_slot_code(e.code)) {
            pending[e.code] = e.value;
            pending_any = true;
        } else if (e.code == ABS_MT_SLOT)
            slot = e.value;
        else if (is_slot_code(e.code) && slot >= 0 && static_cast<std::size_t>(slot) < slots.size())
            slots[static_cast<std::size_t>(slot)][e.code] = e.value;
    }

    // To be called once the SYN_REPORT has been taken and before packets are compared, as it
    // completes the type-A contacts, the serials and the primary slot.
    void end_frame()
    {
        if (type_a) {
            end_contact();
            // Places the frame did not fill hold no contact any more: a type-A device tells all
            // its contacts in each frame and never says that one has left.
            for (std::size_t place = places; place < slots.size(); ++place)
                slots[place][ABS_MT_TRACKING_ID] = k_no_contact;
            places = 0;
            for (unsigned int code = ABS_MT_TOUCH_MAJOR; code <= ABS_MT_TOOL_Y; ++code)
                pending[code] = 0;
        }
        // Moves the serials on by one frame: if one frame ends with serial 5 and the next with 7,
        // serial_before is 5 and serial_at_end is 7.
        serial_before = serial_at_end;
        serial_at_end = serial;
        // Stops at the first slot in contact. If there is none, primary keeps its value, so the
        // lifting cursor is still compared with the slot it came from.
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (slots[s][ABS_MT_TRACKING_ID] != k_no_contact) {
                primary = static_cast<int>(s);
                break;
            }
        }
    }
};

// What the notifications have said about one cursor.
struct cursor_told {
    bool in_range = false;
    bool inverted = false;
    bool down = false;
    // One bit for each button, numbered by button_index.
    unsigned int buttons = 0;
};

// Follows each cursor through the notifications: order() checks that the sequence is legal and
// packet() that the values match the model. It holds references to the device and the layout,
// which must outlive it.
struct checker {
    const tablet_device& device;
    const std::vector<supported_property>& layout;
    // True when each touch contact is a cursor of its own, with values from its slot; otherwise a
    // single cursor takes its position from the plain axes.
    bool contacts;
    std::map<local_stylus_id, cursor_told> cursors;
    // Each contact's slot as the frame it was last in range left it: a
    // contact whose slot another one takes leaves with those values.
    std::map<int, std::array<int, ABS_CNT>> told_slots;

    // Compares addresses, not GUID values, so a notification must point into k_barrel_button_guids
    // itself. A mouse has two of these buttons and other kinds three; anything else gives -1.
    int button_index(const GUID* button) const
    {
        const int count = device.kind == TDK_Mouse ? 2 : 3;
        for (int i = 0; i < count; ++i) {
            if (button == &k_barrel_button_guids[i])
                return i;
        }
        return -1;
    }

    void order(const stylus_notification& n)
    {
        // Tool ids go up to 8, as BTN_TOOL_LENS - BTN_TOOL_PEN is 7. Contact ids are
        // k_first_contact_id plus the slot.
        FUZZ_CHECK(n.stylus <= BTN_TOOL_LENS - BTN_TOOL_PEN + 1 ||
                       (n.stylus >= k_first_contact_id && n.stylus < k_first_contact_id + k_max_slots),
                   "a cursor id of a tool or a slot");
        const bool is_button = n.kind == stylus_event_kind::button_down || n.kind == stylus_event_kind::button_up;
        FUZZ_CHECK(is_button == (n.button != nullptr), "buttons name their GUID, nothing else does");
        // An id met for the first time gets a fresh entry that is out of range, so its first
        // notification has to be in_range.
        cursor_told& c = cursors[n.stylus];
        if (n.kind == stylus_event_kind::in_range) {
            FUZZ_CHECK(!c.in_range, "in range twice without out of range");
            c = cursor_told{};
            c.in_range = true;
            c.inverted = n.inverted;
            return;
        }
        FUZZ_CHECK(c.in_range, "a notification for a cursor out of range");
        FUZZ_CHECK(n.inverted == c.inverted, "a cursor keeps its end while in range");
        switch (n.kind) {
        case stylus_event_kind::down:
            FUZZ_CHECK(!c.down, "down twice without up");
            c.down = true;
            break;
        case stylus_event_kind::up:
            FUZZ_CHECK(c.down, "up without down");
            c.down = false;
            break;
        case stylus_event_kind::packets:
            FUZZ_CHECK(c.down, "packets without down");
            break;
        case stylus_event_kind::in_air_packets:
            FUZZ_CHECK(!c.down, "in-air packets while down");
            break;
        case stylus_event_kind::button_down: {
            const int i = button_index(n.button);
            // Has to come before the shifts below, as shifting by -1 is undefined.
            FUZZ_CHECK(i >= 0, "a button of the tablet's kind");
            FUZZ_CHECK(!(c.buttons >> i & 1u), "button down twice without up");
            c.buttons |= 1u << i;
            break;
        }
        case stylus_event_kind::button_up: {
            const int i = button_index(n.button);
            FUZZ_CHECK(i >= 0, "a button of the tablet's kind");
            FUZZ_CHECK(c.buttons >> i & 1u, "button up without down");
            c.buttons &= ~(1u << i);
            break;
        }
        case stylus_event_kind::out_of_range:
            FUZZ_CHECK(!c.down, "out of range with the tip down");
            // Buttons still down must have had their own button_up before the cursor leaves.
            FUZZ_CHECK(c.buttons == 0, "out of range with a button down");
            c.in_range = false;
            break;
        case stylus_event_kind::in_range:
            break;
        }
    }

    // The value a layout entry carries for the cursor in `slot`.
    LONG expected(const supported_property& p, const device_state& state, int slot, LONG tick,
                  const std::array<int, ABS_CNT>* told) const
    {
        // told is set for a contact that leaves while another already holds its slot. Its values
        // are then the remembered ones, not the newcomer's.
        const auto slot_value = [&](unsigned int code) {
            return told != nullptr ? (*told)[code] : state.slots[static_cast<std::size_t>(slot)][code];
        };
        // The range for converting a position comes from the multi-touch axis if the device has
        // it, else from the plain axis, else it is all zeros.
        const auto axis = [&](unsigned int code, unsigned int fallback) {
            const device_axis* a = device.axis(code);
            if (a == nullptr)
                a = device.axis(fallback);
            return a != nullptr ? a->info : input_absinfo{};
        };
        // Only x and y are converted to ink units; the axes handled after the switch go into the
        // packet with their raw values.
        switch (p.property) {
        case packet_property::x:
            return contacts ? to_ink_units(slot_value(ABS_MT_POSITION_X), axis(ABS_MT_POSITION_X, ABS_X))
                            : to_ink_units(state.abs[ABS_X], axis(ABS_X, ABS_X));
        case packet_property::y:
            return contacts ? to_ink_units(slot_value(ABS_MT_POSITION_Y), axis(ABS_MT_POSITION_Y, ABS_Y))
                            : to_ink_units(state.abs[ABS_Y], axis(ABS_Y, ABS_Y));
        case packet_property::timer_tick:
            return tick;
        case packet_property::serial_number:
            return state.serial;
        default:
            break;
        }
        FUZZ_CHECK(p.source_type == EV_ABS && p.source_code < ABS_CNT, "other properties come from an axis");
        // The layout names pressure by ABS_PRESSURE, but a contact's own pressure is in its slot
        // when the device has ABS_MT_PRESSURE.
        if (contacts && p.source_code == ABS_PRESSURE && device.axis(ABS_MT_PRESSURE) != nullptr)
            return slot_value(ABS_MT_PRESSURE);
        // Without contacts, slot is the model's primary one, so these values are those of the
        // lowest slot in contact.
        if (is_slot_code(p.source_code))
            return slot_value(p.source_code);
        return state.abs[p.source_code];
    }

    void packet(const stylus_notification& n, const notification_batch& batch, const device_state& state,
                LONG tick) const
    {
        // Compares the packet with the state at the end of the frame, whichever event in the frame
        // caused the notification.
        const std::size_t size = layout.size();
        // Written as a subtraction after the first test so that no sum can overflow. With 4 values
        // to a packet and 8 in the batch, offsets 0 and 4 pass, while 5 leaves only 3 values and
        // fails.
        FUZZ_CHECK(n.packet <= batch.values.size() && batch.values.size() - n.packet >= size,
                   "the packet lies within the batch");
        FUZZ_CHECK(size == 0 || n.packet % size == 0, "packets lie back to back");
        // The inverse of how contact ids are made: k_first_contact_id + 3 is slot 3.
        const int slot = contacts ? static_cast<int>(n.stylus - k_first_contact_id) : state.primary;
        // These kinds may come after the slot was emptied or taken over, so the id check below
        // does not hold them to the slot's present id.
        const bool leaving = n.kind == stylus_event_kind::up || n.kind == stylus_event_kind::button_up ||
                             n.kind == stylus_event_kind::out_of_range;
        const std::array<int, ABS_CNT>* told = nullptr;
        if (contacts) {
            FUZZ_CHECK(n.slot == slot, "a contact names its slot");
            const int now = state.slots[static_cast<std::size_t>(slot)][ABS_MT_TRACKING_ID];
            FUZZ_CHECK(leaving || n.contact == now, "a contact in range carries its slot's tracking id");
            FUZZ_CHECK(n.replaced == (n.kind == stylus_event_kind::out_of_range && now != k_no_contact),
                       "a contact leaves replaced exactly when its slot holds another");
            // The slot is in use although this contact leaves, so its last values must come from
            // told_slots, which still has them from an earlier frame.
            if (leaving && now != k_no_contact) {
                const auto found = told_slots.find(slot);
                FUZZ_CHECK(found != told_slots.end(), "a contact leaves after it was told");
                told = &found->second;
                FUZZ_CHECK(n.contact == (*told)[ABS_MT_TRACKING_ID], "a replaced contact keeps its own id");
            }
        } else {
            FUZZ_CHECK(n.contact == -1 && n.slot == -1 && !n.replaced, "only contacts carry a contact");
        }
        for (std::size_t i = 0; i < size; ++i) {
            const LONG value = batch.values[n.packet + i];
            // A tool that leaves as another comes (only its serial differs)
            // keeps the serial it was told with.
            if (layout[i].property == packet_property::serial_number && !contacts && leaving &&
                value == state.serial_before)
                continue;
            // Every entry but the status must match exactly. Of the status only the inverted and
            // touching bits are checked, and touching only for kinds that settle it: in_range and
            // the button notifications may come with the tip up or down.
            if (layout[i].property != packet_property::packet_status) {
                FUZZ_CHECK(value == expected(layout[i], state, slot, tick, told), "a packet value is the device's state");
                continue;
            }
            FUZZ_CHECK(((value & k_status_inverted) != 0) == n.inverted, "the status shows the cursor's end");
            if (n.kind == stylus_event_kind::down || n.kind == stylus_event_kind::packets)
                FUZZ_CHECK(value & k_status_touching, "a packet of a touching cursor says so");
            if (n.kind == stylus_event_kind::up || n.kind == stylus_event_kind::in_air_packets ||
                n.kind == stylus_event_kind::out_of_range)
                FUZZ_CHECK(!(value & k_status_touching), "a packet of a lifted cursor says so");
        }
    }
};

// The node's state when opened, into the decoder as the stylus reader
// puts it there, and into the model.
void start_from(libevdev* evdev, const tablet_device& device, frame_decoder& decoder, device_state& state)
{
    for (const device_axis& axis : device.axes) {
        // From ABS_MT_SLOT on, values belong to a slot or choose one; they are set below, slot by
        // slot.
        if (axis.code >= ABS_MT_SLOT)
            continue;
        const int value = libevdev_get_event_value(evdev, EV_ABS, axis.code);
        decoder.set_value(EV_ABS, axis.code, value);
        state.abs[axis.code] = value;
    }
    for (unsigned int key : device.keys) {
        const int value = libevdev_get_event_value(evdev, EV_KEY, key);
        decoder.set_value(EV_KEY, key, value);
        state.keys.set(key, value != 0);
    }
    const int slots = libevdev_get_num_slots(evdev);
    // Two limits apply: the decoder is given slots up to k_max_slots, the model only those it has
    // room for. Without slots libevdev gives -1 and the loop does not run.
    for (int slot = 0; slot < slots && slot < k_max_slots; ++slot) {
        for (const device_axis& axis : device.axes) {
            if (axis.code <= ABS_MT_SLOT)
                continue;
            const int value = libevdev_get_slot_value(evdev, static_cast<unsigned int>(slot), axis.code);
            decoder.set_slot_value(slot, axis.code, value);
            if (static_cast<std::size_t>(slot) < state.slots.size())
                state.slots[static_cast<std::size_t>(slot)][axis.code] = value;
        }
    }
    // Decoder and model must begin at the same slot, since events may tell slot values before any
    // ABS_MT_SLOT.
    if (slots > 0) {
        decoder.set_current_slot(libevdev_get_current_slot(evdev));
        state.slot = libevdev_get_current_slot(evdev);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::fuzzed_device input = fuzz::read_fuzzed_device(data, size);
    std::size_t first_event = 0;
    if (input.state_at_open) {
        // The events up to the first SYN_REPORT become the state at opening and are not fed to the
        // decoder. Without a SYN_REPORT this uses up all events, and only the closing frames at
        // the end are decoded.
        while (first_event < input.events.size()) {
            const input_event& e = input.events[first_event++].event;
            if (e.type == EV_SYN && e.code == SYN_REPORT)
                break;
            libevdev_set_event_value(input.evdev.get(), e.type, e.code, e.value);
        }
    }
    const std::optional<tablet_device> device = describe_device(input.evdev.get(), "/dev/input/event0", 0);
    if (!device)
        return 0;
    std::vector<GUID> desired;
    for (std::uint8_t index : input.desired) {
        // Past the catalogue, a GUID no property has.
        desired.push_back(index < k_packet_property_count ? guid_of(static_cast<packet_property>(index))
                                                          : GUID{index, 0, 0, {}});
    }
    const std::vector<supported_property> layout = packet_layout(*device, desired);
    frame_decoder decoder(*device, layout, input.multi_touch);
    FUZZ_CHECK(decoder.packet_size() == layout.size(), "one value per layout entry");

    device_state state;
    // The values from the description are the starting point; start_from replaces those below
    // ABS_MT_SLOT when the input asks for a state at opening.
    for (const device_axis& axis : device->axes)
        state.abs[axis.code] = axis.info.value;
    const device_axis* slots = device->axis(ABS_MT_SLOT);
    // The sum is done in long long, as a maximum of INT_MAX would overflow an int. A maximum of 9
    // gives 10 slots and a negative one gives 1, as does a device without slots.
    const long long slot_count = slots != nullptr ? std::clamp(slots->info.maximum + 1LL, 1LL, 0LL + k_max_slots) : 1;
    std::array<int, ABS_CNT> empty_slot{};
    empty_slot[ABS_MT_TRACKING_ID] = k_no_contact;
    state.slots.assign(static_cast<std::size_t>(slot_count), empty_slot);
    // A touch device that tells multi-touch positions but has no ABS_MT_SLOT is type A: its
    // contacts are known only by their order in the frame.
    state.type_a = input.multi_touch && device->kind == TDK_Touch && slots == nullptr &&
                   device->axis(ABS_MT_POSITION_X) != nullptr && device->axis(ABS_MT_POSITION_Y) != nullptr;
    state.has_tracking_id = device->axis(ABS_MT_TRACKING_ID) != nullptr;
    // Such a device does not say how many contacts it can tell, so the model has room for
    // k_max_slots.
    if (state.type_a)
        state.slots.assign(static_cast<std::size_t>(k_max_slots), empty_slot);
    const bool contacts = input.multi_touch && device->kind == TDK_Touch && (slots != nullptr || state.type_a);
    checker check{*device, layout, contacts, {}, {}};
    // Comes after the slots are assigned, since start_from fills only slots that exist and assign
    // would wipe them.
    if (input.state_at_open)
        start_from(input.evdev.get(), *device, decoder, state);

    notification_batch batch;
    LONG tick = 0;
    // Feeds one event to the model and to the decoder. At the end of a frame the model is
    // completed first, and then each notification is checked against it.
    const auto take = [&](const input_event& e) {
        state.take(e);
        const bool frame_ends = decoder.feed(e);
        FUZZ_CHECK(frame_ends == (e.type == EV_SYN && e.code == SYN_REPORT), "SYN_REPORT alone ends a frame");
        if (!frame_ends)
            return;
        state.end_frame();
        batch.clear();
        decoder.end_frame(++tick, batch);
        // An empty layout would mean a division by zero, hence the 1.
        FUZZ_CHECK(batch.values.size() % std::max<std::size_t>(layout.size(), 1) == 0, "whole packets only");
        for (const stylus_notification& n : batch.notifications) {
            check.order(n);
            check.packet(n, batch, state, tick);
        }
        // A loop of its own, after all packets are checked: storing the values earlier would
        // replace those of a leaving contact with the newcomer's before its packet is compared. A
        // contact that goes up or out of range is not stored, as its slot may be empty or
        // another's by now.
        for (const stylus_notification& n : batch.notifications) {
            if (contacts && n.kind != stylus_event_kind::out_of_range && n.kind != stylus_event_kind::up)
                check.told_slots[n.slot] = state.slots[static_cast<std::size_t>(n.slot)];
        }
    };
    // The reader's times: each event stamped from the input's gaps, any
    // seconds and microseconds a broken node could give.
    std::uint64_t clock = 0;
    for (std::size_t i = first_event; i < input.events.size(); ++i) {
        input_event e = input.events[i].event;
        // Unsigned arithmetic wraps around without being undefined. The shift by 0 to 63 spreads
        // the seconds over every size, from full 64-bit values down to 0 and -1.
        clock = clock * 6364136223846793005u + input.events[i].microseconds;
        e.input_event_sec =
            static_cast<decltype(e.input_event_sec)>(static_cast<std::int64_t>(clock) >> (clock & 63));
        // The gap is read as a signed number and lowered by 1000 in 64 bits: 1000 gives 0, 0 gives
        // -1000 and 0xFFFFFFFF gives -1001.
        e.input_event_usec = static_cast<decltype(e.input_event_usec)>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(input.events[i].microseconds)) - 1000);
        const std::int64_t us = event_microseconds(e);
        FUZZ_CHECK(us <= k_event_time_limit_us && us >= -k_event_time_limit_us, "an event's time within its limits");
        // Odd times only have to stay within the limits above; the others must come through
        // unchanged.
        if (!event_time_is_odd(e))
            FUZZ_CHECK(us == static_cast<std::int64_t>(e.input_event_sec) * 1000000 + e.input_event_usec,
                       "a time the kernel gives is taken as it is");
        take(e);
    }

    // A last frame lets go of every key and contact, so a release the
    // decoder forgot shows.
    const auto event = [](unsigned int type, unsigned int code, int value) {
        input_event e{};
        e.type = static_cast<std::uint16_t>(type);
        e.code = static_cast<std::uint16_t>(code);
        e.value = value;
        return e;
    };
    // Ends a frame the input left open, so the releases below stand in a frame of their own and
    // are not lost to a SYN_DROPPED, after which events up to the next SYN_REPORT are to be
    // ignored.
    take(event(EV_SYN, SYN_REPORT, 0));
    // The model knows which keys are down. take() clears the bit just tested and no other, so the
    // loop may change the set it walks through.
    for (unsigned int key = 0; key < KEY_CNT; ++key) {
        if (state.keys.test(key))
            take(event(EV_KEY, key, 0));
    }
    // A type-A frame without contacts ends them all.
    for (long long slot = 0; slot < slot_count && !state.type_a; ++slot) {
        // The slot has to be chosen first, because the tracking id goes to the current one.
        take(event(EV_ABS, ABS_MT_SLOT, static_cast<int>(slot)));
        take(event(EV_ABS, ABS_MT_TRACKING_ID, k_no_contact));
    }
    take(event(EV_SYN, SYN_REPORT, 0));
    // Only tips and buttons are checked here; a cursor may still be in range.
    for (const auto& [stylus, told] : check.cursors)
        FUZZ_CHECK(!told.down && told.buttons == 0, "after every key is let go, no tip or button is down");
    return 0;
}
