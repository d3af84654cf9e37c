// The project's own interface on the real-time stylus object, for what
// TabletRemoved does not tell a plugin: which tablet its index names, so
// that a report can count a tablet's comings and goings. A stylus that does
// not answer it (the Windows one) leaves plugins to match the index with
// the tablets they know.
#pragma once

#include "tabletpc/tabletpc.h"

inline constexpr IID IID_IStylusTabletIndex = {0x4E0B3C61, 0x8A2F, 0x4D7B, {0x9C, 0x15, 0x3B, 0x7E, 0x9A, 0x60, 0x4D, 0x21}};

struct IStylusTabletIndex : IUnknown {
    // The tablet context id of the tablet at `index` in the stylus' own
    // numbering, TabletRemoved's argument; E_INVALIDARG for an index of no
    // tablet the stylus read in its last session.
    virtual HRESULT STDMETHODCALLTYPE GetTabletContextIdFromIndex(LONG index, TABLET_CONTEXT_ID* tcid) = 0;

protected:
    ~IStylusTabletIndex() = default;
};

#ifndef _WIN32
PLATFORM_DECLARE_INTERFACE_ID(IStylusTabletIndex, IID_IStylusTabletIndex);
#endif
