// How the platform's own classes make themselves creatable by
// CoCreateInstance. Not for the program's code.
#pragma once

#include "winapi_linux/com.h"

namespace winapi_linux::com {

// Creates a new object and hands out one reference to `riid` in `*object`.
using class_factory = HRESULT (*)(REFIID riid, void** object);

// Registers (or, for a class already known, replaces) the factory of
// `clsid`. Returns true so it can seed a static initialiser.
bool register_class(REFCLSID clsid, class_factory factory);

// The factory registered for `clsid`, or null.
class_factory registered_factory(REFCLSID clsid);

// Forgets a class; later creations fail with REGDB_E_CLASSNOTREG.
void unregister_class(REFCLSID clsid);

}  // namespace winapi_linux::com
