// Per-thread apartment membership.
#include "winapi_linux/com/apartment_state.h"

namespace {

struct apartment {
    unsigned opens = 0;
    DWORD model = 0;
};

thread_local apartment t_apartment;

DWORD model_of(DWORD coinit) { return coinit & COINIT_APARTMENTTHREADED; }

}  // namespace

namespace winapi_linux::com {

bool thread_in_apartment() { return t_apartment.opens > 0; }

}  // namespace winapi_linux::com

HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit)
{
    if (reserved != nullptr)
        return E_INVALIDARG;
    apartment& current = t_apartment;
    if (current.opens == 0) {
        current.model = model_of(coinit);
        current.opens = 1;
        return S_OK;
    }
    if (current.model != model_of(coinit))
        return RPC_E_CHANGED_MODE;
    ++current.opens;
    return S_FALSE;
}

void CoUninitialize()
{
    if (t_apartment.opens > 0)
        --t_apartment.opens;
}
