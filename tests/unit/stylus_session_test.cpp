// The session's three roads: normal, silent stop and failure, each in a
// process of its own since the session state outlives a session.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "doubles/capture_stdout.h"
#include "doubles/fake_real_time_stylus.h"
#include "doubles/failing_window_creation.h"
#include "doubles/fake_tablets.h"
#include "doubles/fresh_process.h"
#include "doubles/packet_layout.h"
#include "doubles/pty_stdout.h"
#include "doubles/session_keyboard.h"
#include "doubles/system_text.h"
#include "stylus/stylus_session.h"
#include "win32/holders.h"
#ifndef _WIN32
#include "winapi_linux/com/free_threaded_marshaler.h"
#include "winapi_linux/window/message_queue.h"
#include "winapi_linux/window/window_handles.h"
#endif

using Halvorn::Win32::com_apartment;
using Halvorn::Win32::com_ptr;

namespace {

// The keyboard of the running session, for window procedures.
session_keyboard* g_keyboard = nullptr;

struct session_run {
    std::string text;     // standard output
    std::string console;  // written straight to the terminal
    std::string failure;
    std::vector<key_record> unread;  // console input left after the session
};

// Runs a session on a headless window (Linux; Windows makes a real one),
// `keys` typed as it waits.
session_run run_session(fake_stylus_script script, bool with_tablet, const std::vector<key>& keys = {k_escape},
                        bool multi_touch = false)
{
#ifndef _WIN32
    unsetenv("DISPLAY");
#endif
    session_keyboard keyboard(keys);
    g_keyboard = &keyboard;

    com_apartment apartment(nullptr, COINIT_MULTITHREADED);
    Halvorn::Win32::gdiplus_token token;
    Gdiplus::GdiplusStartupInput startup;
    Halvorn::Win32::check_gdiplus(Gdiplus::GdiplusStartup(Halvorn::Win32::out_param(token), &startup, nullptr));
    fake_stylus_class stylus_class(std::move(script));

    session_run run;
    capture_stdout capture;
    {
        com_ptr<IInkTablet> tablet;
        if (with_tablet)
            *tablet.put() = make_fake_tablet(fake_tablet_spec{});
        {
            pty_stdout terminal;
            try {
                RunStylusSession(tablet, {}, multi_touch);
            } catch (const std::system_error& e) {
                run.failure = e.what();
            }
            run.console = terminal.take();
        }
        EXPECT_EQ(tablet ? tablet.get()->AddRef() : 2u, 2u) << "the session must not keep or drop the tablet";
        if (tablet)
            tablet.get()->Release();
    }
    run.text = capture.text();
    EXPECT_EQ(fake_stylus_class::live(), 0) << "the stylus object was not released";
    EXPECT_LE(fake_stylus_class::plugin_references_left(), 0) << "the plugin was not deleted";
#ifndef _WIN32
    // Windows' marshaler cannot be counted from outside.
    EXPECT_EQ(winapi_linux::com::live_free_threaded_marshalers(), 0) << "the plugin was not deleted";
#endif

    run.unread = keyboard.unread();
    g_keyboard = nullptr;
    return run;
}

// Posting and looking up windows: the Linux stand-in's own calls, where
// Windows has PostMessageW and IsWindow (which the program does not use).
void post_message(HWND window, UINT message)
{
#ifdef _WIN32
    PostMessageW(window, message, 0, 0);
#else
    winapi_linux::window::post_message(window, message, 0, 0);
#endif
}

bool window_exists(HWND window)
{
#ifdef _WIN32
    return IsWindow(window) != FALSE;
#else
    return winapi_linux::window::window_from_handle(window) != nullptr;
#endif
}

std::vector<std::string> calls_from(const std::string& first)
{
    const auto& all = fake_stylus_class::calls();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == first)
            return {all.begin() + static_cast<long>(i), all.end()};
    }
    return {};
}

}  // namespace

