// The touch contacts of one touch screen in the summary, as text lines
// and as the summary object's "contacts".
#pragma once

#include <iosfwd>
#include <string>

#include "report/json_writer.h"
#include "report/touch_contacts.h"

namespace report {

struct contact_report_facts {
    const touch_contacts* contacts = nullptr;
    unsigned long advertised_slots = 0;  // 0: the tablet does not say
    bool millimetres = false;            // positions are in 0.01 mm
    std::string pen;                     // the pen of the same device that was traced (UTF-8), or empty
};

void WriteContactsText(std::ostream& out, const contact_report_facts& facts);
void WriteContactsJson(json_writer& json, const contact_report_facts& facts);

}  // namespace report
