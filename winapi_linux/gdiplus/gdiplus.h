// GDI+ as inkprobe uses it: start-up and shutdown, the flat drawing API
// over a window and the graphics, pen and colour classes around it.
#pragma once

#include "winapi_linux/win_types.h"

namespace Gdiplus {

// Ok is the one success value and is 0. The wrappers below compare with Ok by name and treat every
// other value as a failure to record.
enum Status : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
using DebugEventProc = void (*)(DebugEventLevel level, char* message);

// The constructor fills every field, so a default-constructed object is a complete request:
// version 1, no callback, both suppress flags FALSE.
struct GdiplusStartupInput {
    std::uint32_t GdiplusVersion;
    DebugEventProc DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;

    // Explicit, so a bare callback pointer or nullptr does not silently turn into a start-up
    // request. The version is not a parameter; a caller wanting another one sets GdiplusVersion
    // afterwards, within the range GdiplusStartup accepts.
    explicit GdiplusStartupInput(DebugEventProc callback = nullptr, BOOL suppress_background_thread = FALSE,
                                 BOOL suppress_external_codecs = FALSE)
        : GdiplusVersion(1),
          DebugEventCallback(callback),
          SuppressBackgroundThread(suppress_background_thread),
          SuppressExternalCodecs(suppress_external_codecs)
    {
    }
};

using NotificationHookProc = Status (*)(ULONG_PTR* token);
using NotificationUnhookProc = void (*)(ULONG_PTR token);

struct GdiplusStartupOutput {
    NotificationHookProc NotificationHook;
    NotificationUnhookProc NotificationUnhook;
};

// Accepts versions 1 to 3 and writes a token other than 0.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// ---- values -----------------------------------------------------------------

using REAL = float;
using ARGB = DWORD;

enum Unit : int {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

enum QualityMode : int {
    QualityModeInvalid = -1,
    QualityModeDefault = 0,
    QualityModeLow = 1,
    QualityModeHigh = 2,
};

enum CompositingMode : int {
    CompositingModeSourceOver = 0,
    CompositingModeSourceCopy = 1,
};

// The first four values are those of QualityMode, so Invalid is -1 and HighQuality is 2. The modes
// particular to this enum continue from 3, and the three enums below are built the same way.
// Renumbering QualityMode would shift all four.
enum CompositingQuality : int {
    CompositingQualityInvalid = QualityModeInvalid,
    CompositingQualityDefault = QualityModeDefault,
    CompositingQualityHighSpeed = QualityModeLow,
    CompositingQualityHighQuality = QualityModeHigh,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};

enum InterpolationMode : int {
    InterpolationModeInvalid = QualityModeInvalid,
    InterpolationModeDefault = QualityModeDefault,
    InterpolationModeLowQuality = QualityModeLow,
    InterpolationModeHighQuality = QualityModeHigh,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum SmoothingMode : int {
    SmoothingModeInvalid = QualityModeInvalid,
    SmoothingModeDefault = QualityModeDefault,
    SmoothingModeHighSpeed = QualityModeLow,
    SmoothingModeHighQuality = QualityModeHigh,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
    SmoothingModeAntiAlias8x8 = 5,
};

enum PixelOffsetMode : int {
    PixelOffsetModeInvalid = QualityModeInvalid,
    PixelOffsetModeDefault = QualityModeDefault,
    PixelOffsetModeHighSpeed = QualityModeLow,
    PixelOffsetModeHighQuality = QualityModeHigh,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

// ---- flat API -----------------------------------------------------------------

struct GpGraphics;
struct GpPen;
using GpStatus = Status;
using GpUnit = Unit;

namespace DllExports {

// A graphics object drawing on the window's client area. Every function
// but the deletions answers GdiplusNotInitialized while no start-up is live.
GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics);
// Called from ~Graphics, which may run after GdiplusShutdown when the object outlives the token;
// deletion is therefore not tied to a live start-up. GdipDeletePen stands in the same relation to
// ~Pen.
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetCompositingMode(GpGraphics* graphics, CompositingMode mode);
GpStatus GdipSetCompositingQuality(GpGraphics* graphics, CompositingQuality quality);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode);
GpStatus GdipGetDpiX(GpGraphics* graphics, REAL* dpi);
GpStatus GdipGetDpiY(GpGraphics* graphics, REAL* dpi);

// A solid pen; `width` is in `unit`, world and pixel units being the same.
GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);

// Strokes the ellipse inside the rectangle.
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width, REAL height);

}  // namespace DllExports

// ---- classes ------------------------------------------------------------------

