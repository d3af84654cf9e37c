// MyPlugin: its references, its interfaces and its traces.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/pty_stdout.h"
#ifndef _WIN32
#include "winapi_linux/com/free_threaded_marshaler.h"
#endif
#include "stylus/my_plugin.h"

namespace {

// On Windows the marshaler is the system's, which cannot be counted from
// outside; the references are checked all the same.
TEST(MyPlugin, CountsReferencesDownToDeletionAndReleasesItsMarshalerOnce)
{
#ifndef _WIN32
    const long marshalers_before = winapi_linux::com::live_free_threaded_marshalers();
#endif
    MyPlugin* plugin = new MyPlugin;
#ifndef _WIN32
    EXPECT_EQ(winapi_linux::com::live_free_threaded_marshalers(), marshalers_before + 1);
#endif
    EXPECT_EQ(plugin->AddRef(), 2u);
    EXPECT_EQ(plugin->Release(), 1u);
#ifndef _WIN32
    EXPECT_EQ(winapi_linux::com::live_free_threaded_marshalers(), marshalers_before + 1);
#endif
    EXPECT_EQ(plugin->Release(), 0u);
#ifndef _WIN32
    EXPECT_EQ(winapi_linux::com::live_free_threaded_marshalers(), marshalers_before);
#endif
}

struct query_case {
    const char* what;
    IID iid;
    HRESULT result;
    const char* trace;
};

class MyPluginQuery : public ::testing::TestWithParam<query_case> {};

TEST_P(MyPluginQuery, AnswersAndTraces)
{
    const query_case& c = GetParam();
    MyPlugin* plugin = new MyPlugin;
    void* object = reinterpret_cast<void*>(0x1);
    HRESULT result = S_OK;
    const std::string text = console_output([&] { result = plugin->QueryInterface(c.iid, &object); });

    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(text, std::string("MyPlugin::QueryInterface ..") + c.trace + "\r\n") << c.what;
    if (result == S_OK) {
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(plugin->AddRef(), 3u) << "the answer holds a reference";
        plugin->Release();
        static_cast<IUnknown*>(object)->Release();
    } else {
        EXPECT_EQ(object, nullptr) << c.what;
        EXPECT_EQ(plugin->AddRef(), 2u) << "no reference taken";
        plugin->Release();
    }
    EXPECT_EQ(plugin->Release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, MyPluginQuery,
    ::testing::Values(query_case{"IStylusSyncPlugin", IID_IStylusSyncPlugin, S_OK, "00000000"},
                      query_case{"IMarshal", IID_IMarshal, S_OK, "00000000"},
                      query_case{"IUnknown", IID_IUnknown, E_NOINTERFACE, "80004002"},
                      query_case{"IStylusPlugin", IID_IStylusPlugin, E_NOINTERFACE, "80004002"},
                      query_case{"IRealTimeStylus", IID_IRealTimeStylus, E_NOINTERFACE, "80004002"}));

TEST(MyPlugin, SyncPluginAnswerIsThePluginItself)
{
    MyPlugin* plugin = new MyPlugin;
    void* object = nullptr;
    console_output([&] { plugin->QueryInterface(IID_IStylusSyncPlugin, &object); });
    EXPECT_EQ(object, static_cast<IStylusSyncPlugin*>(plugin));
    plugin->Release();
    EXPECT_EQ(plugin->Release(), 0u);
}

TEST(MyPlugin, NullOutPointerGivesEPointer)
{
    MyPlugin* plugin = new MyPlugin;
    HRESULT result = S_OK;
    const std::string text = console_output([&] { result = plugin->QueryInterface(IID_IStylusSyncPlugin, nullptr); });
    EXPECT_EQ(result, E_POINTER);
    EXPECT_EQ(text, "MyPlugin::QueryInterface ..80004003\r\n");
    EXPECT_EQ(plugin->Release(), 0u);
}

TEST(MyPlugin, MarshalerLendsThePluginItsIdentity)
{
    MyPlugin* plugin = new MyPlugin;
    IUnknown* marshal = nullptr;
    console_output([&] { plugin->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)); });
    ASSERT_NE(marshal, nullptr);
    EXPECT_EQ(marshal->AddRef(), 3u);
    EXPECT_EQ(marshal->Release(), 2u);

    void* sync = nullptr;
    HRESULT result = E_FAIL;
    const std::string text = console_output([&] { result = marshal->QueryInterface(IID_IStylusSyncPlugin, &sync); });
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(sync, static_cast<IStylusSyncPlugin*>(plugin));
    EXPECT_EQ(text, "MyPlugin::QueryInterface ..00000000\r\n");
    plugin->Release();

