#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "doubles/counted_object.h"
#include "doubles/system_text.h"
#include "win32/holders.h"

using namespace Halvorn::Win32;

namespace {

ICounted* adopt(counted_object& object)
{
    object.AddRef();
    return &object;
}

}  // namespace

TEST(ComPtr, EmptyHolderThrowsEPointerWithoutContext)
{
    com_ptr<ICounted> empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.get(), nullptr);
    try {
        empty->AddRef();
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::error_code(E_POINTER, hresult_category()));
        EXPECT_EQ(e.what(), system_text(E_POINTER));
    }
}

TEST(ComPtr, ConvertingConstruction)
{
    com_ptr<ICounted> empty;
    com_ptr<IOther> from_empty(empty);
    EXPECT_FALSE(from_empty);

    counted_object object;
    {
        com_ptr<ICounted> holder;
        *holder.put() = adopt(object);
        try {
            com_ptr<IOther> other(holder);
            ADD_FAILURE();
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.what(), "QueryInterface: " + system_text(E_NOINTERFACE));
        }
        EXPECT_EQ(object.count, 2);
        object.answers_other = true;
        com_ptr<IOther> other(holder);
        EXPECT_TRUE(other);
        EXPECT_EQ(object.count, 3);
    }
    EXPECT_EQ(object.count, 1);
}

TEST(ComPtr, CopyAssignmentAddsBeforeReleasing)
{
    // The holders own every reference, as with an object that frees itself
    // at zero: self-assignment must not drop the last one before taking it again.
    counted_object a, b;
    com_ptr<ICounted> first, second;
    *first.put() = &a;
    *second.put() = &b;

    a.on_release = [](counted_object* object) { EXPECT_GT(object->count, 1) << "the last reference went first"; };
    com_ptr<ICounted>& itself = first;  // `first = first` draws a warning
    first = itself;
    a.on_release = nullptr;
    EXPECT_EQ(a.count, 1);
    EXPECT_TRUE(first);

    com_ptr<ICounted> same;
    *same.put() = adopt(a);
    first = same;  // a second holder of the same object
    EXPECT_EQ(a.count, 2);

    first = second;
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 2);

    com_ptr<ICounted> empty;
    first = empty;
    EXPECT_FALSE(first);
    EXPECT_EQ(b.count, 1);
}

TEST(ComPtr, MoveLeavesSourceEmptyAndCountUnchanged)
{
    counted_object object;
    com_ptr<ICounted> source;
    *source.put() = adopt(object);
    com_ptr<ICounted> target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(target.get(), &object);
    EXPECT_EQ(object.count, 2);
}

TEST(ComPtr, CopiesAndMovesKeepTheCountRight)
{
    counted_object a, b;
    {
        com_ptr<ICounted> first;
        *first.put() = adopt(a);
        com_ptr<ICounted> copy(first);
        EXPECT_EQ(copy.get(), &a);
        EXPECT_EQ(a.count, 3);

        com_ptr<ICounted> other;
        *other.put() = adopt(b);
        other = std::move(copy);  // b's reference goes, a's moves in
        EXPECT_FALSE(copy);
        EXPECT_EQ(other.get(), &a);
        EXPECT_EQ(a.count, 3);
        EXPECT_EQ(b.count, 1);

        first = std::move(other);  // two holders of one object: one reference each
        EXPECT_EQ(a.count, 2);
        com_ptr<ICounted>& itself = first;  // `first = std::move(first)` draws a warning
        first = std::move(itself);
        EXPECT_EQ(first.get(), &a);
        EXPECT_EQ(a.count, 2);

        ICounted* out = nullptr;
        first.copy_to(&out);
        EXPECT_EQ(out, &a);
        EXPECT_EQ(a.count, 3);
        out->Release();
        com_ptr<ICounted> empty;
        empty.copy_to(&out);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
}

TEST(ComPtr, QueryThrowsTryQueryGivesEmpty)
{
    counted_object object;
    com_ptr<ICounted> holder;
    *holder.put() = adopt(object);
    EXPECT_FALSE(holder.try_query<IOther>());
    EXPECT_EQ(object.count, 2);
    try {
        holder.query<IOther>();
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.what(), "QueryInterface: " + system_text(E_NOINTERFACE));
    }
    object.answers_other = true;
    {
        const com_ptr<IOther> tried = holder.try_query<IOther>();
        const com_ptr<IOther> asked = holder.query<IOther>();
        EXPECT_TRUE(tried && asked);
        EXPECT_EQ(object.count, 4);
    }
    EXPECT_EQ(object.count, 2);
    EXPECT_FALSE(com_ptr<ICounted>().try_query<IOther>());
}