class Color {
public:
    // Unscoped with ARGB as its underlying type, so Color::Green can be passed wherever a Color is
    // taken, through the converting constructor below. The top byte is 0xFF in each, which makes
    // them opaque.
    enum : ARGB {
        Black = 0xFF000000,
        Green = 0xFF008000,
        White = 0xFFFFFFFF,
    };

    Color() : m_argb(Black) {}
    Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
    // Implicit on purpose of use: a plain ARGB value serves as a Color. Alpha is taken from the
    // value as it stands, so 0x00FF0000 is a fully transparent red, whereas Color(255, 0, 0) is
    // opaque.
    Color(ARGB argb) : m_argb(argb) {}

    // The shift brings the wanted channel to the low byte and the cast drops what is above it. For
    // 0x80FF4010, GetA gives 0x80; GetR shifts to 0x80FF and keeps 0xFF.
    BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_argb); }
    ARGB GetValue() const { return m_argb; }

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each byte is widened to ARGB before its shift; a bare BYTE would be promoted to int,
        // where 255 << 24 does not fit. MakeARGB(255, 0, 128, 0) gives 0xFF000000 | 0x00008000 =
        // 0xFF008000, the value of Green.
        return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
    }

private:
    ARGB m_argb;
};

class Pen {
public:
    // Does not throw on a failed creation: the status is kept for GetLastStatus, and m_pen keeps
    // its initial null unless the call wrote to it.
    Pen(const Color& color, REAL width = 1.0f)
    {
        m_last = DllExports::GdipCreatePen1(color.GetValue(), width, UnitWorld, &m_pen);
    }
    // The object owns its handle and the destructor deletes it; a copy would delete the same
    // handle a second time.
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;
    ~Pen() { DllExports::GdipDeletePen(m_pen); }

    // Reports the creation's status and leaves it in place, unlike Graphics::GetLastStatus, which
    // resets it.
    Status GetLastStatus() const { return m_last; }

private:
    // Graphics::DrawEllipse reads m_pen directly, as there is no public accessor for the handle.
    friend class Graphics;
    GpPen* m_pen = nullptr;
    Status m_last;
};

class Graphics {
public:
    // Assigns m_last directly instead of through keep(), which writes nothing for Ok and would
    // leave the member without a value after a successful creation.
    Graphics(HWND window, BOOL icm = FALSE) { m_last = DllExports::GdipCreateFromHWND(window, &m_graphics); }
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    ~Graphics() { DllExports::GdipDeleteGraphics(m_graphics); }

    Status SetCompositingMode(CompositingMode mode) { return keep(DllExports::GdipSetCompositingMode(m_graphics, mode)); }
    Status SetCompositingQuality(CompositingQuality quality)
    {
        return keep(DllExports::GdipSetCompositingQuality(m_graphics, quality));
    }
    Status SetInterpolationMode(InterpolationMode mode)
    {
        return keep(DllExports::GdipSetInterpolationMode(m_graphics, mode));
    }
    Status SetSmoothingMode(SmoothingMode mode) { return keep(DllExports::GdipSetSmoothingMode(m_graphics, mode)); }
    Status SetPixelOffsetMode(PixelOffsetMode mode) { return keep(DllExports::GdipSetPixelOffsetMode(m_graphics, mode)); }

    // Returns 0 if the call fails without writing dpi, so a caller that divides by the result
    // should check it first. The failure itself is recorded for GetLastStatus.
    REAL GetDpiX() const
    {
        REAL dpi = 0.0f;
        keep(DllExports::GdipGetDpiX(m_graphics, &dpi));
        return dpi;
    }
    REAL GetDpiY() const
    {
        REAL dpi = 0.0f;
        keep(DllExports::GdipGetDpiY(m_graphics, &dpi));
        return dpi;
    }

    Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height)
    {
        // A null Pen is handed on as a null handle instead of being dereferenced, which leaves the
        // status to the flat API.
        return keep(DllExports::GdipDrawEllipse(m_graphics, pen != nullptr ? pen->m_pen : nullptr, x, y, width, height));
    }

    // Reading clears: after a failed draw the first call returns the failure and the next returns
    // Ok, unless something failed in between.
    Status GetLastStatus() const
    {
        const Status last = m_last;
        m_last = Ok;
        return last;
    }

private:
    Status keep(Status status) const
    {
        // Success does not overwrite an earlier failure, so a caller can make several calls and
        // ask once at the end. A later failure does replace an earlier one: InvalidParameter, Ok,
        // WrongState leaves WrongState.
        if (status != Ok)
            m_last = status;
        return status;
    }

    GpGraphics* m_graphics = nullptr;
    // Mutable because the const DPI getters record failures here and the const GetLastStatus
    // resets it. There is no locking around it.
    mutable Status m_last;
};

}  // namespace Gdiplus
