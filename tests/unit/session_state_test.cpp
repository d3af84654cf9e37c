// BuildPropertyMaps: the two maps and the two listings.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/packet_layout.h"

namespace {

std::vector<int> unmatched_except(std::vector<std::pair<int, int>> entries)
{
    std::vector<int> map(k_desired_size, -1);
    for (const auto& [desired, packet] : entries)
        map[desired] = packet;
    return map;
}

TEST(PropertyMaps, PenLayoutMapsBothWaysAndLists)
{
    const std::string listing = publish_layout(pen_layout());
    EXPECT_EQ(g_props2desc, (std::vector<int>{0, 1, 6}));
    EXPECT_EQ(g_desc2props, unmatched_except({{0, 0}, {1, 1}, {6, 2}}));
    EXPECT_EQ(listing, "g_props2desc=\n"
                       "0 --> 0\n"
                       "1 --> 1\n"
                       "2 --> 6\n"
                       "props=\n"
                       "X  min:    0 max:      31496 units:           2 res: 1000\n"
                       "Y  min:    0 max:      19685 units:           2 res: 1000\n"
                       "NORMAL_PRESSURE  min:    0 max:       1023 units:           0 res: 0\n");
    EXPECT_TRUE(PacketLayoutComplete());
}

TEST(PropertyMaps, ListingLineOfTheDocumentedExample)
{
    const std::string listing = publish_layout({desired_property(0, 0, 31496, PROPERTY_UNITS_INCHES, 2540.0f)});
    EXPECT_NE(listing.find("\nX  min:    0 max:      31496 units:           1 res: 2540\n"), std::string::npos)
        << listing;
}

TEST(PropertyMaps, EmptyDescriptionListsHeadersOnly)
{
    const std::string listing = publish_layout({});
    EXPECT_TRUE(g_props2desc.empty());
    EXPECT_EQ(g_desc2props, std::vector<int>(k_desired_size, -1));
    EXPECT_EQ(listing, "g_props2desc=\nprops=\n");
}

TEST(PropertyMaps, MapsAreRebuiltWhateverTheyHeldBefore)
{
    g_props2desc.assign(7, 3);
    g_desc2props.assign(30, 5);
    publish_layout({desired_property(1, 0, 10, PROPERTY_UNITS_DEFAULT, 0.0f)});
    EXPECT_EQ(g_props2desc, (std::vector<int>{1}));
    EXPECT_EQ(g_desc2props, unmatched_except({{1, 0}}));
}

TEST(PropertyMaps, UnmatchedPropertyShowsMinusOneAndItsGuid)
{
    const std::string listing = publish_layout(
        {desired_property(0, 0, 100, PROPERTY_UNITS_CENTIMETERS, 10.0f), contact_id_property(),
         desired_property(1, 0, 100, PROPERTY_UNITS_CENTIMETERS, 10.0f)});
    EXPECT_EQ(g_props2desc, (std::vector<int>{0, -1, 1}));
    EXPECT_EQ(g_desc2props, unmatched_except({{0, 0}, {1, 2}}));
    EXPECT_NE(listing.find("\n1 --> -1\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\n{02585B91-049B-4750-9615-DF8948AB3C9C}  min:    0 max:        255 units:           0 "
                           "res: 0\n"),
              std::string::npos)
        << listing;
}

TEST(PropertyMaps, DuplicatedGuidMapsBothToOneDesiredIndexFirstWins)
{
    const std::string listing = publish_layout({desired_property(0, 0, 1, PROPERTY_UNITS_DEFAULT, 0.0f),
                                                desired_property(1, 0, 1, PROPERTY_UNITS_DEFAULT, 0.0f),
                                                desired_property(6, 0, 511, PROPERTY_UNITS_DEFAULT, 0.0f),
                                                desired_property(6, 0, 1023, PROPERTY_UNITS_DEFAULT, 0.0f)});
    EXPECT_EQ(g_props2desc, (std::vector<int>{0, 1, 6, 6}));
    EXPECT_EQ(g_desc2props[6], 2);
    EXPECT_NE(listing.find("\n3 --> 6\n"), std::string::npos) << listing;
}

TEST(PropertyMaps, FieldWidthsPadButNeverCut)
{
    const std::string listing =
        publish_layout({desired_property(9, -10, 2147483647, PROPERTY_UNITS_DEGREES, 0.5f),
                        desired_property(13, -2147483647 - 1, -2147483647 - 1,
                                         static_cast<PROPERTY_UNITS>(-2147483647 - 1), 1234567.0f),
                        desired_property(5, 123456, 7, PROPERTY_UNITS_SECONDS, 0.000125f)});
    EXPECT_EQ(listing.substr(listing.find("props=\n")),
              "props=\n"
              "X_TILT_ORIENTATION  min:  -10 max: 2147483647 units:           3 res: 0.5\n"
              "TWIST_ORIENTATION  min:-2147483648 max: -2147483648 units: -2147483648 res: 1.23457e+06\n"
              "SERIAL_NUMBER  min:123456 max:          7 units:           5 res: 0.000125\n");
}

}  // namespace