TEST(StylusSession, SingleTabletNormalRoad)
{
    expect_in_fresh_process([] {
        fake_stylus_script script;
        script.layout = pen_layout();
        const session_run run = run_session(script, true);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(fake_stylus_class::calls(),
                  (std::vector<std::string>{"SetSingleTabletMode(tablet)", "put_FlicksEnabled(0)",
                                            "put_MultiTouchEnabled(0)", "SetDesiredPacketDescription(20)",
                                            "AddStylusSyncPlugin(0)", "put_HWND(window)", "get_WindowInputRectangle",
                                            "put_Enabled(1)", "GetTabletContextIdFromTablet",
                                            "GetPacketDescriptionData(7)", "put_Enabled(0)"}));
        EXPECT_EQ(run.text,
                  "CLSID_RealTimeStylus:\n"
                  "inkToDeviceScaleX=0.5 inkToDeviceScaleY=2\n"
                  "g_props2desc=\n0 --> 0\n1 --> 1\n2 --> 6\n"
                  "props=\n"
                  "X  min:    0 max:      31496 units:           2 res: 1000\n"
                  "Y  min:    0 max:      19685 units:           2 res: 1000\n"
                  "NORMAL_PRESSURE  min:    0 max:       1023 units:           0 res: 0\n"
                  "\nENSURE THIS WINDOW HAS FOCUS, THEN PRESS ESC/CLEAR/DELETE TO QUIT\n\n"
                  "closing...\n"
                  "WM_DESTROY\n");
        EXPECT_EQ(run.console, "SingleTabletsMode()\r\nWindowInputRectangle 1 2 3 4\r\n");
        EXPECT_EQ(g_props.size(), 3u);
        EXPECT_NE(g_hwnd, nullptr);
    });
}

// --multi-touch changes the one call's value, nothing else of the session.
TEST(StylusSession, MultiTouchTurnsItOnInTheSameStep)
{
    expect_in_fresh_process([] {
        fake_stylus_script script;
        script.layout = pen_layout();
        const session_run run = run_session(script, true, {k_escape}, true);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(fake_stylus_class::calls(),
                  (std::vector<std::string>{"SetSingleTabletMode(tablet)", "put_FlicksEnabled(0)",
                                            "put_MultiTouchEnabled(1)", "SetDesiredPacketDescription(20)",
                                            "AddStylusSyncPlugin(0)", "put_HWND(window)", "get_WindowInputRectangle",
                                            "put_Enabled(1)", "GetTabletContextIdFromTablet",
                                            "GetPacketDescriptionData(7)", "put_Enabled(0)"}));
        EXPECT_EQ(run.console, "SingleTabletsMode()\r\nWindowInputRectangle 1 2 3 4\r\n");
    });
}

TEST(StylusSession, AllTabletsModeReportsNoLayout)
{
    expect_in_fresh_process([] {
        const session_run run = run_session(fake_stylus_script{}, false);
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(fake_stylus_class::calls().front(), "SetAllTabletsMode(1)");
        EXPECT_EQ(calls_from("put_Enabled(1)"), (std::vector<std::string>{"put_Enabled(1)", "put_Enabled(0)"}));
        EXPECT_EQ(run.text,
                  "CLSID_RealTimeStylus:\n"
                  "\nENSURE THIS WINDOW HAS FOCUS, THEN PRESS ESC/CLEAR/DELETE TO QUIT\n\n"
                  "closing...\n"
                  "WM_DESTROY\n");
        EXPECT_EQ(run.console, "SetAllTabletsMode(TRUE)\r\nWindowInputRectangle 1 2 3 4\r\n");
        EXPECT_TRUE(g_props.empty());
        EXPECT_TRUE(g_desc2props.empty());
    });
}

TEST(StylusSession, EmptyPacketDescription)
{
    expect_in_fresh_process([] {
        fake_stylus_script script;
        script.null_layout = true;
        const session_run run = run_session(script, true);
        EXPECT_EQ(run.failure, "");
        EXPECT_NE(run.text.find("g_props2desc=\nprops=\n\nENSURE"), std::string::npos) << run.text;
        EXPECT_EQ(g_desc2props, std::vector<int>(20, -1));
    });
}

