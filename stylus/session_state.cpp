#include "stylus/session_state.h"

#include <atomic>
#include <iomanip>
#include <iostream>

#include "inventory/property_catalogue.h"
#include "win32/guid_text.h"

std::vector<PACKET_PROPERTY> g_props;
std::vector<int> g_props2desc;
std::vector<int> g_desc2props;
HWND g_hwnd = nullptr;
float g_inkToDeviceScaleX = 0.0f;
float g_inkToDeviceScaleY = 0.0f;

namespace {

// Released after the last write of the layout, acquired by every batch.
std::atomic<bool> g_layoutComplete{false};

// An unmatched property has no short name; its GUID tells the user which
// property it is.
void PrintPropertyName(const PACKET_PROPERTY& property, int desired)
{
    if (desired >= 0 && desired < static_cast<int>(k_desired_size)) {
        std::cout << g_desc_names[desired];
        return;
    }
    std::cout << Halvorn::Win32::guid_text(property.guid);
}

}  // namespace

void BuildPropertyMaps()
{
    g_props2desc.resize(g_props.size());
    for (std::size_t i = 0; i < g_props.size(); ++i) {
        g_props2desc[i] = -1;
        for (std::size_t j = 0; j < k_desired_size; ++j) {
            if (g_desc[j] == g_props[i].guid) {
                g_props2desc[i] = static_cast<int>(j);
                break;
            }
        }
    }

    g_desc2props.resize(k_desired_size);
    for (std::size_t j = 0; j < k_desired_size; ++j) {
        g_desc2props[j] = -1;
        for (std::size_t i = 0; i < g_props.size(); ++i) {
            if (g_props[i].guid == g_desc[j]) {
                g_desc2props[j] = static_cast<int>(i);
                break;
            }
        }
    }

    std::cout << "g_props2desc=" << std::endl;
    for (std::size_t i = 0; i < g_props2desc.size(); ++i)
        std::cout << i << " --> " << g_props2desc[i] << std::endl;

    std::cout << "props=" << std::endl;
    for (std::size_t i = 0; i < g_props.size(); ++i) {
        const PROPERTY_METRICS& metrics = g_props[i].PropertyMetrics;
        PrintPropertyName(g_props[i], g_props2desc[i]);
        std::cout << " " << " min:" << std::setw(5) << metrics.nLogicalMin << " max: " << std::setw(10)
                  << metrics.nLogicalMax << " units: " << std::setw(11) << static_cast<int>(metrics.Units)
                  << " res: " << metrics.fResolution << std::endl;
    }

    g_layoutComplete.store(true, std::memory_order_release);
}

bool PacketLayoutComplete() { return g_layoutComplete.load(std::memory_order_acquire); }