TEST(UniqueTaskMemory, FreesWhatThePlatformAllocated)
{
    // A leak here shows under the sanitizers' leak check.
    unique_task_memory<int> block(static_cast<int*>(CoTaskMemAlloc(64 * sizeof(int))));
    ASSERT_NE(block.get(), nullptr);
    block.get()[63] = 7;
    EXPECT_EQ(block.get()[63], 7);
}

TEST(ComPtr, OutAddressEmptiesBeforeReleasing)
{
    static com_ptr<ICounted>* s_holder = nullptr;
    static bool s_seen_empty = false;
    counted_object object;
    object.on_release = [](counted_object*) { s_seen_empty = s_holder->get() == nullptr; };

    com_ptr<ICounted> holder;
    s_holder = &holder;
    *holder.put() = adopt(object);
    ICounted** slot = holder.put();  // releases before the "call" runs
    EXPECT_TRUE(s_seen_empty);
    EXPECT_EQ(object.count, 1);
    EXPECT_EQ(*slot, nullptr);  // a failing call that writes null leaves it empty
    EXPECT_FALSE(holder);
}

TEST(UniqueBstr, FreesWhatItOwns)
{
    unique_bstr text(L"Wacom");
    ASSERT_NE(text.get(), nullptr);
    EXPECT_EQ(SysStringLen(text.get()), 5u);
    EXPECT_STREQ(text.get(), L"Wacom");

    unique_bstr out;
    BSTR* slot = out.put();  // empty: frees null, which is accepted
    *slot = SysAllocString(L"filled");
    EXPECT_STREQ(out.get(), L"filled");
    *out.put() = SysAllocString(L"again");  // the previous string is freed first
    EXPECT_STREQ(out.get(), L"again");
}

namespace {

struct recording_traits {
    using value_type = int;
    static std::vector<int> released;
    static constexpr int empty() { return 0; }
    static void release(int value) { released.push_back(value); }
};
std::vector<int> recording_traits::released;

void write_token(int* out, int value)
{
    if (value != 0)
        *out = value;
}

}  // namespace

TEST(UniqueHandle, OutParamAdoptsOnlyChangedValues)
{
    recording_traits::released.clear();
    {
        unique_handle<recording_traits> token;
        write_token(out_param(token), 0);
        EXPECT_FALSE(token);
        EXPECT_TRUE(recording_traits::released.empty());

        write_token(out_param(token), 7);
        EXPECT_EQ(token.get(), 7);

        write_token(out_param(token), 7);  // unchanged copy: nothing happens
        EXPECT_TRUE(recording_traits::released.empty());

        write_token(out_param(token), 9);  // the first is shut down before the second is adopted
        EXPECT_EQ(recording_traits::released, std::vector<int>{7});
        EXPECT_EQ(token.get(), 9);
    }
    EXPECT_EQ(recording_traits::released, (std::vector<int>{7, 9}));
}

TEST(UniqueHandle, OutParamAdoptsEvenWhenTheCheckThrows)
{
    recording_traits::released.clear();
    unique_handle<recording_traits> token;
    auto failing_call = [](int* out) {
        *out = 5;
        return Gdiplus::GenericError;
    };
    EXPECT_THROW(check_gdiplus(failing_call(out_param(token))), std::system_error);
    EXPECT_EQ(token.get(), 5);
}

TEST(GdiplusToken, StartupWritesATokenTheHolderShutsDown)
{
    gdiplus_token token;
    Gdiplus::GdiplusStartupInput input;
    check_gdiplus(Gdiplus::GdiplusStartup(out_param(token), &input, nullptr));
    EXPECT_NE(token.get(), 0u);

    gdiplus_token refused;
    input.GdiplusVersion = 4;
    try {
        check_gdiplus(Gdiplus::GdiplusStartup(out_param(refused), &input, nullptr));
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "17");
    }
    EXPECT_FALSE(refused);
}

TEST(ComApartment, RulesPerThread)
{
    std::thread([] {
        {
            com_apartment first(nullptr, COINIT_MULTITHREADED);
            com_apartment second(nullptr, COINIT_MULTITHREADED);  // S_FALSE counts as success
            try {
                com_apartment other(nullptr, COINIT_APARTMENTTHREADED);
                ADD_FAILURE();
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.what(), "CoInitializeEx: " + system_text(RPC_E_CHANGED_MODE));
            }
            void* object = nullptr;
            EXPECT_EQ(CoCreateInstance(IID_ICounted, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
        }
        // Both opens were balanced, so the thread is outside any apartment again.
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(IID_ICounted, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
    }).join();
}

TEST(CreateInstance, FailureCarriesContext)
{
    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    try {
        create_instance<ICounted>(IID_ICounted, nullptr, CLSCTX_ALL);
        ADD_FAILURE();
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.what(), "CoCreateInstance: " + system_text(REGDB_E_CLASSNOTREG));
    }
}
