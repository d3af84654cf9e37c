#include "stylus/stylus_session.h"

#include <cstring>
#include <iostream>
#include <memory>

#include "app/console_printf.h"
#include "inventory/property_catalogue.h"
#include "stylus/my_plugin.h"
#include "stylus/session_state.h"
#include "stylus/wait_loop.h"

using Halvorn::Win32::check_hresult;
using Halvorn::Win32::com_ptr;
using Halvorn::Win32::create_instance;

namespace {

struct task_memory_deleter {
    void operator()(PACKET_PROPERTY* block) const { CoTaskMemFree(block); }
};

// Reads the chosen tablet's packet layout into the session state.
void ReportPacketLayout(IRealTimeStylus* stylus, IInkTablet* tablet)
{
    TABLET_CONTEXT_ID context = 0;
    check_hresult(stylus->GetTabletContextIdFromTablet(tablet, &context));

    ULONG count = 0;
    PACKET_PROPERTY* properties = nullptr;
    check_hresult(stylus->GetPacketDescriptionData(context, &g_inkToDeviceScaleX, &g_inkToDeviceScaleY, &count,
                                                   &properties));
    // Also freed when copying it fails.
    std::unique_ptr<PACKET_PROPERTY, task_memory_deleter> owned(properties);
    std::cout << "inkToDeviceScaleX=" << g_inkToDeviceScaleX << " inkToDeviceScaleY=" << g_inkToDeviceScaleY
              << std::endl;
    g_props = std::vector<PACKET_PROPERTY>(properties, properties + count);
    owned.reset();
    BuildPropertyMaps();
}

}  // namespace

void RunStylusSession(com_ptr<IInkTablet>& tablet, const std::vector<IStylusSyncPlugin*>& more_plugins,
                      bool multi_touch)
{
    std::cout << "CLSID_RealTimeStylus:" << std::endl;
    com_ptr<IRealTimeStylus> stylus = create_instance<IRealTimeStylus>(CLSID_RealTimeStylus, nullptr, CLSCTX_ALL);

    if (!tablet) {
        ConsolePrintf(L"SetAllTabletsMode(TRUE)\r\n");
        check_hresult(stylus->SetAllTabletsMode(TRUE));
    } else {
        ConsolePrintf(L"SingleTabletsMode()\r\n");
        check_hresult(stylus->SetSingleTabletMode(tablet.get()));
    }
    {
        com_ptr<IRealTimeStylus2> stylus2(stylus);
        check_hresult(stylus2->put_FlicksEnabled(FALSE));
    }
    {
        com_ptr<IRealTimeStylus3> stylus3(stylus);
        check_hresult(stylus3->put_MultiTouchEnabled(multi_touch ? TRUE : FALSE));
        if (multi_touch)
            std::cerr << "inkprobe: --multi-touch: multi-touch is on: each contact of a touch screen is a cursor of "
                         "its own"
                      << std::endl;
    }
    check_hresult(stylus->SetDesiredPacketDescription(static_cast<ULONG>(k_desired_size), g_desc));

    // The session owns the plugin's creation reference and gives it up
    // exactly once, on every road.
    MyPlugin* plugin = nullptr;
    try {
        plugin = new MyPlugin;
        check_hresult(stylus->AddStylusSyncPlugin(0, static_cast<IStylusSyncPlugin*>(plugin)));
        for (std::size_t i = 0; i < more_plugins.size(); ++i)
            check_hresult(stylus->AddStylusSyncPlugin(static_cast<ULONG>(i + 1), more_plugins[i]));

        WNDCLASSEXW window_class;
        std::memset(&window_class, 0, sizeof window_class);
        window_class.cbSize = sizeof window_class;
        window_class.style = 0;
        window_class.lpfnWndProc = WndProc;
        window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        window_class.lpszClassName = L"IStylusSyncPlugin";
        const ATOM atom = RegisterClassExW(&window_class);
        // A class or window that cannot be made ends the session silently.
        if (atom != 0) {
            g_hwnd = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), nullptr, WS_VISIBLE,
                                     100, 100, 1000, 500, nullptr, nullptr, nullptr, nullptr);
        }
        if (atom != 0 && g_hwnd != nullptr) {
            check_hresult(stylus->put_HWND(reinterpret_cast<HANDLE_PTR>(g_hwnd)));
            RECT input_rectangle{};
            check_hresult(stylus->get_WindowInputRectangle(&input_rectangle));
            ConsolePrintf(L"WindowInputRectangle %d %d %d %d\r\n", input_rectangle.left, input_rectangle.top,
                          input_rectangle.right, input_rectangle.bottom);

            check_hresult(stylus->put_Enabled(TRUE));
            if (tablet)
                ReportPacketLayout(stylus.get(), tablet.get());

            WaitForQuitKey();

            check_hresult(stylus->put_Enabled(FALSE));
            DestroyWindow(g_hwnd);
        }
    } catch (...) {
        if (plugin != nullptr)
            plugin->Release();
        throw;
    }
    plugin->Release();
}
