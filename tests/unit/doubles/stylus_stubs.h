// The real-time stylus methods nothing in inkprobe calls. Windows'
// interface has them, and doubles answer them with E_NOTIMPL by putting
// this in their class body; the Linux contract declares only what inkprobe
// calls.
#pragma once

#ifdef _WIN32
// Gives a test double on Windows the bodies for a block of stylus interface methods, each of which
// returns E_NOTIMPL and touches none of its arguments, so an output pointer keeps whatever the
// caller had stored there. Elsewhere the macro expands to nothing, which lets the same class body
// compile on both systems. Since the bodies are marked override, the class using it must derive
// from an interface declaring these exact signatures, and it cannot define one of them again
// itself. The macro sets no access level, so the methods take that of the place where it stands.
// Each line but the last needs its trailing backslash.
#define TEST_STYLUS_UNUSED_NOT_IMPLEMENTED                                                                        \
    HRESULT STDMETHODCALLTYPE RemoveStylusSyncPlugin(ULONG, IStylusSyncPlugin**) override { return E_NOTIMPL; }  \
    HRESULT STDMETHODCALLTYPE RemoveAllStylusSyncPlugins() override { return E_NOTIMPL; }                        \
    HRESULT STDMETHODCALLTYPE GetStylusSyncPlugin(ULONG, IStylusSyncPlugin**) override { return E_NOTIMPL; }     \
    HRESULT STDMETHODCALLTYPE GetStylusSyncPluginCount(ULONG*) override { return E_NOTIMPL; }                    \
    HRESULT STDMETHODCALLTYPE AddStylusAsyncPlugin(ULONG, IStylusAsyncPlugin*) override { return E_NOTIMPL; }    \
    HRESULT STDMETHODCALLTYPE RemoveStylusAsyncPlugin(ULONG, IStylusAsyncPlugin**) override { return E_NOTIMPL; } \
    HRESULT STDMETHODCALLTYPE RemoveAllStylusAsyncPlugins() override { return E_NOTIMPL; }                       \
    HRESULT STDMETHODCALLTYPE GetStylusAsyncPlugin(ULONG, IStylusAsyncPlugin**) override { return E_NOTIMPL; }   \
    HRESULT STDMETHODCALLTYPE GetStylusAsyncPluginCount(ULONG*) override { return E_NOTIMPL; }                   \
    HRESULT STDMETHODCALLTYPE get_ChildRealTimeStylusPlugin(IRealTimeStylus**) override { return E_NOTIMPL; }    \
    HRESULT STDMETHODCALLTYPE putref_ChildRealTimeStylusPlugin(IRealTimeStylus*) override { return E_NOTIMPL; }  \
    HRESULT STDMETHODCALLTYPE AddCustomStylusDataToQueue(StylusQueue, const GUID*, ULONG, BYTE*) override        \
    {                                                                                                            \
        return E_NOTIMPL;                                                                                        \
    }                                                                                                            \
    HRESULT STDMETHODCALLTYPE ClearStylusQueues() override { return E_NOTIMPL; }                                 \
    HRESULT STDMETHODCALLTYPE GetTablet(IInkTablet**) override { return E_NOTIMPL; }                             \
    HRESULT STDMETHODCALLTYPE GetTabletFromTabletContextId(TABLET_CONTEXT_ID, IInkTablet**) override             \
    {                                                                                                            \
        return E_NOTIMPL;                                                                                        \
    }                                                                                                            \
    HRESULT STDMETHODCALLTYPE GetAllTabletContextIds(ULONG*, TABLET_CONTEXT_ID**) override { return E_NOTIMPL; } \
    HRESULT STDMETHODCALLTYPE GetStyluses(IInkCursors**) override { return E_NOTIMPL; }                          \
    HRESULT STDMETHODCALLTYPE GetStylusForId(STYLUS_ID, IInkCursor**) override { return E_NOTIMPL; }             \
    HRESULT STDMETHODCALLTYPE GetDesiredPacketDescription(ULONG*, GUID**) override { return E_NOTIMPL; }
#else
#define TEST_STYLUS_UNUSED_NOT_IMPLEMENTED
#endif
