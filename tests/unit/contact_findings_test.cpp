/*
 * Plays small tables of touch contacts through the report classes and checks which contact finding
 * comes out, when and with what figures. run() turns a case into a series of frames, passing
 * frames and removal to the findings object and begins, packets and ends to the contacts object it
 * was given. The test then works out the expected times and figures from the same table, by
 * comparing the contacts' intervals rather than by stepping through frames. A further case
 * therefore needs only a new row, as long as its begins and its removal fall on multiples of 8 ms.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "report/tablet_findings.h"
#include "report/touch_contacts.h"

// The contact findings no Linux replay can bring: a platform that lets a
// contact into a slot beyond those it advertises (the Linux stylus leaves
// such events out), and a touch screen gone with a finger down. Each case
// is contacts (stylus, slot, begin and lift in ms, -1: never lifted) on a
// touch screen advertising some cursors, the device perhaps removed.

namespace {

struct contact_step {
    unsigned int stylus;
    int slot;
    std::int64_t begin_ms, lift_ms;
};

struct contact_case {
    const char* what;
    unsigned long advertised;
    std::vector<contact_step> contacts;
    std::int64_t removed_ms;  // -1: the device stayed
    const char* finding;      // expected, or nullptr for none of the contact findings
};

// The contacts, fed at 8 ms frames as the summary feeds them.
std::vector<report::finding> run(const contact_case& c)
{
    // The ranges leave room for the positions made up below: in these cases x stays under 800 and
    // y under 400, so no contact leaves the tablet.
    const std::vector<report::value_info> values = {{"X", 0, 2937, "0.01 mm"}, {"Y", 0, 1652, "0.01 mm"}};
    report::tablet_health health(values, report::tablet_tools::touch);
    report::tablet_findings findings(values, report::tablet_tools::touch);
    report::touch_contacts contacts;
    // Handed over by address while still empty; the loop below fills this same object.
    findings.contacts(&contacts, c.advertised);
    std::int64_t end_ms = c.removed_ms;
    // A contact never lifted has -1 here and counts by its begin instead. With a removal the
    // result may lie later, as 400 against 240, but the loop stops at the removal.
    for (const contact_step& s : c.contacts)
        end_ms = std::max({end_ms, s.lift_ms, s.begin_ms});
    std::uint64_t serial = 0;
    for (std::int64_t ms = 0; ms <= end_ms; ms += 8) {
        const std::int64_t us = 1000 * ms + 1000;  // the device's clock does not start at 0
        findings.frame({++serial, us, true});
        // A removed_ms of -1 equals no frame time, so the device stays. Otherwise the removal
        // comes before the contacts of its frame, and none of them gets a packet or an end at that
        // time.
        if (ms == c.removed_ms) {
            findings.removed();
            contacts.removed(us);
            break;
        }
        for (const contact_step& s : c.contacts) {
            if (ms == s.begin_ms)
                contacts.begin(s.stylus, 100 + s.stylus, s.slot, us);
            // A contact has a packet in the frame it begins in, but none at its lift time: one
            // from 0 to 96 ms gets twelve, at 0 to 88, and its end at 96.
            if (ms >= s.begin_ms && (s.lift_ms < 0 || ms < s.lift_ms))
                contacts.packet(s.stylus, 300 + 20 * s.slot + ms, 200 + ms / 2, 8, us);
            if (ms == s.lift_ms)
                contacts.end(s.stylus, false, us);
        }
    }
    return findings.findings(health);
}

// The pointer leads into `found` and is valid only as long as that vector lives unchanged.
const report::finding* named(const std::vector<report::finding>& found, const std::string& name)
{
    for (const report::finding& f : found) {
        if (f.name == name)
            return &f;
    }
    return nullptr;
}

// A missing figure fails the test but lets it run on; the -1.0 matches no value expected here.
double figure(const report::finding& f, const std::string& name)
{
    for (const report::figure& fig : f.figures) {
        if (fig.name == name)
            return fig.value;
    }
    ADD_FAILURE() << f.name << " has no figure " << name;
    return -1.0;
}

}  // namespace

TEST(ContactFindings, SlotsBeyondTheAdvertisedAndContactsGoneWithTheirDevice)
{
    const std::vector<contact_case> cases = {
        {"three down on two slots", 2, {{1, 0, 0, 400}, {2, 1, 40, 300}, {3, 2, 80, 200}}, -1,
         "contacts-beyond-slots"},
        {"three down on three slots", 3, {{1, 0, 0, 400}, {2, 1, 40, 300}, {3, 2, 80, 200}}, -1, nullptr},
        {"one cursor advertised is no count of slots", 1, {{1, 0, 0, 400}, {2, 1, 40, 300}}, -1, nullptr},
        {"a slot beyond, one at a time", 2, {{1, 0, 0, 96}, {2, 5, 160, 320}}, -1, "contacts-beyond-slots"},
        {"a finger down when the device went away", 10, {{1, 0, 0, 400}, {2, 1, 40, -1}}, 240, "lost-contact"},
        {"the fingers lifted before the device went away", 10, {{1, 0, 0, 200}, {2, 1, 40, 160}}, 240, nullptr},
    };
    for (const contact_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<report::finding> found = run(c);
        // Each case also checks that the other contact findings stay away, so one cause must not
        // be reported under two names.
        for (const char* name : {"contacts-beyond-slots", "lost-contact", "stuck-contact", "palm"}) {
            if (c.finding == nullptr || name != std::string(c.finding)) {
                EXPECT_EQ(named(found, name), nullptr) << name;
            }
        }
        if (c.finding == nullptr)
            continue;
        const report::finding* f = named(found, c.finding);
        ASSERT_NE(f, nullptr);
        // What the case's contacts make of it, in seconds after the first frame.
        std::vector<double> first;
        std::size_t most = 0;
        double most_s = 0.0;
        int highest = -1;
        for (const contact_step& s : c.contacts) {
            std::size_t down = 0;
            // The contact counts itself, and one that lifts at this very moment no longer counts.
            // Looking only at begins is enough for the peak, since the number down rises at no
            // other time.
            for (const contact_step& o : c.contacts)
                down += o.begin_ms <= s.begin_ms && (o.lift_ms < 0 || o.lift_ms > s.begin_ms) ? 1 : 0;
            // Strictly greater, so the earliest time of the peak is kept. Three contacts begun at
            // 0, 40 and 80 ms give a peak of 3 at 0.08 s.
            if (down > most) {
                most = down;
                most_s = static_cast<double>(s.begin_ms) / 1000.0;
            }
            highest = std::max(highest, s.slot);
            // Either too many at once or a slot number outside 0 to advertised - 1. Slot 5 of 2 is
            // beyond even with a single finger down, and is expected at its begin, 0.16 s.
            const bool beyond = down > c.advertised || static_cast<unsigned long>(s.slot) >= c.advertised;
            // A lift planned after the removal never happens: with the device gone at 240 ms, the
            // contact due to lift at 400 is lost just like the one without a lift, so two are
            // expected, both at 0.24 s.
            const bool gone = c.removed_ms >= 0 && s.begin_ms < c.removed_ms && (s.lift_ms < 0 || s.lift_ms > c.removed_ms);
            if (std::string(c.finding) == "contacts-beyond-slots" ? beyond : gone)
                first.push_back(static_cast<double>(gone ? c.removed_ms : s.begin_ms) / 1000.0);
        }
        EXPECT_EQ(f->level, report::severity::warning);
        EXPECT_EQ(f->count, first.size());
        // Has to stop the test on a mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(f->first.size(), first.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_NEAR(f->first[i].seconds, first[i], 1e-9);
        if (std::string(c.finding) == "contacts-beyond-slots") {
            EXPECT_EQ(figure(*f, "most_at_once"), static_cast<double>(most));
            EXPECT_NEAR(figure(*f, "most_at_once_s"), most_s, 1e-9);
            EXPECT_EQ(figure(*f, "advertised"), static_cast<double>(c.advertised));
            EXPECT_EQ(figure(*f, "highest_slot"), static_cast<double>(highest));
        } else {
            EXPECT_EQ(figure(*f, "gone_with_device"), static_cast<double>(first.size()));
            EXPECT_EQ(figure(*f, "replaced"), 0.0);
        }
    }
}
