// The tablets as the reports name them: each tablet of the inventory with
// its index, and, once the stylus is enabled, the packet layout of each
// tablet it reads and the device's time of each frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/device_identity.h"
#include "report/tablet_findings.h"
#include "report/tablet_health.h"
#include "report/tablet_name.h"
#include "tabletpc/stylus_contact_info.h"
#include "tabletpc/stylus_frame_info.h"
#include "win32/holders.h"

namespace report {

// A tablet of the inventory, in the collection's order.
struct inventory_tablet {
    LONG index;
    tablet_name name;
    TabletDeviceKind kind;
    Halvorn::Win32::com_ptr<IInkTablet> tablet;
    std::optional<device_identity> identity;
};

// Every tablet the collection holds now; failures throw like the
// inventory's.
std::vector<inventory_tablet> ListTablets();

// A tablet the stylus reads.
struct session_tablet {
    LONG index = -1;  // in the inventory; -1 when it is not there
    tablet_name name;
    std::string node;  // where the tablet tells it
    TabletDeviceKind kind = TDK_Pen;
    std::vector<PACKET_PROPERTY> properties;  // in packet order
    std::vector<std::string> names;           // each value's short name, or its GUID
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    int x_resolution_index = -1;              // where X and Y are, for centimetres
    ULONG maximum_cursors = 0;                // as the tablet advertises them (IInkTablet3); 0: unknown
    // One physical device's nodes share it (bus, vendor, product, and phys
    // up to its last '/'); empty where the tablet does not tell.
    std::string physical;
};

// A tablet the stylus announced with TabletAdded.
struct added_tablet {
    TABLET_CONTEXT_ID id;
    bool came_back;    // the session knew it: it went away and is back
    std::string node;  // where the tablet tells it is read now
};

// Which frame a notification belongs to, and when the device made it.
struct frame_time {
    std::uint64_t serial;
    std::int64_t microseconds;
    bool device_clock;  // from the device; false: when the notification came
};

// Used on the stylus thread from RealTimeStylusEnabled on; built on the
// main thread from the inventory.
class session_tablets {
public:
    explicit session_tablets(std::vector<inventory_tablet> inventory) : m_inventory(std::move(inventory)) {}
    session_tablets(const session_tablets&) = delete;
    session_tablets& operator=(const session_tablets&) = delete;

    // Learns the layout of every tablet the stylus reads, and whether the
    // stylus tells the frames' times.
    void enabled(IRealTimeStylus* source, ULONG count, const TABLET_CONTEXT_ID* ids);
    // Asks the stylus what each tablet sent and lost; forgets the stylus.
    void disabled(IRealTimeStylus* source);
    // A tablet TabletAdded announced: known again, or learnt (its layout,
    // and where the inventory does not have it, its name, node and kind).
    // Nothing when the stylus does not know the tablet object.
    std::optional<added_tablet> added(IRealTimeStylus* source, IInkTablet* tablet);
    // The tablet TabletRemoved's index names: as the stylus tells it where
    // it does (IStylusTabletIndex), else the tablet of that inventory
    // index; 0 for none read.
    TABLET_CONTEXT_ID removed(IRealTimeStylus* source, LONG index) const;
    // Inside a notification: the frames read from the tablet so far, where
    // the stylus tells it.
    std::optional<std::uint64_t> frames_read_now(TABLET_CONTEXT_ID id) const;

    const session_tablet* find(TABLET_CONTEXT_ID id) const;
    // The tablets read, by context id.
    const std::map<TABLET_CONTEXT_ID, session_tablet>& tablets() const { return m_tablets; }
    const std::vector<inventory_tablet>& inventory() const { return m_inventory; }
    // Input per tablet, as the stylus told it when disabled; false where
    // it did not.
    bool counts(TABLET_CONTEXT_ID id, STYLUS_INPUT_COUNTS& counts) const;
    // What the tablet's frames held, as the stylus told it when disabled;
    // `known` false where it did not.
    input_content content(TABLET_CONTEXT_ID id) const;
    // What the findings need of the same: frames that moved with no tool
    // in range, and whether read times were told.
    findings_content content_for_findings(TABLET_CONTEXT_ID id) const;
    // Inside a notification: the frame as the findings take it; from the
    // notifications' own clock where the stylus does not tell.
    finding_frame frame_for_findings();

    // Inside a notification: the kernel's name of the stylus' tool and the
    // frame's tool-type id, where the stylus tells them.
    tool_identity identify(STYLUS_ID stylus);
    // The kernel's name of a button, or empty.
    std::string button_name(TABLET_CONTEXT_ID tablet, const GUID& button);

    // The tablet a stylus was last seen on: button notifications name the
    // stylus only. 0 when it was never seen.
    void saw(STYLUS_ID stylus, TABLET_CONTEXT_ID tablet) { m_stylus_tablets[stylus] = tablet; }
    TABLET_CONTEXT_ID tablet_of(STYLUS_ID stylus) const
    {
        const auto found = m_stylus_tablets.find(stylus);
        return found == m_stylus_tablets.end() ? 0 : found->second;
    }

    // Inside a notification about a touch contact with multi-touch on, where
    // the stylus tells it: the contact's tracking id and slot.
    std::optional<STYLUS_CONTACT_INFO> contact() const;

    // The frame of the notification being delivered: the device's own time
    // where the stylus tells it, else the time since enabling; the serial
    // then counts notifications.
    frame_time now();

private:
    // The tablet of `id` as the stylus describes it and the inventory names it.
    session_tablet learn(IRealTimeStylus* source, TABLET_CONTEXT_ID id) const;

    std::vector<inventory_tablet> m_inventory;
    std::map<TABLET_CONTEXT_ID, session_tablet> m_tablets;
    std::map<TABLET_CONTEXT_ID, STYLUS_INPUT_COUNTS> m_counts;
    std::map<TABLET_CONTEXT_ID, input_content> m_content;
    std::map<TABLET_CONTEXT_ID, findings_content> m_findings_content;
    std::map<STYLUS_ID, TABLET_CONTEXT_ID> m_stylus_tablets;
    IStylusFrameInfo* m_frames = nullptr;  // the stylus' own, while it notifies
    IStylusContactInfo* m_contacts = nullptr;
    std::chrono::steady_clock::time_point m_enabled_at{};
    std::uint64_t m_notifications = 0;
};

// The short name of a property: its name in the desired description, or
// its GUID.
std::string PropertyName(const GUID& guid);

// Each value of the tablet's packets with its advertised range in the unit
// the packets carry it in: X and Y in 0.01 mm from the axis' minimum where
// the axis has a length unit, every other value in device units.
std::vector<value_info> PacketValues(const session_tablet& tablet);

}  // namespace report
