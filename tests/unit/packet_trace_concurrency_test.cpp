// Batches on the stylus thread while the main thread publishes the layout:
// each batch sees the layout complete or not at all (and ThreadSanitizer
// sees no race).
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "doubles/fresh_process.h"
#include "doubles/packet_layout.h"
#include "doubles/pty_stdout.h"
#include "doubles/trace_window.h"
#include "stylus/packet_trace.h"

namespace {

TEST(PacketTraceConcurrency, BatchesSeeTheLayoutWholeOrNotAtAll)
{
    expect_in_fresh_process([] {
        trace_window window;  // g_hwnd is set before the stylus thread starts
        std::atomic<int> batches{0};
        std::atomic<bool> published{false};
        std::string text;
        {
            pty_stdout terminal;
            std::thread stylus([&] {
                const LONG packet[] = {1234, 5678, 512};
                for (;;) {
                    const bool last = published.load(std::memory_order_acquire);
                    TracePackets(true, 1, 3, packet);
                    batches.fetch_add(1, std::memory_order_release);
                    if (last)
                        return;
                }
            });
            while (batches.load(std::memory_order_acquire) < 3)
                std::this_thread::yield();
            // The session's order: the platform writes the scale factors,
            // then g_props is replaced, then the maps are built.
            publish_layout(pen_layout());
            published.store(true, std::memory_order_release);
            stylus.join();
            text = terminal.take();
        }

        const std::string absent = "D    n/a    n/a cm   1234  5678   512 \r\n";
        const std::string complete = "D  1.234  5.678 cm  X: 1234 Y: 5678 NORMAL_PRESSURE:  512 \r\n";
        std::istringstream lines(text);
        std::vector<std::string> seen;
        for (std::string line; std::getline(lines, line);)
            seen.push_back(line + "\n");
        ASSERT_GE(seen.size(), 4u);
        for (const std::string& line : seen)
            EXPECT_TRUE(line == absent || line == complete) << line;
        EXPECT_EQ(seen.front(), absent);
        EXPECT_EQ(seen.back(), complete);
    });
}

}  // namespace
