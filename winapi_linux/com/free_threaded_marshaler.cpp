// The free-threaded marshaler, always aggregated (or standing alone when
// no outer object is given). Nothing here crosses an apartment, so its
// IMarshal lends the outer object its identity and nothing more.
#include <atomic>
#include <new>

#include "winapi_linux/com/free_threaded_marshaler.h"

namespace {

std::atomic<long> g_live{0};

class free_threaded_marshaler {
public:
    explicit free_threaded_marshaler(IUnknown* outer) : m_outer(outer != nullptr ? outer : &m_inner)
    {
        g_live.fetch_add(1, std::memory_order_relaxed);
    }
    free_threaded_marshaler(const free_threaded_marshaler&) = delete;
    free_threaded_marshaler& operator=(const free_threaded_marshaler&) = delete;
    ~free_threaded_marshaler() { g_live.fetch_sub(1, std::memory_order_relaxed); }

    IUnknown* inner() { return &m_inner; }

private:
    // The inner unknown answers for the object itself and owns its count.
    struct inner_unknown final : IUnknown {
        explicit inner_unknown(free_threaded_marshaler& owner) : m_owner(owner) {}
        free_threaded_marshaler& self() { return m_owner; }

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
        {
            if (object == nullptr)
                return E_POINTER;
            *object = nullptr;
            if (riid == IID_IUnknown) {
                *object = static_cast<IUnknown*>(this);
            } else if (riid == IID_IMarshal) {
                *object = static_cast<IMarshal*>(&self().m_marshal);
            } else {
                return E_NOINTERFACE;
            }
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        }

        ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&self().m_count)); }

        ULONG STDMETHODCALLTYPE Release() override
        {
            const LONG count = InterlockedDecrement(&self().m_count);
            if (count == 0)
                delete &self();
            return static_cast<ULONG>(count);
        }

        free_threaded_marshaler& m_owner;
    };

    // IMarshal's IUnknown belongs to the outer object.
    struct marshal final : IMarshal {
        explicit marshal(free_threaded_marshaler& owner) : m_owner(owner) {}
        free_threaded_marshaler& self() { return m_owner; }

        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
        {
            return self().m_outer->QueryInterface(riid, object);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return self().m_outer->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return self().m_outer->Release(); }

        free_threaded_marshaler& m_owner;
    };

    inner_unknown m_inner{*this};
    marshal m_marshal{*this};
    LONG m_count = 1;
    IUnknown* m_outer;
};

}  // namespace

namespace winapi_linux::com {

long live_free_threaded_marshalers() { return g_live.load(std::memory_order_relaxed); }

}  // namespace winapi_linux::com

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler)
{
    if (marshaler == nullptr)
        return E_POINTER;
    *marshaler = nullptr;
    auto* created = new (std::nothrow) free_threaded_marshaler(outer);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    // The outer object's count is left alone: it owns the inner unknown,
    // not the other way round.
    *marshaler = created->inner();
    return S_OK;
}
