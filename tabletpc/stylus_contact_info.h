// The project's own interface on the real-time stylus object, for what
// the platform's notifications do not tell of a touch contact with
// multi-touch on: the device's tracking id, the slot, and whether the
// contact ended by a lift. A stylus that does not answer it (the Windows
// one) leaves plugins to know contacts by their stylus id alone.
#pragma once

#include "tabletpc/tabletpc.h"

struct STYLUS_CONTACT_INFO {
    LONG trackingId;  // ABS_MT_TRACKING_ID; a type-A device without them: contacts counted as they begin
    LONG slot;        // ABS_MT_SLOT; a type-A device: the contact's place in its frame
    // StylusOutOfRange only: the contact's slot went to another contact in
    // the same frame, with no lift (tracking id -1) between.
    BOOL replaced;
};

inline constexpr IID IID_IStylusContactInfo = {0x8D2E6A15, 0x3C47, 0x4B90, {0xA6, 0x1F, 0x52, 0xD8, 0x0B, 0x7E, 0x94, 0x3C}};

struct IStylusContactInfo : IUnknown {
    // Inside a notification about a cursor: S_OK with its contact where
    // it is a touch contact with multi-touch on, S_FALSE where it is not;
    // E_UNEXPECTED outside notifications.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentContact(STYLUS_CONTACT_INFO* contact) = 0;

protected:
    ~IStylusContactInfo() = default;
};

#ifndef _WIN32
PLATFORM_DECLARE_INTERFACE_ID(IStylusContactInfo, IID_IStylusContactInfo);
#endif
