#include <gtest/gtest.h>

#include "tabletpc/linux/packet_properties.h"

using namespace tabletpc;

TEST(TabletGuidText, BracedFormInEitherCase)
{
    const GUID& x = guid_of(packet_property::x);
    struct {
        const wchar_t* text;
        bool parses;
    } cases[] = {
        {L"{598A6A8F-52C0-4BA0-93AF-AF357411A561}", true},
        {L"{598a6a8f-52c0-4ba0-93af-af357411a561}", true},
        {L"{598a6A8F-52C0-4bA0-93aF-AF357411a561}", true},
        {L"598A6A8F-52C0-4BA0-93AF-AF357411A561", false},
        {L"{598A6A8F-52C0-4BA0-93AF-AF357411A561", false},
        {L"{598A6A8F-52C0-4BA0-93AF-AF357411A5610", false},  // the right length, no closing brace
        {L"[598A6A8F-52C0-4BA0-93AF-AF357411A561}", false},
        {L"{598A6A8F-52C0-4BA0-93AF-AF357411A561} ", false},
        {L"{598A6A8F52C0-4BA0-93AF-AF357411A561-}", false},
        {L"{598A6A8G-52C0-4BA0-93AF-AF357411A561}", false},
        {L"{598A6A8F-52C0-4BA0-93AF-AF357411A56+}", false},
        {L"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        const std::optional<GUID> guid = parse_guid_text(c.text);
        EXPECT_EQ(guid.has_value(), c.parses) << (c.text ? c.text : L"(null)");
        if (guid && c.parses) {
            EXPECT_EQ(*guid, x);
        }
    }
}

TEST(TabletGuidText, EveryPublishedPropertyRoundTrips)
{
    EXPECT_EQ(parse_guid_text(L"{02585B91-049B-4750-9615-DF8948AB3C9C}").value(),
              guid_of(packet_property::device_contact_id));
    for (std::size_t i = 0; i < k_packet_property_count; ++i) {
        const auto property = static_cast<packet_property>(i);
        EXPECT_EQ(property_of(guid_of(property)), property);
    }
    EXPECT_FALSE(property_of(IID_IUnknown).has_value());
}
