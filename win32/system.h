// The operating-system headers of the platform the program is built for.
// Everything else in the program includes this instead of naming them.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <gdiplus.h>
#define HALVORN_IID_OF(Interface) __uuidof(Interface)
#else
#include "winapi_linux/windows.h"
#define HALVORN_IID_OF(Interface) (::interface_id<Interface>())
#endif
