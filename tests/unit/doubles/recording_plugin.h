// A synchronous stylus plugin that writes down every call it gets, with
// its arguments and thread, for tests of the real-time stylus.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tabletpc/tabletpc.h"

namespace doubles {

class recording_plugin final : public IStylusSyncPlugin {
public:
    // What the plugin answers.
    bool answers_marshal = true;
    RealTimeStylusDataInterest interest = RTSDI_AllData;
    HRESULT enabled_result = S_OK;
    // Called on the stylus thread in StylusInRange, and in InAirPackets,
    // before the call is recorded.
    std::function<void()> on_in_range;
    std::function<void()> on_in_air_packets;
    // Called in TabletAdded with the tablet.
    std::function<void(IInkTablet*)> on_tablet_added;

    std::atomic<LONG> references{1};
    std::atomic<int> marshal_releases{0};

    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    // The packets of Packets, InAirPackets, StylusDown and StylusUp.
    std::vector<std::vector<LONG>> packets() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }
    std::vector<StylusInfo> infos() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_infos;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IStylusSyncPlugin) {
            record("QueryInterface IStylusSyncPlugin");
            *object = static_cast<IStylusSyncPlugin*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == IID_IMarshal) {
            record("QueryInterface IMarshal");
            if (!answers_marshal)
                return E_NOINTERFACE;
            *object = &m_marshal;
            m_marshal.AddRef();
            return S_OK;
        }
        record("QueryInterface other");
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    HRESULT STDMETHODCALLTYPE RealTimeStylusEnabled(IRealTimeStylus*, ULONG count, const TABLET_CONTEXT_ID*) override
    {
        record("RealTimeStylusEnabled " + std::to_string(count));
        return enabled_result;
    }
    HRESULT STDMETHODCALLTYPE RealTimeStylusDisabled(IRealTimeStylus*, ULONG count, const TABLET_CONTEXT_ID*) override
    {
        record("RealTimeStylusDisabled " + std::to_string(count));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StylusInRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet, STYLUS_ID stylus) override
    {
        if (on_in_range)
            on_in_range();
        record("StylusInRange " + std::to_string(tablet) + " " + std::to_string(stylus));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StylusOutOfRange(IRealTimeStylus*, TABLET_CONTEXT_ID tablet, STYLUS_ID stylus) override
    {
        record("StylusOutOfRange " + std::to_string(tablet) + " " + std::to_string(stylus));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StylusDown(IRealTimeStylus*, const StylusInfo* info, ULONG size, LONG* packet,
                                         LONG**) override
    {
        record_packet("StylusDown", info, packet, size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StylusUp(IRealTimeStylus*, const StylusInfo* info, ULONG size, LONG* packet,
                                       LONG**) override
    {
        record_packet("StylusUp", info, packet, size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StylusButtonDown(IRealTimeStylus*, STYLUS_ID stylus, const GUID* button,
                                               POINT* position) override
    {
        record_button("StylusButtonDown", stylus, button, position);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StylusButtonUp(IRealTimeStylus*, STYLUS_ID stylus, const GUID* button,
                                             POINT* position) override
    {
        record_button("StylusButtonUp", stylus, button, position);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InAirPackets(IRealTimeStylus*, const StylusInfo* info, ULONG count, ULONG length,
                                           LONG* packets, ULONG*, LONG**) override
    {
        if (on_in_air_packets)
            on_in_air_packets();
        record_packet("InAirPackets " + std::to_string(count), info, packets, length);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Packets(IRealTimeStylus*, const StylusInfo* info, ULONG count, ULONG length,
                                      LONG* packets, ULONG*, LONG**) override
    {
        record_packet("Packets " + std::to_string(count), info, packets, length);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CustomStylusDataAdded(IRealTimeStylus*, const GUID*, ULONG, const BYTE*) override
    {
        record("CustomStylusDataAdded");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SystemEvent(IRealTimeStylus*, TABLET_CONTEXT_ID, STYLUS_ID, SYSTEM_EVENT,
                                          SYSTEM_EVENT_DATA) override
    {
        record("SystemEvent");
        return S_OK;
    }
    // With the tablet's name, as its object gives it.
    HRESULT STDMETHODCALLTYPE TabletAdded(IRealTimeStylus*, IInkTablet* tablet) override
    {
        std::string name = "(no tablet)";
        BSTR text = nullptr;
        if (tablet != nullptr && SUCCEEDED(tablet->get_Name(&text)) && text != nullptr) {
            name.clear();
            for (const wchar_t* c = text; *c != 0; ++c)
                name += *c < 0x80 ? static_cast<char>(*c) : '?';
            SysFreeString(text);
        }
        if (on_tablet_added)
            on_tablet_added(tablet);
        record("TabletAdded " + name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TabletRemoved(IRealTimeStylus*, LONG index) override
    {
        record("TabletRemoved " + std::to_string(index));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Error(IRealTimeStylus*, IStylusPlugin* failed, RealTimeStylusDataInterest what,
                                    HRESULT error, LONG_PTR*) override
    {
        std::ostringstream text;
        text << "Error " << (failed == static_cast<IStylusPlugin*>(this) ? "self" : "other") << " " << std::hex
             << static_cast<std::uint32_t>(what) << " " << static_cast<std::uint32_t>(error);
        record(text.str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateMapping(IRealTimeStylus*) override
    {
        record("UpdateMapping");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DataInterest(RealTimeStylusDataInterest* out) override
    {
        record("DataInterest");
        *out = interest;
        return S_OK;
    }

private:
    // The marshaler's IUnknown: only its references are of interest.
    struct marshal final : IUnknown {
        explicit marshal(recording_plugin& owner) : m_owner(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override
        {
            ++m_owner.marshal_releases;
            return 1;
        }
        recording_plugin& m_owner;
    };

    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
        m_threads.push_back(std::this_thread::get_id());
    }
    void record_packet(const std::string& name, const StylusInfo* info, const LONG* packet, ULONG size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(name);
        m_threads.push_back(std::this_thread::get_id());
        m_packets.emplace_back(packet, packet + size);
        m_infos.push_back(*info);
    }
    void record_button(const std::string& name, STYLUS_ID stylus, const GUID* button, const POINT* position)
    {
        std::ostringstream text;
        text << name << " " << stylus << " " << std::hex << button->Data4[7] + 0 << std::dec << " " << position->x
             << "," << position->y;
        record(text.str());
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<std::thread::id> m_threads;
    std::vector<std::vector<LONG>> m_packets;
    std::vector<StylusInfo> m_infos;
    marshal m_marshal{*this};
};

}  // namespace doubles
