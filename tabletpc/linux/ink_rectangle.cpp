#include "tabletpc/linux/ink_rectangle.h"

#include <atomic>
#include <new>

namespace tabletpc {

namespace {

class ink_rectangle final : public IInkRectangle {
public:
    explicit ink_rectangle(const RECT& bounds) : m_bounds(bounds) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IInkRectangle) {
            *object = static_cast<IInkRectangle*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG remaining = --m_references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    HRESULT STDMETHODCALLTYPE GetRectangle(LONG* top, LONG* left, LONG* bottom, LONG* right) override
    {
        if (top == nullptr || left == nullptr || bottom == nullptr || right == nullptr)
            return E_POINTER;
        *top = m_bounds.top;
        *left = m_bounds.left;
        *bottom = m_bounds.bottom;
        *right = m_bounds.right;
        return S_OK;
    }

private:
    ~ink_rectangle() = default;

    std::atomic<ULONG> m_references{1};
    const RECT m_bounds;
};

}  // namespace

HRESULT create_ink_rectangle(const RECT& bounds, IInkRectangle** rectangle)
{
    if (rectangle == nullptr)
        return E_POINTER;
    *rectangle = new (std::nothrow) ink_rectangle(bounds);
    return *rectangle != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tabletpc
