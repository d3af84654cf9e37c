#include "doubles/fake_real_time_stylus.h"

#include <cstring>

#include "doubles/class_registration.h"
#include "doubles/stylus_stubs.h"

namespace {

fake_stylus_script g_script;
std::vector<std::string> g_calls;
int g_live = 0;
long g_plugin_references_left = -1;

class fake_stylus : public winapi_linux::com::com_object<IRealTimeStylus, IRealTimeStylus2, IRealTimeStylus3> {
public:
    fake_stylus() { ++g_live; }

    HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) override
    {
        *enabled = m_enabled;
        return record("get_Enabled");
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(BOOL enabled) override
    {
        const auto& hook = enabled ? g_script.on_enabled : g_script.on_disabled;
        if (hook)
            hook(m_plugin, reinterpret_cast<HWND>(m_window));
        m_enabled = enabled;
        return record("put_Enabled(" + std::to_string(enabled) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_HWND(HANDLE_PTR* window) override
    {
        *window = m_window;
        return record("get_HWND");
    }
    HRESULT STDMETHODCALLTYPE put_HWND(HANDLE_PTR window) override
    {
        m_window = window;
        return record(window != 0 ? "put_HWND(window)" : "put_HWND(null)");
    }
    HRESULT STDMETHODCALLTYPE get_WindowInputRectangle(RECT* rectangle) override
    {
        *rectangle = RECT{1, 2, 3, 4};
        return record("get_WindowInputRectangle");
    }
    HRESULT STDMETHODCALLTYPE put_WindowInputRectangle(const RECT*) override
    {
        return record("put_WindowInputRectangle");
    }
    HRESULT STDMETHODCALLTYPE AddStylusSyncPlugin(ULONG index, IStylusSyncPlugin* plugin) override
    {
        const HRESULT hr = record("AddStylusSyncPlugin(" + std::to_string(index) + ")");
        if (SUCCEEDED(hr)) {
            plugin->AddRef();
            m_plugin = plugin;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetAllTabletsMode(BOOL use_mouse) override
    {
        return record("SetAllTabletsMode(" + std::to_string(use_mouse) + ")");
    }
    HRESULT STDMETHODCALLTYPE SetSingleTabletMode(IInkTablet* tablet) override
    {
        return record(tablet != nullptr ? "SetSingleTabletMode(tablet)" : "SetSingleTabletMode(null)");
    }
    HRESULT STDMETHODCALLTYPE GetTabletContextIdFromTablet(IInkTablet*, TABLET_CONTEXT_ID* id) override
    {
        *id = 7;
        return record("GetTabletContextIdFromTablet");
    }
    HRESULT STDMETHODCALLTYPE SetDesiredPacketDescription(ULONG count, const GUID*) override
    {
        return record("SetDesiredPacketDescription(" + std::to_string(count) + ")");
    }
    HRESULT STDMETHODCALLTYPE GetPacketDescriptionData(TABLET_CONTEXT_ID id, FLOAT* scale_x, FLOAT* scale_y,
                                                       ULONG* count, PACKET_PROPERTY** properties) override
    {
        const HRESULT hr = record("GetPacketDescriptionData(" + std::to_string(id) + ")");
        if (FAILED(hr))
            return hr;
        *scale_x = g_script.scale_x;
        *scale_y = g_script.scale_y;
        if (g_script.null_layout) {
            *count = 0;
            *properties = nullptr;
            return S_OK;
        }
        const size_t bytes = g_script.layout.size() * sizeof(PACKET_PROPERTY);
        *properties = static_cast<PACKET_PROPERTY*>(CoTaskMemAlloc(bytes));
        std::memcpy(*properties, g_script.layout.data(), bytes);
        *count = static_cast<ULONG>(g_script.layout.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FlicksEnabled(BOOL* enabled) override
    {
        *enabled = FALSE;
        return record("get_FlicksEnabled");
    }
    HRESULT STDMETHODCALLTYPE put_FlicksEnabled(BOOL enabled) override
    {
        return record("put_FlicksEnabled(" + std::to_string(enabled) + ")");
    }
    HRESULT STDMETHODCALLTYPE get_MultiTouchEnabled(BOOL* enabled) override
    {
        *enabled = FALSE;
        return record("get_MultiTouchEnabled");
    }
    HRESULT STDMETHODCALLTYPE put_MultiTouchEnabled(BOOL enabled) override
    {
        return record("put_MultiTouchEnabled(" + std::to_string(enabled) + ")");
    }
    TEST_STYLUS_UNUSED_NOT_IMPLEMENTED

private:
    ~fake_stylus() override
    {
        // The stylus gives up its plugin reference when it goes.
        if (m_plugin != nullptr)
            g_plugin_references_left = static_cast<long>(m_plugin->Release());
        --g_live;
    }

    void* find_interface(REFIID riid) override
    {
        if ((riid == IID_IRealTimeStylus2 && !g_script.has_stylus2) ||
            (riid == IID_IRealTimeStylus3 && !g_script.has_stylus3))
            return nullptr;
        return com_object::find_interface(riid);
    }

    HRESULT record(const std::string& call)
    {
        g_calls.push_back(call);
        return call == g_script.failing_call ? g_script.failure : S_OK;
    }

    BOOL m_enabled = FALSE;
    HANDLE_PTR m_window = 0;
    IStylusSyncPlugin* m_plugin = nullptr;
};

HRESULT create_fake_stylus(REFIID riid, void** object)
{
    auto* stylus = new fake_stylus;
    const HRESULT hr = stylus->QueryInterface(riid, object);
    static_cast<IRealTimeStylus*>(stylus)->Release();
    return hr;
}

}  // namespace

fake_stylus_class::fake_stylus_class(fake_stylus_script script)
{
    g_script = std::move(script);
    g_calls.clear();
    g_plugin_references_left = -1;
    m_registration = std::make_unique<scoped_class_registration>(CLSID_RealTimeStylus, &create_fake_stylus);
}

fake_stylus_class::~fake_stylus_class() = default;

const std::vector<std::string>& fake_stylus_class::calls() { return g_calls; }

int fake_stylus_class::live() { return g_live; }

long fake_stylus_class::plugin_references_left() { return g_plugin_references_left; }
