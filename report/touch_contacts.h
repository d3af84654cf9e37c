// One touch screen's contacts, with multi-touch on: each contact from the
// notification that brings it into range to the one that takes it out,
// its time, packets and path; how many were down at once; which slots
// they used. Fed on the stylus thread beside the tablet's health; it
// knows no COM, clock or output.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace report {

struct contact_record {
    long long tracking_id = 0;
    int slot = 0;
    std::int64_t begin_us = 0;
    std::int64_t end_us = 0;  // the latest packet's until it ends
    std::uint64_t packets = 0;
    double path = 0.0;        // in packet units
    bool ended = false;       // out of range before the session ended
    bool gone = false;        // still down when its device went away
    bool replaced = false;    // ended because its slot took another contact, no lift between
    bool with_pen = false;    // down while a pen of the same device was in range
    // What a finding on a contact that never moves, or is far larger than
    // the rest, needs.
    bool moved = false;
    long long first_x = 0, first_y = 0;
    long long last_x = 0, last_y = 0;
    long long most_major = -1;  // -1: the device reports no touch major
    double farthest = 0.0;      // from the first position, in packet units
    std::size_t down_at_begin = 0;  // contacts down once it began, itself among them
};

class touch_contacts {
public:
    // Contacts beyond this many are counted, not kept one by one.
    static constexpr std::size_t k_most_kept = 4096;

    void begin(unsigned int stylus, long long tracking_id, int slot, std::int64_t time_us);
    // A packet of the contact: its position (packet units) and, where
    // known, its touch major (negative: unknown).
    void packet(unsigned int stylus, long long x, long long y, long long major, std::int64_t time_us);
    void end(unsigned int stylus, bool replaced, std::int64_t time_us);
    // A pen of the same device comes into range or leaves it.
    void pen(bool in_range);
    // The device went away: the contacts down go with it, never lifted.
    void removed(std::int64_t time_us);

    // ---- what it kept ----
    std::uint64_t seen() const { return m_seen; }
    std::size_t most_at_once() const { return m_most; }
    std::int64_t most_at_once_us() const { return m_most_us; }  // when the most were first down
    const std::map<int, std::uint64_t>& per_slot() const { return m_per_slot; }
    std::uint64_t replaced() const { return m_replaced; }
    std::uint64_t gone() const { return m_gone; }
    std::uint64_t with_pen() const { return m_with_pen; }
    // Kept contacts, in the order they began; those still down have ended false.
    const std::vector<contact_record>& contacts() const { return m_kept; }
    std::uint64_t not_kept() const { return m_seen - m_kept.size(); }

private:
    contact_record* find(unsigned int stylus);

    std::map<unsigned int, std::size_t> m_down;  // stylus id: index into m_kept, or k_most_kept past it
    contact_record m_unkept;                     // a contact not kept, while down
    std::vector<contact_record> m_kept;
    std::uint64_t m_seen = 0;
    std::size_t m_most = 0;
    std::int64_t m_most_us = 0;
    std::map<int, std::uint64_t> m_per_slot;
    std::uint64_t m_replaced = 0;
    std::uint64_t m_gone = 0;
    std::uint64_t m_with_pen = 0;
    int m_pens = 0;
};

}  // namespace report
