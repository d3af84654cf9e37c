// The batch of lines: the frames the stylus thread hands out between two
// looks at the nodes are a batch, whose console lines go to the terminal in
// one write when it is done; and when the next look is due.
#pragma once

#include <chrono>

namespace tabletpc {

// While whole frames wait, the nodes are looked at again this often rather
// than after every frame: the kernel keeps at least eight frames per
// reader, well over a millisecond's worth from any tablet, and a look costs
// a system call (several under umockdev).
inline constexpr std::chrono::microseconds k_look_interval{1000};

// Whether the nodes are to be looked at now: always when no whole frame
// waits to be handed out, else once the interval has passed since the
// last look (so input never piles up in a node while the plugins work).
bool look_due(bool whole_frame_waiting, std::chrono::steady_clock::duration since_last_look);

// The console's batch of the stylus thread's lines, open from begin() to
// end() (and at most until it is destroyed).
class line_batch {
public:
    line_batch() = default;
    line_batch(const line_batch&) = delete;
    line_batch& operator=(const line_batch&) = delete;
    ~line_batch() { end(); }

    void begin();
    void end();

private:
    bool m_open = false;
};

}  // namespace tabletpc
