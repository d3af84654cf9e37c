// Owning holders for platform resources. Holders are locals, so what they
// own is released in reverse order of acquisition on every road.
#pragma once

#include <memory>
#include <utility>

#include "win32/error.h"

namespace Halvorn::Win32 {

// One reference to a COM interface.
template <class T>
class com_ptr {
public:
    // What the out-parameter address yields: the holder's pointer slot.
    struct out_address {
        T** slot;
        operator T**() const { return slot; }
    };

    com_ptr() = default;

    // Asks the source's object for T; an empty source gives an empty holder.
    template <class U>
    explicit com_ptr(const com_ptr<U>& source)
    {
        if (source)
            check_hresult(source.get()->QueryInterface(HALVORN_IID_OF(T), reinterpret_cast<void**>(&m_ptr)),
                          "QueryInterface");
    }

    com_ptr(com_ptr&& source) noexcept : m_ptr(std::exchange(source.m_ptr, nullptr)) {}
    com_ptr(const com_ptr& source) noexcept : m_ptr(source.m_ptr)
    {
        if (m_ptr != nullptr)
            m_ptr->AddRef();
    }

    // The new reference is taken before the old one is dropped, so
    // self-assignment never lets the count reach zero.
    com_ptr& operator=(const com_ptr& source)
    {
        T* incoming = source.m_ptr;
        T* old = m_ptr;
        if (incoming != nullptr)
            incoming->AddRef();
        m_ptr = incoming;
        if (old != nullptr)
            old->Release();
        return *this;
    }

    com_ptr& operator=(com_ptr&& source) noexcept
    {
        // Moving into itself leaves old empty.
        T* old = std::exchange(m_ptr, std::exchange(source.m_ptr, nullptr));
        if (old != nullptr)
            old->Release();
        return *this;
    }

    ~com_ptr()
    {
        if (m_ptr != nullptr)
            m_ptr->Release();
    }

    T* operator->() const
    {
        if (m_ptr == nullptr)
            throw_hresult(E_POINTER);
        return m_ptr;
    }

    explicit operator bool() const { return m_ptr != nullptr; }

    T* get() const { return m_ptr; }

    // The object's interface U: query throws as the converting construction
    // does; try_query gives an empty holder instead (a query that may fail).
    template <class U>
    com_ptr<U> query() const
    {
        return com_ptr<U>(*this);
    }
    template <class U>
    com_ptr<U> try_query() const
    {
        com_ptr<U> result;
        if (m_ptr != nullptr && FAILED(m_ptr->QueryInterface(HALVORN_IID_OF(U), result.put_void())))
            result.put();
        return result;
    }

    // Another reference for a caller's out-parameter.
    void copy_to(T** target) const
    {
        if (m_ptr != nullptr)
            m_ptr->AddRef();
        *target = m_ptr;
    }

    // Empties the holder before releasing, so it never points at a
    // released object; the call that fills the slot hands over its reference.
    out_address put()
    {
        T* old = std::exchange(m_ptr, nullptr);
        if (old != nullptr)
            old->Release();
        return out_address{&m_ptr};
    }
    // The same, for the calls that fill a void** (QueryInterface).
    void** put_void() { return reinterpret_cast<void**>(put().slot); }

private:
    T* m_ptr = nullptr;
};

// Memory the platform allocated for the caller (CoTaskMemAlloc).
struct task_memory_free {
    void operator()(void* block) const { CoTaskMemFree(block); }
};
template <class T>
using unique_task_memory = std::unique_ptr<T, task_memory_free>;

template <class T>
com_ptr<T> create_instance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
{
    com_ptr<T> result;
    check_hresult(CoCreateInstance(clsid, outer, context, HALVORN_IID_OF(T), result.put_void()), "CoCreateInstance");
    return result;
}

// One platform string.
class unique_bstr {
public:
    struct out_address {
        BSTR* slot;
        operator BSTR*() const { return slot; }
    };

    unique_bstr() = default;
    // A failed allocation leaves the holder empty; nothing is thrown.
    explicit unique_bstr(const wchar_t* text) : m_text(SysAllocString(text)) {}
    unique_bstr(const unique_bstr&) = delete;
    unique_bstr& operator=(const unique_bstr&) = delete;
    ~unique_bstr() { SysFreeString(std::exchange(m_text, nullptr)); }

    BSTR get() const { return m_text; }

    out_address put()
    {
        SysFreeString(std::exchange(m_text, nullptr));
        return out_address{&m_text};
    }

private:
    BSTR m_text = nullptr;
};

// The calling thread's membership of a COM apartment.
class com_apartment {
public:
    com_apartment(LPVOID reserved, DWORD coinit) : m_result(CoInitializeEx(reserved, coinit))
    {
        check_hresult(m_result, "CoInitializeEx");
    }
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;
    ~com_apartment()
    {
        if (m_result >= 0)
            CoUninitialize();
    }

private:
    HRESULT m_result;
};

// One handle value, released through its traits.
template <class Traits>
class unique_handle {
public:
    using value_type = typename Traits::value_type;

    unique_handle() = default;
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    value_type get() const { return m_value; }
    explicit operator bool() const { return m_value != Traits::empty(); }

    void reset()
    {
        if (m_value != Traits::empty()) {
            value_type old = m_value;
            m_value = Traits::empty();
            Traits::release(old);
        }
    }

    void reset(value_type value)
    {
        if (value != m_value) {
            reset();
            m_value = value;
        }
    }

private:
    value_type m_value = Traits::empty();
};

// Out-parameter proxy of a unique_handle, alive to the end of the statement
// that made it. The old value stays in the holder until the call has
// written a new one; the proxy's destruction adopts it, also when a check
// in the same statement throws.
template <class Traits>
class out_param {
public:
    using value_type = typename Traits::value_type;

    explicit out_param(unique_handle<Traits>& holder) : m_copy(holder.get()), m_holder(holder) {}
    out_param(const out_param&) = delete;
    out_param& operator=(const out_param&) = delete;
    ~out_param() { m_holder.reset(m_copy); }

    operator value_type*() { return &m_copy; }

private:
    value_type m_copy;
    unique_handle<Traits>& m_holder;
};

struct gdiplus_token_traits {
    using value_type = ULONG_PTR;
    static constexpr value_type empty() { return 0; }
    static void release(value_type token) { Gdiplus::GdiplusShutdown(token); }
};

using gdiplus_token = unique_handle<gdiplus_token_traits>;

}  // namespace Halvorn::Win32
