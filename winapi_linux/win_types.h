// Fixed-width Windows data types and result codes, as inkprobe's own code
// expects them. Widths follow Windows, not the host's `long`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using FLOAT = float;
using CHAR = char;
using WCHAR = wchar_t;
using OLECHAR = wchar_t;
using HRESULT = std::int32_t;
using VARIANT_BOOL = std::int16_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using HANDLE_PTR = std::uintptr_t;
using SIZE_T = std::size_t;

using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using BSTR = OLECHAR*;

using HANDLE = void*;
using HLOCAL = void*;
// The handle structs are declared but never defined here: each gives its handle a pointer type of
// its own, so the compiler rejects an HDC where an HWND is wanted. HANDLE is a plain void* and
// takes them all.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
// HCURSOR is an alias of HICON, so the compiler does not tell icons and cursors apart.
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBRUSH = HGDIOBJ;
struct HMENU__;
using HMENU = HMENU__*;
struct HDC__;
using HDC = HDC__*;

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// True is -1, all 16 bits set, and so differs from TRUE, which is 1. Comparing a VARIANT_BOOL with
// TRUE fails for a true value; compare with VARIANT_FALSE instead.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Calling-convention and interface markers are meaningless here.
#define STDMETHODCALLTYPE
#define WINAPI
#define CALLBACK

// LONG is 32 bits here even where the host's long has 64, so this stays 8 bytes and RECT 16.
struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Result codes carry their 32-bit pattern; the cast keeps them signed.
constexpr HRESULT make_hresult(std::uint32_t pattern) { return static_cast<HRESULT>(pattern); }

constexpr HRESULT S_OK = 0;
// A success code although it is not zero: SUCCEEDED accepts it, while a comparison with S_OK does
// not.
constexpr HRESULT S_FALSE = 1;
// The top bit makes failures negative once signed: 0x80004001 becomes -2147467263, which is what
// FAILED tests for.
constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = make_hresult(0x80004002u);
constexpr HRESULT E_POINTER = make_hresult(0x80004003u);
constexpr HRESULT E_ABORT = make_hresult(0x80004004u);
constexpr HRESULT E_FAIL = make_hresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = make_hresult(0x8000FFFFu);
// The 0x8007 codes match what hresult_from_win32 builds: 5 gives this one and 87, or 0x57, gives
// E_INVALIDARG.
constexpr HRESULT E_ACCESSDENIED = make_hresult(0x80070005u);
constexpr HRESULT E_HANDLE = make_hresult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = make_hresult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = make_hresult(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = make_hresult(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = make_hresult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = make_hresult(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = make_hresult(0x80010106u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// HRESULT_FROM_WIN32 for the facility-7 codes the platform produces.
constexpr HRESULT hresult_from_win32(std::uint32_t code)
{
    // Zero needs its own case, or success would turn into the failure 0x80070000. Only the low 16
    // bits survive, so pass plain Win32 codes: an HRESULT such as 0x80004005 would come out as
    // 0x80074005.
    return code == 0 ? S_OK : make_hresult((code & 0xFFFFu) | 0x80070000u);
}