TEST(StylusSession, ClassOrWindowThatCannotBeMadeStopsSilently)
{
    for (bool class_taken : {true, false}) {
        // The window class stays registered, so each road needs a process of its own.
        expect_in_fresh_process([class_taken] {
            std::optional<failing_window_creation> creation;
            if (class_taken) {
                // The trace window's class name is taken already.
                WNDCLASSEXW taken{};
                taken.cbSize = sizeof taken;
                taken.lpfnWndProc = DefWindowProcW;
                taken.lpszClassName = L"IStylusSyncPlugin";
                ASSERT_NE(RegisterClassExW(&taken), 0);
            } else {
                creation.emplace();
            }

            const session_run run = run_session(fake_stylus_script{}, true);
            EXPECT_EQ(run.failure, "") << class_taken;
            EXPECT_EQ(run.text, "CLSID_RealTimeStylus:\n") << class_taken;
            EXPECT_EQ(run.console, "SingleTabletsMode()\r\n") << class_taken;
            EXPECT_EQ(fake_stylus_class::calls().back(), "AddStylusSyncPlugin(0)") << class_taken;
            if (creation) {
                EXPECT_EQ(creation->refused(), 1);
            }
            EXPECT_EQ(g_hwnd, nullptr);
        });
    }
}

TEST(StylusSession, FailuresAfterThePluginExistsReleaseItOnce)
{
    struct {
        const char* failing_call;
        const char* last_line;
    } cases[] = {
        {"AddStylusSyncPlugin(0)", "CLSID_RealTimeStylus:\n"},
        {"GetPacketDescriptionData(7)", "CLSID_RealTimeStylus:\n"},
        {"put_Enabled(0)", "closing...\n"},
    };
    for (const auto& c : cases) {
        // The window class stays registered, so each road needs a process of its own.
        expect_in_fresh_process([&c] {
            fake_stylus_script script;
            script.layout = pen_layout();
            script.failing_call = c.failing_call;
            script.failure = E_ACCESSDENIED;
            const session_run run = run_session(script, true);
            EXPECT_EQ(run.failure, system_text(E_ACCESSDENIED)) << c.failing_call;
            // Nothing is undone on this road: no disabling, no destroyed window.
            EXPECT_EQ(run.text.find("WM_DESTROY"), std::string::npos) << c.failing_call;
            const std::string last_line = c.last_line;
            EXPECT_TRUE(run.text.size() >= last_line.size() &&
                        run.text.compare(run.text.size() - last_line.size(), std::string::npos, last_line) == 0)
                << c.failing_call << ": " << run.text;
            EXPECT_EQ(fake_stylus_class::calls().back(), c.failing_call);
        });
    }
}

TEST(StylusSession, MissingExtendedStylusInterfacesFailBeforeThePlugin)
{
    expect_in_fresh_process([] {
        for (bool lacks_second : {true, false}) {
            fake_stylus_script script;
            script.has_stylus2 = !lacks_second;
            script.has_stylus3 = lacks_second;
            const session_run run = run_session(script, true);
            EXPECT_EQ(run.failure, "QueryInterface: " + system_text(E_NOINTERFACE));
            for (const std::string& call : fake_stylus_class::calls())
                EXPECT_EQ(call.find("AddStylusSyncPlugin"), std::string::npos);
        }
    });
}

TEST(StylusSession, OtherKeysDoNotEndTheWait)
{
    expect_in_fresh_process([] {
        // "a", Enter and "." are read and dropped; Delete ends the wait, and
        // what follows it is left unread.
        const session_run run = run_session(fake_stylus_script{}, false, {k_a, k_enter, k_period, k_delete, k_q});
        EXPECT_EQ(run.failure, "");
        EXPECT_NE(run.text.find("QUIT\n\nclosing...\nWM_DESTROY\n"), std::string::npos) << run.text;
        std::vector<key_record> unread{{VK_DELETE, false}, {'Q', true}, {'Q', false}};
#ifndef _WIN32
        unread.push_back({VK_CANCEL, true});  // the end of the Linux input
#endif
        EXPECT_EQ(run.unread, unread);
    });
}

