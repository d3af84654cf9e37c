// A real-time stylus that records what the session asks of it and fails
// where a test says, registered in place of the platform's class while a
// test runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tabletpc/tabletpc.h"

class scoped_class_registration;

struct fake_stylus_script {
    bool has_stylus2 = true;
    bool has_stylus3 = true;
    // The call (by name, as recorded) that fails, and with what.
    std::string failing_call;
    HRESULT failure = E_FAIL;
    std::vector<PACKET_PROPERTY> layout;
    bool null_layout = false;  // answer 0 records and a null array
    float scale_x = 0.5f;
    float scale_y = 2.0f;
    // Run by put_Enabled(1) and put_Enabled(0) (before it answers), with the
    // plugin and the window the stylus holds; a stylus of the test's own.
    std::function<void(IStylusSyncPlugin* plugin, HWND window)> on_enabled;
    std::function<void(IStylusSyncPlugin* plugin, HWND window)> on_disabled;
};

class fake_stylus_class {
public:
    explicit fake_stylus_class(fake_stylus_script script);
    ~fake_stylus_class();

    // Every call made on the stylus, in order, e.g. "put_Enabled(1)".
    static const std::vector<std::string>& calls();
    // Stylus objects not yet finally released.
    static int live();
    // The references the plugin had left once the last stylus holding one
    // let it go (0: it was deleted then); -1 when no stylus held one.
    static long plugin_references_left();

private:
    std::unique_ptr<scoped_class_registration> m_registration;
};