    EXPECT_EQ(marshal->Release(), 1u);
    EXPECT_EQ(plugin->Release(), 0u);
}

TEST(MyPlugin, DataInterestAsksForEverythingWithoutTrace)
{
    MyPlugin* plugin = new MyPlugin;
    RealTimeStylusDataInterest interest = RTSDI_None;
    HRESULT with = E_FAIL;
    HRESULT without = S_OK;
    const std::string text = console_output([&] {
        with = plugin->DataInterest(&interest);
        without = plugin->DataInterest(nullptr);
    });
    EXPECT_EQ(with, S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(interest), 0xFFFFFFFFu);
    EXPECT_EQ(without, E_POINTER);
    EXPECT_EQ(text, "");
    EXPECT_EQ(plugin->Release(), 0u);
}

TEST(MyPlugin, NotificationsWithNullArgumentsTraceTheirNames)
{
    MyPlugin* plugin = new MyPlugin;
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> notifications = {
        {"RealTimeStylusEnabled", [&] { return plugin->RealTimeStylusEnabled(nullptr, 3, nullptr); }},
        {"RealTimeStylusDisabled", [&] { return plugin->RealTimeStylusDisabled(nullptr, 3, nullptr); }},
        {"StylusInRange", [&] { return plugin->StylusInRange(nullptr, 1, 2); }},
        {"StylusOutOfRange", [&] { return plugin->StylusOutOfRange(nullptr, 1, 2); }},
        {"StylusDown", [&] { return plugin->StylusDown(nullptr, nullptr, 20, nullptr, nullptr); }},
        {"StylusUp", [&] { return plugin->StylusUp(nullptr, nullptr, 20, nullptr, nullptr); }},
        {"StylusButtonDown", [&] { return plugin->StylusButtonDown(nullptr, 1, nullptr, nullptr); }},
        {"StylusButtonUp", [&] { return plugin->StylusButtonUp(nullptr, 1, nullptr, nullptr); }},
        {"CustomStylusDataAdded", [&] { return plugin->CustomStylusDataAdded(nullptr, nullptr, 16, nullptr); }},
        {"SystemEvent", [&] { return plugin->SystemEvent(nullptr, 1, 2, 3, SYSTEM_EVENT_DATA{}); }},
        {"TabletAdded", [&] { return plugin->TabletAdded(nullptr, nullptr); }},
        {"TabletRemoved", [&] { return plugin->TabletRemoved(nullptr, -1); }},
        {"Error", [&] { return plugin->Error(nullptr, nullptr, RTSDI_AllData, E_FAIL, nullptr); }},
        {"UpdateMapping", [&] { return plugin->UpdateMapping(nullptr); }},
    };
    for (const auto& [name, call] : notifications) {
        HRESULT result = E_FAIL;
        const std::string text = console_output([&, &call = call] { result = call(); });
        EXPECT_EQ(result, S_OK) << name;
        EXPECT_EQ(text, std::string("MyPlugin::") + name + "\r\n");
    }
    EXPECT_EQ(plugin->Release(), 0u);
}

TEST(MyPlugin, PacketsPassThroughUntouched)
{
    MyPlugin* plugin = new MyPlugin;
    std::vector<LONG> packets = {100, 200, 300, 400};
    const std::vector<LONG> original = packets;
    const StylusInfo info{1, 2, FALSE};
    ULONG in_out_count = 77;
    LONG* in_out_packets = reinterpret_cast<LONG*>(0x40);

    HRESULT touching = E_FAIL;
    HRESULT hovering = E_FAIL;
    const std::string text = console_output([&] {
        touching = plugin->Packets(nullptr, &info, 2, 4, packets.data(), &in_out_count, &in_out_packets);
        hovering = plugin->InAirPackets(nullptr, &info, 2, 4, packets.data(), &in_out_count, &in_out_packets);
    });
    EXPECT_EQ(touching, S_OK);
    EXPECT_EQ(hovering, S_OK);
    EXPECT_EQ(packets, original);
    EXPECT_EQ(in_out_count, 77u);
    EXPECT_EQ(in_out_packets, reinterpret_cast<LONG*>(0x40));
    // Both batches reach the packet trace, each with its own prefix.
    EXPECT_EQ(text.rfind("D ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n- "), std::string::npos) << text;
    EXPECT_EQ(plugin->Release(), 0u);
}

}  // namespace