namespace {

// Types Escape when it is closed. On Linux a lone ESC counts only once no
// further byte has followed it for a while, so the wait takes the quit
// message that the trace window's destruction posted before the key.
LRESULT CALLBACK escape_typist(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != WM_CLOSE)
        return DefWindowProcW(window, message, wparam, lparam);
    g_keyboard->type({k_escape});
    return 0;
}

}  // namespace

TEST(StylusSession, WindowClosedDuringTheWaitDoesNotEndIt)
{
    expect_in_fresh_process([] {
        fake_stylus_script script;
        script.on_enabled = [](IStylusSyncPlugin*, HWND window) {
            WNDCLASSEXW typist{};
            typist.cbSize = sizeof typist;
            typist.lpfnWndProc = escape_typist;
            typist.lpszClassName = L"escape typist";
            const HWND typist_window = CreateWindowExW(0, MAKEINTRESOURCEW(RegisterClassExW(&typist)), nullptr, 0, 0,
                                                       0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(typist_window, nullptr);
            // Closed as by the window manager, then the typist's turn.
            post_message(window, WM_CLOSE);
            post_message(typist_window, WM_CLOSE);
        };
        const session_run run = run_session(script, false, {});
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.text,
                  "CLSID_RealTimeStylus:\n"
                  "\nENSURE THIS WINDOW HAS FOCUS, THEN PRESS ESC/CLEAR/DELETE TO QUIT\n\n"
                  "WM_DESTROY\n"
                  "closing...\n");
        EXPECT_EQ(calls_from("put_Enabled(1)"), (std::vector<std::string>{"put_Enabled(1)", "put_Enabled(0)"}));
    });
}

TEST(StylusSession, DisablingWithABatchInFlight)
{
    expect_in_fresh_process([] {
        // Touching batches on a thread of the stylus' own, from enabling
        // until disabling returns, as the platform delivers them.
        std::thread stylus_thread;
        std::atomic<bool> stop{false};
        std::atomic<int> batches{0};
        bool window_there = false;
        fake_stylus_script script;
        script.layout = pen_layout();
        script.on_enabled = [&](IStylusSyncPlugin* plugin, HWND) {
            stylus_thread = std::thread([&, plugin] {
                LONG packet[] = {1000, 2000, 512};
                while (!stop) {
                    ULONG count = 1;
                    LONG* replaced = packet;
                    plugin->Packets(nullptr, nullptr, 1, 3, packet, &count, &replaced);
                    ++batches;
                }
            });
        };
        script.on_disabled = [&](IStylusSyncPlugin*, HWND window) {
            while (batches == 0)
                std::this_thread::yield();
            // The batch in flight still draws into the window.
            window_there = window_exists(window);
            stop = true;
            stylus_thread.join();
        };
        const session_run run = run_session(script, true);
        EXPECT_EQ(run.failure, "");
        EXPECT_TRUE(window_there) << "the window went before the stylus was disabled";
        EXPECT_NE(run.text.find("closing...\nWM_DESTROY\n"), std::string::npos) << run.text;
        // Every batch is one whole line after the session's two.
        const std::string head = "SingleTabletsMode()\r\nWindowInputRectangle 1 2 3 4\r\n";
        ASSERT_EQ(run.console.compare(0, head.size(), head), 0) << run.console;
        int lines = 0;
        for (std::size_t at = head.size(); at < run.console.size(); ++lines) {
            const std::size_t end = run.console.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << run.console.substr(at);
            const std::string line = run.console.substr(at, end - at);
            EXPECT_TRUE(line.rfind("D ", 0) == 0 && line.size() > 6 && line.compare(line.size() - 6, 6, "  512 ") == 0)
                << line;
            at = end + 2;
        }
        EXPECT_EQ(lines, batches.load());
    });
}
