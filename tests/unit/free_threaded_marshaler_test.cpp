// CoCreateFreeThreadedMarshaler: an aggregated inner object.
#include <gtest/gtest.h>

#include "doubles/counted_object.h"
#include "winapi_linux/com/free_threaded_marshaler.h"

namespace {

TEST(FreeThreadedMarshaler, InnerUnknownOwnsItsCountAndDelegatesIMarshalToTheOuterObject)
{
    counted_object outer;
    const long before = winapi_linux::com::live_free_threaded_marshalers();
    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(&outer, &inner), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer.count, 1) << "the outer object is not held by its inner object";

    void* self = nullptr;
    EXPECT_EQ(inner->QueryInterface(IID_IUnknown, &self), S_OK);
    EXPECT_EQ(self, inner);
    EXPECT_EQ(inner->Release(), 1u);

    IUnknown* marshal = nullptr;
    EXPECT_EQ(inner->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    ASSERT_NE(marshal, nullptr);
    EXPECT_NE(marshal, inner);
    EXPECT_EQ(outer.count, 2) << "the answer's reference is the outer object's";
    void* counted = nullptr;
    EXPECT_EQ(marshal->QueryInterface(IID_ICounted, &counted), S_OK);
    EXPECT_EQ(counted, static_cast<ICounted*>(&outer));
    outer.Release();
    marshal->Release();
    EXPECT_EQ(outer.count, 1);

    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(inner->QueryInterface(IID_ICounted, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(inner->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    EXPECT_EQ(winapi_linux::com::live_free_threaded_marshalers(), before + 1);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(winapi_linux::com::live_free_threaded_marshalers(), before);
}

TEST(FreeThreadedMarshaler, StandsAloneWithoutOuterObjectAndRefusesANullOut)
{
    IUnknown* inner = nullptr;
    ASSERT_EQ(CoCreateFreeThreadedMarshaler(nullptr, &inner), S_OK);
    IUnknown* marshal = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    EXPECT_EQ(marshal->Release(), 1u);
    EXPECT_EQ(inner->Release(), 0u);

    EXPECT_EQ(CoCreateFreeThreadedMarshaler(nullptr, nullptr), E_POINTER);
}

}  // namespace
