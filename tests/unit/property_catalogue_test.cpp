// The packet property catalogue against the platform's published
// identifiers, written out here independently of the program's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "inventory/property_catalogue.h"

namespace {

// One row of the reference table. The label and the GUID are held against g_str_guids, the GUID
// once more against g_desc, and the short name against g_desc_names, all at the same index.
struct published_property {
    const char* label;
    const char* guid;
    const char* short_name;  // null: never requested for packets
};

// The order is part of the check, since row i is compared with entry i. A row without a short name
// has to stay behind all rows that have one.
const published_property k_published[] = {
    {"STR_GUID_X", "{598A6A8F-52C0-4BA0-93AF-AF357411A561}", "X"},
    {"STR_GUID_Y", "{B53F9F75-04E0-4498-A7EE-C30DBB5A9011}", "Y"},
    {"STR_GUID_Z", "{735ADB30-0EBB-4788-A0E4-0F316490055D}", "Z"},
    {"STR_GUID_PAKETSTATUS", "{6E0E07BF-AFE7-4CF7-87D1-AF6446208418}", "PACKET_STATUS"},
    {"STR_GUID_TIMERTICK", "{436510C5-FED3-45D1-8B76-71D3EA7A829D}", "TIMER_TICK"},
    {"STR_GUID_SERIALNUMBER", "{78A81B56-0935-4493-BAAE-00541A8A16C4}", "SERIAL_NUMBER"},
    {"STR_GUID_NORMALPRESSURE", "{7307502D-F9F4-4E18-B3F2-2CE1B1A3610C}", "NORMAL_PRESSURE"},
    {"STR_GUID_TANGENTPRESSURE", "{6DA4488B-5244-41EC-905B-32D89AB80809}", "TANGENT_PRESSURE"},
    {"STR_GUID_BUTTONPRESSURE", "{8B7FEFC4-96AA-4BFE-AC26-8A5F0BE07BF5}", "BUTTON_PRESSURE"},
    {"STR_GUID_XTILTORIENTATION", "{A8D07B3A-8BF0-40B0-95A9-B80A6BB787BF}", "X_TILT_ORIENTATION"},
    {"STR_GUID_YTILTORIENTATION", "{0E932389-1D77-43AF-AC00-5B950D6D4B2D}", "Y_TILT_ORIENTATION"},
    {"STR_GUID_AZIMUTHORIENTATION", "{029123B4-8828-410B-B250-A0536595E5DC}", "AZIMUTH_ORIENTATION"},
    {"STR_GUID_ALTITUDEORIENTATION", "{82DEC5C7-F6BA-4906-894F-66D68DFC456C}", "ALTITUDE_ORIENTATION"},
    {"STR_GUID_TWISTORIENTATION", "{0D324960-13B2-41E4-ACE6-7AE9D43D2D3B}", "TWIST_ORIENTATION"},
    {"STR_GUID_PITCHROTATION", "{7F7E57B7-BE37-4BE1-A356-7A84160E1893}", "PITCH_ROTATION"},
    {"STR_GUID_ROLLROTATION", "{5D5D5E56-6BA9-4C5B-9FB0-851C91714E56}", "ROLL_ROTATION"},
    {"STR_GUID_YAWROTATION", "{6A849980-7C3A-45B7-AA82-90A262950E89}", "YAW_ROTATION"},
    {"STR_GUID_WIDTH", "{BAABE94D-2712-48F5-BE9D-8F8B5EA0711A}", "WIDTH"},
    {"STR_GUID_HEIGHT", "{E61858D2-E447-4218-9D3F-18865C203DF4}", "HEIGHT"},
    {"STR_GUID_FINGERCONTACTCONFIDENCE", "{E706C804-57F0-4F00-8A0C-853D57789BE9}", "FINGERCONTACTCONFIDENCE"},
    {"STR_GUID_DEVICE_CONTACT_ID", "{02585B91-049B-4750-9615-DF8948AB3C9C}", nullptr},
};

std::string narrow(const wchar_t* text)
{
    std::string out;
    // A character outside ASCII becomes '?', which no GUID text contains, so it shows up as a
    // mismatch instead of being cut down to some valid digit.
    for (; *text != L'\0'; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

std::string braced_text(const GUID& guid)
{
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, plus the terminating zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

}  // namespace

TEST(PropertyCatalogue, IsThePublishedTableInItsOrder)
{
    // One index runs over both tables below, so a different length has to stop the build before it
    // can lead past an end.
    static_assert(sizeof k_published / sizeof k_published[0] == k_catalogue_size);
    std::size_t requested = 0;
    for (std::size_t i = 0; i < k_catalogue_size; ++i) {
        const published_property& p = k_published[i];
        std::string padded = p.label;
        // The program's labels are filled with blanks to 35 characters: "STR_GUID_X" has 10 and
        // gets 25 more.
        padded.resize(35, ' ');
        EXPECT_EQ(g_str_guids[i].label, padded) << i;
        EXPECT_EQ(narrow(g_str_guids[i].guid_string), p.guid) << i;
        if (p.short_name == nullptr)
            continue;
        // `requested` counts the named rows so far and equals i only while no unnamed row came
        // before. With an unnamed row at 5, row 6 would meet a count of 5 and stop the test,
        // before g_desc is read at the wrong place.
        ASSERT_EQ(i, requested) << "requested properties come first, in catalogue order";
        EXPECT_EQ(braced_text(g_desc[i]), p.guid) << i;
        EXPECT_STREQ(g_desc_names[i], p.short_name) << i;
        ++requested;
    }
    EXPECT_EQ(requested, k_desired_size);
    EXPECT_STREQ(g_desc_names[k_desired_x], "X");
    EXPECT_STREQ(g_desc_names[k_desired_y], "Y");
    EXPECT_STREQ(g_desc_names[k_desired_normal_pressure], "NORMAL_PRESSURE");
}
