#include "stylus/packet_trace.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>

#include "app/console_printf.h"
#include "inventory/packet_position.h"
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

// The batch's text, built in place and handed to the console in large
// pieces: the console's calls and a format parsed per value were most of a
// packet's time. Every field is what the printf conversions it replaces
// (%6.3f, %6ls, %hs, %5d) give, byte for byte.
class trace_text {
public:
    trace_text() = default;
    trace_text(const trace_text&) = delete;
    trace_text& operator=(const trace_text&) = delete;
    ~trace_text() { flush(); }

    template <std::size_t N>
    void literal(const char (&text)[N])
    {
        put(text, N - 1);
    }

    void name(const char* text) { put(text, std::strlen(text)); }

    // %5d followed by a space.
    void value(LONG v)
    {
        room(16);
        char digits[12];
        int count = 0;
        const bool negative = v < 0;
        // In 32 bits, as %d takes a LONG on either system.
        auto magnitude = static_cast<std::uint32_t>(v);
        if (negative)
            magnitude = 0u - magnitude;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            digits[count++] = '-';
        for (int pad = count; pad < 5; ++pad)
            m_text[m_size++] = ' ';
        while (count > 0)
            m_text[m_size++] = digits[--count];
        m_text[m_size++] = ' ';
    }

    // %6.3f of a finite centimetre figure, or n/a in the same columns.
    void centimetres(float cm)
    {
        room(48);
        if (!std::isfinite(cm)) {
            literal("   n/a");
            return;
        }
        // A float has 24 significant bits, so cm * 1000 is exact in a
        // double, and so is its part past the point: the rounding below is
        // printf's. A tie (rounded by the platform's own rule), a negative
        // zero and what has more digits than a packet's take printf.
        const double thousandths = std::fabs(static_cast<double>(cm)) * 1000.0;
        const double whole = std::floor(thousandths);
        const double rest = thousandths - whole;
        if (rest == 0.5 || thousandths >= 1e15 || (std::signbit(cm) && thousandths < 0.5)) {
            wchar_t text[47];
            const int length = std::swprintf(text, 47, L"%6.3f", static_cast<double>(cm));
            for (int i = 0; i < length; ++i)
                m_text[m_size++] = static_cast<char>(text[i]);  // digits, a point and a sign
            return;
        }
        auto rounded = static_cast<std::uint64_t>(whole) + (rest > 0.5 ? 1u : 0u);
        char digits[24];
        int count = 0;
        for (int i = 0; i < 3; ++i) {
            digits[count++] = static_cast<char>('0' + rounded % 10);
            rounded /= 10;
        }
        digits[count++] = '.';
        do {
            digits[count++] = static_cast<char>('0' + rounded % 10);
            rounded /= 10;
        } while (rounded != 0);
        if (std::signbit(cm))
            digits[count++] = '-';
        for (int pad = count; pad < 6; ++pad)
            m_text[m_size++] = ' ';
        while (count > 0)
            m_text[m_size++] = digits[--count];
    }

    void flush()
    {
        if (m_size > 0)
            ConsoleWrite(m_text, m_size);
        m_size = 0;
    }

private:
    static constexpr std::size_t k_capacity = 4096;

    void put(const char* text, std::size_t length)
    {
        // Longer than the buffer: in pieces.
        while (length > 0) {
            room(length < k_capacity ? length : k_capacity);
            const std::size_t piece = std::min(length, k_capacity - m_size);
            std::memcpy(m_text + m_size, text, piece);
            m_size += piece;
            text += piece;
            length -= piece;
        }
    }

    // Makes room for `count` characters. The text is line-buffered further
    // on, so a piece that ends inside a line is kept until the line's end.
    void room(std::size_t count)
    {
        if (m_size + count > k_capacity)
            flush();
    }

    char m_text[k_capacity];
    std::size_t m_size = 0;
};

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

    trace_text text;
    if (down)
        text.literal("D ");
    else
        text.literal("- ");

    Gdiplus::Graphics graphics(g_hwnd);
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHighQuality);
    const Gdiplus::REAL dpiX = graphics.GetDpiX();
    const Gdiplus::REAL dpiY = graphics.GetDpiY();

    const LayoutView layout = ViewLayout(propertiesPerPacket);
    // One pen for the batch: touching circles black, hovering ones green.
    Gdiplus::Pen pen(Gdiplus::Color(down ? Gdiplus::Color::Black : Gdiplus::Color::Green), 1.0f);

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
            graphics.DrawEllipse(&pen, xPx - r, yPx - r, r * 2.0f, r * 2.0f);
        } else {
            graphics.DrawEllipse(&pen, xPx - k_hoverRadius, yPx - k_hoverRadius, k_hoverRadius * 2.0f,
                                 k_hoverRadius * 2.0f);
        }

        text.centimetres(PacketCentimetres(values[0], layout.scaleX, layout.resolutionX));
        text.literal(" ");
        text.centimetres(PacketCentimetres(values[1], layout.scaleY, layout.resolutionY));
        text.literal(" cm  ");

        for (ULONG j = 0; j < propertiesPerPacket; ++j) {
            if (layout.named) {
                const int desired = g_props2desc[j];
                // A property outside the desired description has no short name.
                text.name(desired >= 0 && desired < static_cast<int>(k_desired_size) ? g_desc_names[desired] : "?");
                text.literal(":");
            }
            text.value(values[j]);
        }
        text.literal("\r\n");
    }
}
