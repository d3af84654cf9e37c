#include "stylus/packet_trace.h"

#include <cmath>
#include <cwchar>
#include <limits>

#include "app/console_printf.h"
#include "inventory/property_catalogue.h"
#include "stylus/session_state.h"

namespace {

constexpr float k_inkPerInch = 2540.0f;
constexpr float k_hoverRadius = 2.0f;

// What a batch may use of the session's packet layout.
struct LayoutView {
    bool named = false;           // the batch has the layout's shape: values get names
    int pressureIndex = -1;       // position of the pressure in a packet, -1 for none
    float maxPressure = 1.0f;
    float resolutionX = std::numeric_limits<float>::quiet_NaN();
    float resolutionY = std::numeric_limits<float>::quiet_NaN();
    float scaleX = 0.0f;
    float scaleY = 0.0f;
};

LayoutView ViewLayout(ULONG propertiesPerPacket)
{
    LayoutView view;
    // Until the layout is complete (and for the whole run when no tablet was
    // chosen) nothing of it is read: positions have no centimetres, values
    // no names, and touching circles no pressure.
    if (!PacketLayoutComplete() || g_props2desc.size() != g_props.size() || g_desc2props.size() != k_desired_size)
        return view;

    if (g_props.size() >= 2) {
        view.resolutionX = g_props[0].PropertyMetrics.fResolution;
        view.resolutionY = g_props[1].PropertyMetrics.fResolution;
        view.scaleX = g_inkToDeviceScaleX;
        view.scaleY = g_inkToDeviceScaleY;
    }

    view.named = propertiesPerPacket == g_props.size();
    // The pressure's position belongs to the layout; in a batch of another
    // shape it would point at some other value, or past the packet.
    const int pressure = g_desc2props[k_desired_normal_pressure];
    if (view.named && pressure >= 0 && static_cast<ULONG>(pressure) < propertiesPerPacket) {
        const float maximum = static_cast<float>(g_props[static_cast<std::size_t>(pressure)].PropertyMetrics.nLogicalMax);
        // A range without a positive maximum cannot scale the radius: the pen
        // draws as one without pressure.
        if (maximum > 0.0f) {
            view.pressureIndex = pressure;
            view.maxPressure = maximum;
        }
    }
    return view;
}

// A position that is no number of centimetres (a resolution of 0, or no
// layout yet) reads n/a in the same columns.
void FormatCentimetres(wchar_t (&text)[95], float xcm, float ycm)
{
    if (std::isfinite(xcm) && std::isfinite(ycm)) {
        std::swprintf(text, 95, L"%6.3f %6.3f cm  ", static_cast<double>(xcm), static_cast<double>(ycm));
        return;
    }
    wchar_t x[47];
    wchar_t y[47];
    if (std::isfinite(xcm))
        std::swprintf(x, 47, L"%6.3f", static_cast<double>(xcm));
    else
        std::swprintf(x, 47, L"%6ls", L"n/a");
    if (std::isfinite(ycm))
        std::swprintf(y, 47, L"%6.3f", static_cast<double>(ycm));
    else
        std::swprintf(y, 47, L"%6ls", L"n/a");
    std::swprintf(text, 95, L"%ls %ls cm  ", x, y);
}

}  // namespace

void TracePackets(bool down, ULONG packetCount, ULONG bufferLength, const LONG* packets)
{
    // Every packet needs at least X and Y; a batch that cannot give them has
    // nothing to place or print and is dropped whole.
    if (packetCount == 0 || packets == nullptr)
        return;
    const ULONG propertiesPerPacket = bufferLength / packetCount;
    if (propertiesPerPacket < 2)
        return;

    ConsolePrintf(down ? L"D " : L"- ");

    Gdiplus::Graphics graphics(g_hwnd);
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
    const Gdiplus::REAL dpiX = graphics.GetDpiX();
    const Gdiplus::REAL dpiY = graphics.GetDpiY();

    const LayoutView layout = ViewLayout(propertiesPerPacket);

    // Whole packets only: values left over when bufferLength is not a
    // multiple of the packet count belong to no packet.
    for (ULONG packet = 0; packet < packetCount; ++packet) {
        const LONG* values = packets + static_cast<std::size_t>(packet) * propertiesPerPacket;
        const float x = static_cast<float>(values[0]);
        const float y = static_cast<float>(values[1]);
        const float xPx = x * dpiX / k_inkPerInch;
        const float yPx = y * dpiY / k_inkPerInch;

        if (down) {
            float r = 1.0f;
            if (layout.pressureIndex != -1)
                r = 1.0f + (2.0f * static_cast<float>(values[layout.pressureIndex])) / layout.maxPressure;
            Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Black), 1.0f);
            graphics.DrawEllipse(&pen, xPx - r, yPx - r, r * 2.0f, r * 2.0f);
        } else {
            Gdiplus::Pen pen(Gdiplus::Color(Gdiplus::Color::Green), 1.0f);
            graphics.DrawEllipse(&pen, xPx - k_hoverRadius, yPx - k_hoverRadius, k_hoverRadius * 2.0f,
                                 k_hoverRadius * 2.0f);
        }

        wchar_t centimetres[95];
        FormatCentimetres(centimetres, x * layout.scaleX / layout.resolutionX, y * layout.scaleY / layout.resolutionY);
        ConsolePrintf(centimetres);

        for (ULONG j = 0; j < propertiesPerPacket; ++j) {
            if (layout.named) {
                const int desired = g_props2desc[j];
                // A property outside the desired description has no short name.
                ConsolePrintf(L"%hs:", desired >= 0 && desired < static_cast<int>(k_desired_size) ? g_desc_names[desired]
                                                                                                 : "?");
            }
            ConsolePrintf(L"%5d ", values[j]);
        }
        ConsolePrintf(L"\r\n");
    }
}
