/*
 * Follows the contacts of a touch screen from begin through packet to end or removed, and keeps
 * one record each plus running totals. While a contact is down, m_down leads from its stylus id to
 * its record; once it is erased there, later packets for that id are ignored. pen changes the pen
 * count that begin reads to mark new contacts.
 */
#include "report/touch_contacts.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// Kept indices run from 0 to 4095, so 4096 can never be a real index and marks a contact without
// an entry.
constexpr std::size_t k_not_kept = touch_contacts::k_most_kept;

}  // namespace

contact_record* touch_contacts::find(unsigned int stylus)
{
    const auto found = m_down.find(stylus);
    if (found == m_down.end())
        return nullptr;
    // The pointer holds only until m_kept next grows, so callers look it up afresh.
    return found->second == k_not_kept ? &m_unkept : &m_kept[found->second];
}

void touch_contacts::begin(unsigned int stylus, long long tracking_id, int slot, std::int64_t time_us)
{
    if (find(stylus) != nullptr)
        end(stylus, false, time_us);  // a notification missed: the platform's order was not kept
    contact_record record;
    record.tracking_id = tracking_id;
    record.slot = slot;
    record.begin_us = time_us;
    record.end_us = time_us;
    record.with_pen = m_pens > 0;
    ++m_seen;
    ++m_per_slot[slot];
    if (record.with_pen)
        ++m_with_pen;
    if (m_kept.size() < k_most_kept) {
        m_down[stylus] = m_kept.size();
        m_kept.push_back(record);
    } else {
        m_down[stylus] = k_not_kept;
        m_unkept = record;
    }
    // Read after the insertion, so the contact counts itself: with two already down it gets 3.
    find(stylus)->down_at_begin = m_down.size();
    if (m_down.size() > m_most) {
        m_most = m_down.size();
        m_most_us = time_us;
    }
}

void touch_contacts::packet(unsigned int stylus, long long x, long long y, long long major, std::int64_t time_us)
{
    contact_record* c = find(stylus);
    if (c == nullptr)
        return;
    if (c->packets == 0) {
        c->first_x = x;
        c->first_y = y;
    } else {
        // Once set it stays set, even if the contact returns to its first position.
        c->moved = c->moved || x != c->first_x || y != c->first_y;
        c->farthest = std::max(c->farthest, std::hypot(static_cast<double>(x - c->first_x),
                                                       static_cast<double>(y - c->first_y)));
    }
    // From (0,0) to (3,4) and back, path is 10 while farthest stays 5.
    if (c->packets > 0)
        c->path += std::hypot(static_cast<double>(x - c->last_x), static_cast<double>(y - c->last_y));
    c->last_x = x;
    c->last_y = y;
    ++c->packets;
    if (time_us > c->end_us)
        c->end_us = time_us;
    if (major >= 0 && major > c->most_major)
        c->most_major = major;
}

void touch_contacts::end(unsigned int stylus, bool replaced, std::int64_t time_us)
{
    contact_record* c = find(stylus);
    if (c == nullptr)
        return;
    c->ended = true;
    c->replaced = replaced;
    if (time_us > c->end_us)
        c->end_us = time_us;
    if (replaced)
        ++m_replaced;
    m_down.erase(stylus);
}

void touch_contacts::removed(std::int64_t time_us)
{
    for (const auto& down : m_down) {
        contact_record& c = down.second == k_not_kept ? m_unkept : m_kept[down.second];
        c.gone = true;
        if (time_us > c.end_us)
            c.end_us = time_us;
        ++m_gone;
    }
    m_down.clear();
}

void touch_contacts::pen(bool in_range)
{
    // A leave without an arrival stops at zero; below it, the next arrival would go uncounted.
    m_pens += in_range ? 1 : -1;
    if (m_pens < 0)
        m_pens = 0;
    if (!in_range || m_pens != 1)
        return;
    // Contacts already down when the pen comes count as with it.
    for (const auto& down : m_down) {
        contact_record& c = down.second == k_not_kept ? m_unkept : m_kept[down.second];
        if (!c.with_pen) {
            c.with_pen = true;
            ++m_with_pen;
        }
    }
}

}  // namespace report
