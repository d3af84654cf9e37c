// The class RealTimeStylus: configuration, packet descriptions, and
// enabling, which starts the stylus thread (stylus_reader.h) that feeds
// the plugins (plugin_chain.h).
#include "tabletpc/linux/real_time_stylus.h"

#include <libevdev/libevdev.h>

#include <array>
#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>

#include "winapi_linux/com/com_object.h"
#include "winapi_linux/com_registry.h"
#include "tabletpc/linux/hotplug_decision.h"
#include "tabletpc/linux/hotplug_watch.h"
#include "tabletpc/linux/ink_units.h"
#include "tabletpc/linux/packet_layout.h"
#include "tabletpc/linux/plugin_chain.h"
#include "tabletpc/linux/stylus_reader.h"
#include "tabletpc/stylus_contact_info.h"
#include "tabletpc/stylus_frame_info.h"
#include "tabletpc/stylus_tablet_index.h"

namespace tabletpc {

namespace {

// The most properties a desired description may name; there are 21.
constexpr ULONG k_max_desired = 64;

class real_time_stylus final
    : public winapi_linux::com::com_object<IRealTimeStylus, IRealTimeStylus2, IRealTimeStylus3, IStylusFrameInfo,
                                         IStylusInputContent, IStylusTabletIndex, IStylusContactInfo>,
      private hotplug_policy {
public:
    explicit real_time_stylus(tablet_source discover) : m_discover(discover) {}

    // ---- IRealTimeStylus: enabling ----

    HRESULT STDMETHODCALLTYPE get_Enabled(BOOL* enabled) override
    {
        if (enabled == nullptr)
            return E_POINTER;
        *enabled = m_reader.running() ? TRUE : FALSE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE put_Enabled(BOOL enabled) override
    {
        // From a notification the thread would wait for itself.
        if (m_reader.on_reader_thread())
            return E_UNEXPECTED;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!enabled) {
            m_reader.stop();
            return S_OK;
        }
        if (m_reader.running())
            return S_OK;
        try {
            // Watching before the tablets are found: none comes unseen between.
            auto watch = std::make_unique<hotplug_watch>();
            std::vector<reader_tablet> tablets = tablets_to_read();
            {
                std::lock_guard<std::mutex> session_lock(m_session_mutex);
                m_session.clear();
                m_named.clear();
                for (const reader_tablet& t : tablets)
                    m_session.push_back({t.index, t.context, t.device, true});
            }
            return m_reader.start(std::move(tablets), m_multi_touch, !m_all_tablets, m_plugins, std::cerr, this,
                                  std::move(watch));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // ---- IRealTimeStylus: configuration ----

    HRESULT STDMETHODCALLTYPE get_HWND(HANDLE_PTR* window) override { return answer(m_window, window); }

    HRESULT STDMETHODCALLTYPE put_HWND(HANDLE_PTR window) override { return set(m_window, window); }

    HRESULT STDMETHODCALLTYPE get_WindowInputRectangle(RECT* rectangle) override
    {
        return answer(m_input_rectangle, rectangle);
    }

    // Kept and answered; packets are not filtered by it, since tablet input
    // here is not mapped onto the window.
    HRESULT STDMETHODCALLTYPE put_WindowInputRectangle(const RECT* rectangle) override
    {
        if (rectangle == nullptr)
            return E_POINTER;
        if (rectangle->left > rectangle->right || rectangle->top > rectangle->bottom)
            return E_INVALIDARG;
        return set(m_input_rectangle, *rectangle);
    }

    HRESULT STDMETHODCALLTYPE AddStylusSyncPlugin(ULONG index, IStylusSyncPlugin* plugin) override
    {
        return configure([&] { return m_plugins.add(index, plugin); });
    }

    // Without the mouse, tablets of kind Mouse (absolute pointers) are
    // left out.
    HRESULT STDMETHODCALLTYPE SetAllTabletsMode(BOOL use_mouse_for_input) override
    {
        return configure([&] {
            m_all_tablets = true;
            m_use_mouse = use_mouse_for_input != FALSE;
            m_single.reset();
            forget_session();
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE SetSingleTabletMode(IInkTablet* tablet) override
    {
        const tablet_device* device = device_of(tablet);
        if (device == nullptr)
            return E_INVALIDARG;
        return configure([&] {
            m_single = *device;  // the caller may let go of the tablet
            m_all_tablets = false;
            forget_session();
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetTabletContextIdFromTablet(IInkTablet* tablet,
                                                           TABLET_CONTEXT_ID* tablet_context_id) override
    {
        if (tablet_context_id == nullptr)
            return E_POINTER;
        const tablet_device* device = device_of(tablet);
        if (device == nullptr)
            return E_INVALIDARG;
        auto lock = reading_lock();
        const std::optional<TABLET_CONTEXT_ID> context = context_for(*device);
        if (!context)
            return E_INVALIDARG;
        *tablet_context_id = *context;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetDesiredPacketDescription(ULONG count, const GUID* property_guids) override
    {
        if ((count > 0 && property_guids == nullptr) || count > k_max_desired)
            return E_INVALIDARG;
        return configure([&] {
            m_desired.assign(property_guids, property_guids + count);
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetPacketDescriptionData(TABLET_CONTEXT_ID tablet_context_id,
                                                       FLOAT* ink_to_device_scale_x, FLOAT* ink_to_device_scale_y,
                                                       ULONG* property_count, PACKET_PROPERTY** properties) override
    {
        if (property_count == nullptr || properties == nullptr)
            return E_POINTER;
        auto lock = reading_lock();
        std::optional<tablet_device> device;
        std::vector<supported_property> layout;
        try {
            device = known_tablet(tablet_context_id);
            if (!device)
                return E_INVALIDARG;
            layout = packet_layout(*device, m_desired);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        auto* records = static_cast<PACKET_PROPERTY*>(CoTaskMemAlloc(layout.size() * sizeof(PACKET_PROPERTY)));
        if (records == nullptr)
            return E_OUTOFMEMORY;
        for (std::size_t i = 0; i < layout.size(); ++i)
            records[i] = {layout[i].guid, layout[i].metrics};
        if (ink_to_device_scale_x != nullptr)
            *ink_to_device_scale_x = device_units_per_ink_unit(device->axis(ABS_X)->info);
        if (ink_to_device_scale_y != nullptr)
            *ink_to_device_scale_y = device_units_per_ink_unit(device->axis(ABS_Y)->info);
        *property_count = static_cast<ULONG>(layout.size());
        *properties = records;
        return S_OK;
    }

    // ---- IRealTimeStylus2 ----

    HRESULT STDMETHODCALLTYPE get_FlicksEnabled(BOOL* enabled) override { return answer(m_flicks, enabled); }

    // Kept and answered: this layer recognises no flick gestures.
    HRESULT STDMETHODCALLTYPE put_FlicksEnabled(BOOL enabled) override { return set(m_flicks, enabled); }

    // ---- IRealTimeStylus3 ----

    HRESULT STDMETHODCALLTYPE get_MultiTouchEnabled(BOOL* enabled) override
    {
        return answer(m_multi_touch, enabled);
    }

    HRESULT STDMETHODCALLTYPE put_MultiTouchEnabled(BOOL enabled) override { return set(m_multi_touch, enabled); }

    // ---- IStylusFrameInfo: the kernel's time of each frame, input counts, names ----

    HRESULT STDMETHODCALLTYPE GetCurrentFrame(STYLUS_FRAME_INFO* frame) override
    {
        if (frame == nullptr)
            return E_POINTER;
        if (!m_reader.on_reader_thread() || m_reader.current_frame().serial == 0)
            return E_UNEXPECTED;
        const frame_facts& facts = m_reader.current_frame();
        *frame = {facts.tablet,        facts.serial,       facts.time_us,
                  facts.has_tool_type ? TRUE : FALSE, facts.tool_type, facts.changed_axes,
                  facts.tool_keys,     facts.buttons,      facts.has_read_time ? TRUE : FALSE,
                  facts.read_us};
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetInputCounts(TABLET_CONTEXT_ID tablet_context_id, STYLUS_INPUT_COUNTS* out) override
    {
        if (out == nullptr)
            return E_POINTER;
        auto lock = reading_lock();
        if (!m_reader.on_reader_thread() && m_reader.running())
            return E_UNEXPECTED;
        const input_counts counts = m_reader.counts(tablet_context_id);
        *out = {counts.frames_read, counts.dropped_reports, counts.undelivered_frames, counts.events_lost};
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetToolName(STYLUS_ID stylus, const char** name) override
    {
        return key_name(tool_key_of(stylus & 0xFF), name);
    }

    HRESULT STDMETHODCALLTYPE GetButtonName(TABLET_CONTEXT_ID tablet_context_id, const GUID* button,
                                            const char** name) override
    {
        if (name == nullptr || button == nullptr)
            return E_POINTER;
        auto lock = reading_lock();
        const std::optional<TabletDeviceKind> kind = known_kind(tablet_context_id);
        if (!kind)
            return E_INVALIDARG;
        const std::array<unsigned int, 3> codes = barrel_button_codes(*kind);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            if (std::memcmp(button, &k_barrel_button_guids[i], sizeof *button) == 0)
                return key_name(codes[i], name);
        }
        return key_name(0, name);
    }

    // ---- IStylusInputContent: what a tablet's frames held ----

    HRESULT STDMETHODCALLTYPE GetInputContent(TABLET_CONTEXT_ID tablet_context_id,
                                              STYLUS_INPUT_CONTENT* out) override
    {
        if (out == nullptr)
            return E_POINTER;
        auto lock = reading_lock();
        if (!m_reader.on_reader_thread() && m_reader.running())
            return E_UNEXPECTED;
        bool tool_keys = false;
        try {
            const std::optional<tablet_device> device = known_tablet(tablet_context_id);
            for (unsigned int code = BTN_TOOL_PEN; device && code <= BTN_TOOL_LENS; ++code)
                tool_keys = tool_keys || (device->kind == TDK_Pen && device->has_key(code));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        const input_counts counts = m_reader.counts(tablet_context_id);
        *out = STYLUS_INPUT_CONTENT{};
        out->framesWithEvents = counts.frames_with_events;
        out->hasToolKeys = tool_keys ? TRUE : FALSE;
        out->toolKeyPressed = counts.tool_key_pressed ? TRUE : FALSE;
        out->changedAxes = counts.changed_axes;
        out->framesWithOddTimes = counts.frames_with_odd_times;
        out->framesBackInTime = counts.frames_back_in_time;
        out->framesMovingOutOfRange = counts.frames_moving_out_of_range;
        out->firstMovingCount = static_cast<ULONG>(counts.first_moving_count);
        for (std::size_t i = 0; i < counts.first_moving_count; ++i)
            out->firstMoving[i] = {counts.first_moving[i].time_us, counts.first_moving[i].x, counts.first_moving[i].y};
        out->readTimes = counts.read_times;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAxisName(ULONG axis, const char** name) override
    {
        if (name == nullptr)
            return E_POINTER;
        *name = axis <= ABS_MAX ? libevdev_event_code_get_name(EV_ABS, axis) : nullptr;
        return *name != nullptr ? S_OK : S_FALSE;
    }

    // ---- IStylusContactInfo: a touch contact's tracking id and slot ----

    HRESULT STDMETHODCALLTYPE GetCurrentContact(STYLUS_CONTACT_INFO* contact) override
    {
        if (contact == nullptr)
            return E_POINTER;
        const stylus_notification* n = m_reader.on_reader_thread() ? m_plugins.current() : nullptr;
        if (n == nullptr)
            return E_UNEXPECTED;
        if (n->contact < 0)
            return S_FALSE;
        *contact = {n->contact, n->slot, n->replaced ? TRUE : FALSE};
        return S_OK;
    }

    // ---- IStylusTabletIndex: which tablet TabletRemoved's index names ----

    HRESULT STDMETHODCALLTYPE GetTabletContextIdFromIndex(LONG index, TABLET_CONTEXT_ID* tablet_context_id) override
    {
        if (tablet_context_id == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> session_lock(m_session_mutex);
        for (const session_entry& entry : m_session) {
            if (entry.index == index) {
                *tablet_context_id = entry.context;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }

private:
    static HRESULT key_name(unsigned int code, const char** name)
    {
        if (name == nullptr)
            return E_POINTER;
        *name = code != 0 ? libevdev_event_code_get_name(EV_KEY, code) : nullptr;
        return *name != nullptr ? S_OK : S_FALSE;
    }

    // Releasing an enabled stylus stops it first; its plugins are told, and
    // are not called once the release is over.
    ~real_time_stylus() override { m_reader.stop(); }

    // The last reference given up by a plugin inside a notification: the
    // thread is still inside this object and its plugins, so it stops after
    // the notification, tells the plugins, and deletes the stylus last.
    // A reference taken and given back meanwhile (or while the destructor
    // tells the plugins) does not delete it a second time.
    void final_release() override
    {
        if (m_released.exchange(true))
            return;
        if (m_reader.on_reader_thread() && m_reader.running())
            m_reader.stop_then([this] { delete this; });
        else
            delete this;
    }

    // A change is refused while enabled, and from inside a notification.
    template <class Change>
    HRESULT configure(Change change)
    {
        if (m_reader.on_reader_thread())
            return k_refused_while_enabled;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_reader.running())
            return k_refused_while_enabled;
        try {
            return change();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // A setting's value as the interface gives it (a flag as TRUE or FALSE).
    template <class Setting, class Answer>
    HRESULT answer(const Setting& setting, Answer* out)
    {
        if (out == nullptr)
            return E_POINTER;
        auto lock = reading_lock();
        *out = static_cast<Answer>(setting);
        return S_OK;
    }

    // A change of setting, refused while enabled (a BOOL becomes true when not FALSE).
    template <class Setting, class Value>
    HRESULT set(Setting& setting, const Value& value)
    {
        return configure([&] {
            setting = static_cast<Setting>(value);
            return S_OK;
        });
    }

    // Queries from a notification need no lock: nothing changes while the
    // stylus is enabled, and the enabling call may be waiting for the thread.
    std::unique_lock<std::mutex> reading_lock()
    {
        if (m_reader.on_reader_thread())
            return {};
        return std::unique_lock<std::mutex>(m_mutex);
    }

    // Stable for a tablet whatever the mode, and never 0.
    static TABLET_CONTEXT_ID context_of(const tablet_device& device)
    {
        return static_cast<TABLET_CONTEXT_ID>(device.event_number + 1);
    }

    // A tablet of the session by its context id: the chosen one in single-tablet mode.
    std::optional<tablet_device> known_tablet(TABLET_CONTEXT_ID context)
    {
        if (!m_all_tablets)
            return m_single && context_of(*m_single) == context ? m_single : std::nullopt;
        std::lock_guard<std::mutex> session_lock(m_session_mutex);
        for (const session_entry& entry : m_session) {
            if (entry.context == context)
                return entry.device;
        }
        return std::nullopt;
    }

    std::optional<TabletDeviceKind> known_kind(TABLET_CONTEXT_ID context)
    {
        if (!m_all_tablets)
            return m_single && context_of(*m_single) == context ? std::optional<TabletDeviceKind>(m_single->kind)
                                                                 : std::nullopt;
        std::lock_guard<std::mutex> session_lock(m_session_mutex);
        for (const session_entry& entry : m_session) {
            if (entry.context == context)
                return entry.device.kind;
        }
        return std::nullopt;
    }

    // The context id of a tablet object's tablet: the one the session gave
    // it (a tablet that came back keeps its own), else the chosen one's in
    // single-tablet mode, else the event number's.
    std::optional<TABLET_CONTEXT_ID> context_for(const tablet_device& device)
    {
        {
            std::lock_guard<std::mutex> session_lock(m_session_mutex);
            for (const session_entry& entry : m_session) {
                if (entry.device.devnode == device.devnode && same_tablet(entry.device, device))
                    return entry.context;
            }
        }
        if (!m_all_tablets) {
            if (m_single && m_single->devnode == device.devnode)
                return context_of(*m_single);
            return std::nullopt;
        }
        return context_of(device);
    }

    void forget_session()
    {
        std::lock_guard<std::mutex> session_lock(m_session_mutex);
        m_session.clear();
        m_named.clear();
    }

    // ---- hotplug_policy, on the stylus thread ----

    std::optional<reader_tablet> added(const event_node& node, std::ostream& diagnostics) override
    {
        const std::optional<tablet_device> device = describe_added_node(node, diagnostics);
        if (!device)
            return std::nullopt;
        std::lock_guard<std::mutex> session_lock(m_session_mutex);
        hotplug_session session{m_all_tablets, m_use_mouse, m_session, m_named};
        const added_decision decision = decide_added(session, *device);
        switch (decision.action) {
        case added_action::leave_it:
            return std::nullopt;
        case added_action::name_it:
            diagnostics << not_traced_line(*device, m_session.front().device) << std::endl;
            m_named.push_back(*device);
            return std::nullopt;
        case added_action::read_again:
            m_session[decision.entry].device = *device;
            m_session[decision.entry].present = true;
            break;
        case added_action::read_new:
            m_session.push_back({decision.index, decision.context, *device, true});
            break;
        }
        return reader_tablet{decision.index, decision.context, *device, packet_layout(*device, m_desired)};
    }

    void gone(TABLET_CONTEXT_ID context) override
    {
        std::lock_guard<std::mutex> session_lock(m_session_mutex);
        for (session_entry& entry : m_session) {
            if (entry.context == context)
                entry.present = false;
        }
    }

    std::vector<reader_tablet> tablets_to_read() const
    {
        std::vector<reader_tablet> tablets;
        if (!m_all_tablets) {
            tablets.push_back({0, context_of(*m_single), *m_single, packet_layout(*m_single, m_desired)});
            return tablets;
        }
        // Every tablet there is now, at the index the collection gives it.
        // The inventory has said what each node is; only a list that cannot
        // be had now (too many open files, say) is news.
        std::ostringstream said;
        std::vector<tablet_device> devices = m_discover(said);
        std::istringstream lines(said.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("inkprobe: cannot list input devices", 0) == 0)
                std::cerr << line << "; the session reads no tablet" << std::endl;
        }
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].kind == TDK_Mouse && !m_use_mouse)
                continue;
            tablets.push_back(
                {static_cast<LONG>(i), context_of(devices[i]), devices[i], packet_layout(devices[i], m_desired)});
        }
        return tablets;
    }

    const tablet_source m_discover;
    std::mutex m_mutex;
    std::atomic<bool> m_released{false};

    bool m_all_tablets = true;
    bool m_use_mouse = false;
    std::optional<tablet_device> m_single;
    std::vector<GUID> m_desired = default_desired_properties();
    bool m_flicks = true;
    bool m_multi_touch = false;
    HANDLE_PTR m_window = 0;
    RECT m_input_rectangle{};
    // The tablets of the last session (all-tablets mode: every one read;
    // single-tablet mode: the chosen one) and, in single-tablet mode, the
    // others named as not traced. The stylus thread adds to them.
    std::mutex m_session_mutex;
    std::vector<session_entry> m_session;
    std::vector<tablet_device> m_named;

    plugin_chain m_plugins{this};
    // Last, so it stops before the plugins go.
    stylus_reader m_reader;
};

std::vector<tablet_device> discover_now(std::ostream& diagnostics) { return discover_tablets(diagnostics); }

HRESULT create_registered(REFIID riid, void** object) { return create_real_time_stylus(discover_now, riid, object); }

const bool g_registered = winapi_linux::com::register_class(CLSID_RealTimeStylus, create_registered);

}  // namespace

HRESULT create_real_time_stylus(tablet_source discover, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    auto* stylus = new (std::nothrow) real_time_stylus(discover);
    if (stylus == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = stylus->QueryInterface(riid, object);
    stylus->Release();
    return hr;
}

}  // namespace tabletpc
