// A private X server for tests: Xvfb on a display number it picks itself,
// running for the object's lifetime.
#pragma once

#include <sys/types.h>

#include <string>

class xvfb_server {
public:
    // Starts Xvfb with one 1280x1024 screen of depth 24, kept as it is when
    // the last client leaves (a server reset would refuse the next test's
    // connections); ok() tells whether it runs (Xvfb may be missing).
    xvfb_server();
    ~xvfb_server();
    xvfb_server(const xvfb_server&) = delete;
    xvfb_server& operator=(const xvfb_server&) = delete;

    bool ok() const { return m_pid > 0 && !m_name.empty(); }
    // The DISPLAY value, e.g. ":3".
    const std::string& name() const { return m_name; }
    // Ends the server and waits for it.
    void stop();

private:
    pid_t m_pid = -1;
    std::string m_name;
};
