// The table of creatable classes and CoCreateInstance over it.
#include <mutex>
#include <vector>

#include "winapi_linux/com/apartment_state.h"
#include "winapi_linux/com_registry.h"

namespace {

struct registration {
    CLSID clsid;
    winapi_linux::com::class_factory factory;
};

struct registry {
    std::mutex mutex;
    std::vector<registration> classes;
};

// Built on first use, so registrations from static initialisers of any
// translation unit find it ready.
registry& the_registry()
{
    static registry instance;
    return instance;
}

}  // namespace

namespace winapi_linux::com {

bool register_class(REFCLSID clsid, class_factory factory)
{
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (registration& entry : r.classes) {
        if (entry.clsid == clsid) {
            entry.factory = factory;
            return true;
        }
    }
    r.classes.push_back({clsid, factory});
    return true;
}

class_factory registered_factory(REFCLSID clsid)
{
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const registration& entry : r.classes) {
        if (entry.clsid == clsid)
            return entry.factory;
    }
    return nullptr;
}

void unregister_class(REFCLSID clsid)
{
    registry& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
        if (it->clsid == clsid) {
            r.classes.erase(it);
            return;
        }
    }
}

}  // namespace winapi_linux::com

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (!winapi_linux::com::thread_in_apartment())
        return CO_E_NOTINITIALIZED;
    // Every class here lives in process and none supports aggregation.
    if ((context & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;

    const winapi_linux::com::class_factory factory = winapi_linux::com::registered_factory(clsid);
    if (factory == nullptr)
        return REGDB_E_CLASSNOTREG;
    return factory(riid, object);
}
