#include "tabletpc/linux/line_batch.h"

#include "winapi_linux/console/output_lines.h"

namespace tabletpc {

bool look_due(bool whole_frame_waiting, std::chrono::steady_clock::duration since_last_look)
{
    return !whole_frame_waiting || since_last_look >= k_look_interval;
}

void line_batch::begin()
{
    if (m_open)
        return;
    winapi_linux::console::begin_line_batch();
    m_open = true;
}

void line_batch::end()
{
    if (!m_open)
        return;
    winapi_linux::console::end_line_batch();
    m_open = false;
}

}  // namespace tabletpc
