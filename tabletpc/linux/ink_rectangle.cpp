#include "tabletpc/linux/ink_rectangle.h"

#include <new>

#include "winapi_linux/com/com_object.h"

namespace tabletpc {

namespace {

class ink_rectangle final : public winapi_linux::com::com_object<IInkRectangle> {
public:
    explicit ink_rectangle(const RECT& bounds) : m_bounds(bounds) {}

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
    ~ink_rectangle() override = default;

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
