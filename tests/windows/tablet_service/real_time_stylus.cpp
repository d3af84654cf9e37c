#include "real_time_stylus.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "doubles/stylus_stubs.h"
#include "ink_tablets.h"
#include "tabletpc/stylus_frame_info.h"

namespace {

// The stand-in's own identifier of the barrel button.
constexpr GUID k_barrel_button = {0x39143D3, 0x78CB, 0x449C, {0xA8, 0xE7, 0x67, 0xD1, 0x88, 0x64, 0xC3, 0x32}};

using stylus_object = free_threaded<winapi_linux::com::com_object<IRealTimeStylus, IRealTimeStylus2, IRealTimeStylus3>>;

class stand_in_stylus : public stylus_object, public IStylusFrameInfo {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return stylus_object::QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return stylus_object::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return stylus_object::Release(); }

    // The frame of the step being played, as the description gives it.
    HRESULT STDMETHODCALLTYPE GetCurrentFrame(STYLUS_FRAME_INFO* frame) override
    {
        if (m_current == nullptr)
            return E_UNEXPECTED;
        // The frame's axes, keys and read time are not in the description.
        *frame = STYLUS_FRAME_INFO{m_context,
                                   m_current->frame_serial,
                                   m_current->frame_microseconds,
                                   the_description().has_tool_type,
                                   the_description().tool_type,
                                   0,
                                   0,
                                   0,
                                   FALSE,
                                   0};
        return S_OK;
    }
    // Every described frame was delivered.
    HRESULT STDMETHODCALLTYPE GetInputCounts(TABLET_CONTEXT_ID, STYLUS_INPUT_COUNTS* counts) override
    {
        *counts = STYLUS_INPUT_COUNTS{the_description().frames_read, 0, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetToolName(STYLUS_ID stylus, const char** name) override
    {
        const auto found = the_description().tool_names.find(stylus);
        *name = found != the_description().tool_names.end() ? found->second.c_str() : nullptr;
        return *name != nullptr ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetButtonName(TABLET_CONTEXT_ID, const GUID* button, const char** name) override
    {
        *name = nullptr;
        for (const auto& named : the_description().button_names)
            if (IsEqualGUID(named.first, *button))
                *name = named.second.c_str();
        return *name != nullptr ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) override
    {
        *enabled = m_thread.joinable();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(BOOL enabled) override
    {
        if (enabled && !m_thread.joinable()) {
            // Plugins hear of the start before the call returns.
            m_thread = std::thread([this] { deliver(); });
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_announced; });
        } else if (!enabled && m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stopping = true;
            }
            m_changed.notify_all();
            m_thread.join();
            // A service that takes its time to stop (a real one waits for
            // its device), as long as INKPROBE_STAND_IN_DISABLE_MS says.
            if (const char* ms = std::getenv("INKPROBE_STAND_IN_DISABLE_MS"))
                Sleep(static_cast<DWORD>(std::strtoul(ms, nullptr, 10)));
            for (IStylusSyncPlugin* plugin : m_plugins)
                plugin->RealTimeStylusDisabled(this, 1, &m_context);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HWND(HANDLE_PTR* window) override
    {
        *window = m_window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_HWND(HANDLE_PTR window) override
    {
        m_window = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowInputRectangle(RECT* rectangle) override
    {
        *rectangle = RECT{0, 0, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_WindowInputRectangle(const RECT*) override { return S_OK; }

    // Like the system's stylus: the plugin is asked for its synchronous
    // interface and whether it can be called from any thread.
    HRESULT STDMETHODCALLTYPE AddStylusSyncPlugin(ULONG, IStylusSyncPlugin* plugin) override
    {
        IStylusSyncPlugin* sync = nullptr;
        HRESULT hr = plugin->QueryInterface(__uuidof(IStylusSyncPlugin), reinterpret_cast<void**>(&sync));
        if (FAILED(hr))
            return hr;
        IUnknown* marshal = nullptr;
        hr = sync->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal));
        if (FAILED(hr)) {
            sync->Release();
            return hr;
        }
        marshal->Release();
        m_plugins.push_back(sync);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAllTabletsMode(BOOL) override
    {
        m_context = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSingleTabletMode(IInkTablet* tablet) override
    {
        if (tablet == nullptr)
            return E_INVALIDARG;
        // Only the stand-in's own tablets are offered to it.
        m_tablet = static_cast<int>(static_cast<stand_in_tablet*>(tablet)->index());
        m_context = static_cast<TABLET_CONTEXT_ID>(m_tablet + 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTabletContextIdFromTablet(IInkTablet* tablet, TABLET_CONTEXT_ID* context) override
    {
        *context = static_cast<TABLET_CONTEXT_ID>(static_cast<stand_in_tablet*>(tablet)->index() + 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDesiredPacketDescription(ULONG count, const GUID* guids) override
    {
        m_desired.assign(guids, guids + count);
        return S_OK;
    }
    // The desired properties the tablet has, in the desired order.
    HRESULT STDMETHODCALLTYPE GetPacketDescriptionData(TABLET_CONTEXT_ID context, FLOAT* scale_x, FLOAT* scale_y,
                                                       ULONG* count, PACKET_PROPERTY** properties) override
    {
        const int index = static_cast<int>(context) - 1;
        if (index < 0 || static_cast<size_t>(index) >= the_description().tablets.size())
            return E_INVALIDARG;
        std::vector<PACKET_PROPERTY> layout;
        for (const GUID& wanted : m_desired)
            for (const described_property& p : the_description().tablets[index].properties)
                if (IsEqualGUID(p.guid, wanted))
                    layout.push_back(PACKET_PROPERTY{p.guid, p.metrics});
        // Device units per 0.01 mm from the resolution per centimetre.
        *scale_x = layout.size() > 0 ? layout[0].PropertyMetrics.fResolution / 1000.0f : 1.0f;
        *scale_y = layout.size() > 1 ? layout[1].PropertyMetrics.fResolution / 1000.0f : 1.0f;
        *count = static_cast<ULONG>(layout.size());
        *properties = static_cast<PACKET_PROPERTY*>(CoTaskMemAlloc(layout.size() * sizeof(PACKET_PROPERTY)));
        std::copy(layout.begin(), layout.end(), *properties);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_layout_asked = true;
        }
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FlicksEnabled(BOOL* enabled) override
    {
        *enabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_FlicksEnabled(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_MultiTouchEnabled(BOOL* enabled) override
    {
        *enabled = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_MultiTouchEnabled(BOOL) override { return S_OK; }

    TEST_STYLUS_UNUSED_NOT_IMPLEMENTED

protected:
    // IStylusFrameInfo only where the description gives frames: otherwise
    // the plugins keep their own clock, as with Windows' stylus.
    void* find_interface(REFIID riid) override
    {
        if (IsEqualGUID(riid, IID_IStylusFrameInfo))
            return the_description().frames ? static_cast<IStylusFrameInfo*>(this) : nullptr;
        return stylus_object::find_interface(riid);
    }

private:
    ~stand_in_stylus() override
    {
        put_Enabled(FALSE);
        for (IStylusSyncPlugin* plugin : m_plugins)
            plugin->Release();
    }

    // Announces the stylus, waits until the session has read and printed
    // the layout (so the trace has names), then plays the stroke once.
    void deliver()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (IStylusSyncPlugin* plugin : m_plugins)
            plugin->RealTimeStylusEnabled(this, 1, &m_context);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_announced = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_layout_asked || m_stopping; });
        }
        // The session prints its layout after reading it: the test says
        // when it is through, by making the file INKPROBE_STAND_IN_GO names.
        const char* go = std::getenv("INKPROBE_STAND_IN_GO");
        for (int wait = 0; wait < 600 && go != nullptr && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; ++wait) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stopping; }))
                break;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                CoUninitialize();
                return;
            }
        }
        for (const stroke_step& step : the_description().stroke) {
            const StylusInfo info{m_context, step.stylus, FALSE};
            m_current = the_description().frames ? &step : nullptr;
            for (IStylusSyncPlugin* plugin : m_plugins)
                play(plugin, step, info);
        }
        m_current = nullptr;
        CoUninitialize();
    }

    void play(IStylusSyncPlugin* plugin, const stroke_step& step, const StylusInfo& info)
    {
        std::vector<LONG> buffer;
        for (const std::vector<LONG>& packet : step.packets)
            buffer.insert(buffer.end(), packet.begin(), packet.end());
        const ULONG count = static_cast<ULONG>(step.packets.size());
        const ULONG per_packet = count > 0 ? static_cast<ULONG>(step.packets[0].size()) : 0;
        ULONG in_out_count = 0;
        LONG* in_out = nullptr;
        POINT position{buffer.size() > 1 ? buffer[0] : 0, buffer.size() > 1 ? buffer[1] : 0};
        if (step.what == "inrange")
            plugin->StylusInRange(this, info.tcid, info.cid);
        else if (step.what == "outofrange")
            plugin->StylusOutOfRange(this, info.tcid, info.cid);
        else if (step.what == "inair")
            plugin->InAirPackets(this, &info, count, static_cast<ULONG>(buffer.size()), buffer.data(), &in_out_count,
                                 &in_out);
        else if (step.what == "packets")
            plugin->Packets(this, &info, count, static_cast<ULONG>(buffer.size()), buffer.data(), &in_out_count,
                            &in_out);
        else if (step.what == "down")
            plugin->StylusDown(this, &info, per_packet, buffer.data(), &in_out);
        else if (step.what == "up")
            plugin->StylusUp(this, &info, per_packet, buffer.data(), &in_out);
        else if (step.what == "buttondown")
            plugin->StylusButtonDown(this, info.cid, step.button_given ? &step.button : &k_barrel_button, &position);
        else if (step.what == "buttonup")
            plugin->StylusButtonUp(this, info.cid, step.button_given ? &step.button : &k_barrel_button, &position);
        else
            play_other(plugin, step, info);
    }

    // The notifications a plugin that asks for all data gets besides the
    // stroke's; each step's first value, if any, is its argument.
    void play_other(IStylusSyncPlugin* plugin, const stroke_step& step, const StylusInfo& info)
    {
        const LONG argument = !step.packets.empty() && !step.packets[0].empty() ? step.packets[0][0] : 0;
        if (step.what == "systemevent") {
            SYSTEM_EVENT_DATA data{};
            data.xPos = 100;
            data.yPos = 200;
            plugin->SystemEvent(this, info.tcid, info.cid, static_cast<SYSTEM_EVENT>(argument), data);
        } else if (step.what == "tabletadded") {
            auto* tablet = new stand_in_tablet(static_cast<int>(argument));
            plugin->TabletAdded(this, tablet);
            tablet->Release();
        } else if (step.what == "tabletremoved") {
            plugin->TabletRemoved(this, argument);
        } else if (step.what == "error") {
            LONG_PTR key = 0;
            plugin->Error(this, plugin, RTSDI_AllData, static_cast<HRESULT>(argument), &key);
        } else if (step.what == "updatemapping") {
            plugin->UpdateMapping(this);
        } else if (step.what == "customdata") {
            const BYTE bytes[] = {1, 2, 3, 4};
            plugin->CustomStylusDataAdded(this, &k_barrel_button, sizeof bytes, bytes);
        }
    }

    std::vector<IStylusSyncPlugin*> m_plugins;
    std::vector<GUID> m_desired;
    HANDLE_PTR m_window = 0;
    int m_tablet = -1;
    TABLET_CONTEXT_ID m_context = 0;
    const stroke_step* m_current = nullptr;  // on the stylus thread, while a step plays
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_announced = false;
    bool m_layout_asked = false;
    bool m_stopping = false;
};

}  // namespace

HRESULT create_real_time_stylus(REFIID riid, void** object)
{
    auto* stylus = new stand_in_stylus;
    const HRESULT hr = static_cast<IRealTimeStylus*>(stylus)->QueryInterface(riid, object);
    static_cast<IRealTimeStylus*>(stylus)->Release();
    return hr;
}
