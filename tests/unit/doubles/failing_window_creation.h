// Window creation that fails on demand: nothing the program does can make
// the platform's own CreateWindowExW fail. On Linux the linker routes its
// calls through here (tests/CMakeLists.txt); on Windows a hook refuses the
// windows (tests/windows/failing_window_creation.cpp).
#pragma once

class failing_window_creation {
public:
    // While it lives, CreateWindowExW (on the creating thread, on Windows)
    // creates nothing and returns null.
    failing_window_creation();
    ~failing_window_creation();
    failing_window_creation(const failing_window_creation&) = delete;
    failing_window_creation& operator=(const failing_window_creation&) = delete;

    // Calls refused so far.
    int refused() const;
};
