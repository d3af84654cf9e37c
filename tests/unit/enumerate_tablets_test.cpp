#include <gtest/gtest.h>

#include <vector>

#include "doubles/capture_stdout.h"
#include "doubles/fake_tablets.h"
#include "doubles/system_text.h"
#include "inventory/enumerate_tablets.h"

using Halvorn::Win32::com_apartment;
using Halvorn::Win32::com_ptr;

namespace {

fake_tablet_spec tablet_named(const wchar_t* name, TabletDeviceKind kind)
{
    fake_tablet_spec spec;
    spec.name = name;
    spec.kind = kind;
    return spec;
}

struct enumeration {
    std::string text;
    std::wstring chosen;  // empty when none
    std::string failure;
};

enumeration enumerate(std::vector<fake_tablet_spec> tablets, std::optional<size_t> default_index, LONG index)
{
    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    fake_tablet_collection collection(std::move(tablets), default_index);
    enumeration result;
    {
        capture_stdout capture;
        try {
            com_ptr<IInkTablet> chosen = EnumerateTablets(index);
            if (chosen) {
                BSTR name = nullptr;
                chosen->get_Name(&name);
                result.chosen = name;
                SysFreeString(name);
            }
        } catch (const std::system_error& e) {
            result.failure = e.what();
        }
        result.text = capture.text();
    }
    EXPECT_EQ(fake_tablet_collection::live_tablets(), 0) << "a reference was leaked";
    return result;
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

const char* const k_out_of_range = "** command line index override out of range, ignoring **\n";
const char* const k_override = "** command line index override - using this device **\n";

}  // namespace

TEST(EnumerateTablets, SelectionRules)
{
    const std::vector<fake_tablet_spec> mixed = {
        tablet_named(L"pen A", TDK_Pen),
        tablet_named(L"touch", TDK_Touch),
        tablet_named(L"pen B", TDK_Pen),
        tablet_named(L"mouse", TDK_Mouse),
    };
    struct {
        LONG index;
        const wchar_t* chosen;
        bool out_of_range;
        bool override_message;
    } cases[] = {
        {-1, L"pen B", false, false},  // the last pen wins
        {1, L"touch", false, true},    // any kind at the index given
        {3, L"mouse", false, true},
        {0, L"pen A", false, true},
        {4, L"pen B", true, false},  // out of range behaves as -1
        {2147483647, L"pen B", true, false},
        {-5, L"", false, false},  // other negatives choose none
        {-2147483647 - 1, L"", false, false},
    };
    for (const auto& c : cases) {
        const enumeration e = enumerate(mixed, 0, c.index);
        EXPECT_EQ(e.failure, "") << c.index;
        EXPECT_EQ(e.chosen, c.chosen) << c.index;
        EXPECT_EQ(occurrences(e.text, k_out_of_range), c.out_of_range ? 1u : 0u) << c.index;
        EXPECT_EQ(occurrences(e.text, k_override), c.override_message ? 1u : 0u) << c.index;
        EXPECT_EQ(occurrences(e.text, "DeviceKind: "), 5u) << "four items and the default, index " << c.index;
    }
}

TEST(EnumerateTablets, ReportOrderAndMessagesPlace)
{
    const enumeration e = enumerate({tablet_named(L"touch", TDK_Touch), tablet_named(L"pen", TDK_Pen)}, 1, 0);
    const size_t item0 = e.text.find("Item(0):\nName: touch\n");
    const size_t override_at = e.text.find(k_override);
    const size_t item1 = e.text.find("Item(1):\nName: pen\n");
    const size_t default_at = e.text.find("DefaultTablet:\nName: pen\n");
    EXPECT_EQ(e.text.rfind("CLSID_InkTablets:\nCount=2\nItem(0):\n", 0), 0u) << e.text;
    EXPECT_LT(item0, override_at);
    EXPECT_LT(override_at, item1);
    EXPECT_LT(item1, default_at);
    EXPECT_NE(default_at, std::string::npos);
}

TEST(EnumerateTablets, NoTabletsEndsAtTheDefaultTablet)
{
    struct {
        LONG index;
        const char* text;
    } cases[] = {
        {-1, "CLSID_InkTablets:\nCount=0\nDefaultTablet:\n"},
        {0, "CLSID_InkTablets:\nCount=0\n** command line index override out of range, ignoring **\nDefaultTablet:\n"},
    };
    for (const auto& c : cases) {
        const enumeration e = enumerate({}, std::nullopt, c.index);
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.failure, system_text(static_cast<HRESULT>(0x80040212u)));
    }
}

TEST(EnumerateTablets, IndexOneWithOneTablet)
{
    const enumeration e = enumerate({tablet_named(L"only pen", TDK_Pen)}, 0, 1);
    EXPECT_EQ(e.text.find(std::string("Count=1\n") + k_out_of_range), e.text.find("Count=1\n"));
    EXPECT_EQ(e.chosen, L"only pen");
}

TEST(EnumerateTablets, MissingCollectionClassCarriesContext)
{
    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    fake_tablet_collection collection({}, std::nullopt);  // puts the real class back afterwards
    collection.unregister_class();
    capture_stdout capture;
    try {
        EnumerateTablets(-1);
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.what(), "CoCreateInstance: " + system_text(REGDB_E_CLASSNOTREG));
    }
    EXPECT_EQ(capture.text(), "CLSID_InkTablets:\n");
}
