#include <gtest/gtest.h>

#include <string>

#include "doubles/system_text.h"
#include "win32/error.h"

using namespace Halvorn::Win32;

namespace {

std::string what_of_hresult(HRESULT hr, const char* context)
{
    try {
        if (context)
            check_hresult(hr, context);
        else
            check_hresult(hr);
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), hr);
        EXPECT_EQ(&e.code().category(), &hresult_category());
        return e.what();
    }
    return "<no throw>";
}

}  // namespace

TEST(CheckHresult, SuccessCodesPassAndFailuresThrow)
{
    struct {
        HRESULT hr;
        bool throws;
    } cases[] = {{0, false}, {1, false}, {0x7FFFFFFF, false}, {-1, true}, {E_POINTER, true}};
    for (const auto& c : cases) {
        if (c.throws)
            EXPECT_THROW(check_hresult(c.hr), std::system_error) << c.hr;
        else
            EXPECT_NO_THROW(check_hresult(c.hr)) << c.hr;
    }
}

TEST(CheckGdiplus, OnlyOkPasses)
{
    EXPECT_NO_THROW(check_gdiplus(Gdiplus::Ok));
    for (int status : {1, 2, -1}) {
        try {
            check_gdiplus(static_cast<Gdiplus::Status>(status));
            ADD_FAILURE() << status;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), status);
            EXPECT_EQ(&e.code().category(), &gdiplus_category());
            EXPECT_EQ(std::string(e.what()), std::to_string(status));
        }
    }
}

TEST(FailureText, ContextSeparatorAndSystemText)
{
    EXPECT_EQ(what_of_hresult(E_NOINTERFACE, "QueryInterface"), "QueryInterface: " + system_text(E_NOINTERFACE));
    EXPECT_EQ(what_of_hresult(E_POINTER, nullptr), system_text(E_POINTER));
}

TEST(FailureText, CodeWithoutTextShowsTenCharacterHex)
{
    EXPECT_EQ(hresult_category().message(static_cast<int>(0x8BADF00Du)), "0x8badf00d");
    EXPECT_EQ(what_of_hresult(static_cast<HRESULT>(0x80001234u), "CoCreateInstance"), "CoCreateInstance: 0x80001234");
}

TEST(Categories, NamesAndIdentity)
{
    EXPECT_STREQ(hresult_category().name(), "HRESULT");
    EXPECT_STREQ(gdiplus_category().name(), "Gdiplus");
    EXPECT_NE(std::error_code(5, hresult_category()), std::error_code(5, gdiplus_category()));
    EXPECT_EQ(gdiplus_category().message(7), "7");
    EXPECT_EQ(gdiplus_category().message(-3), "-3");
}
