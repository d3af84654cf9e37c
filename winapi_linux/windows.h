// The Linux stand-in for the Windows headers that inkprobe's code includes.
#pragma once

#include "winapi_linux/com.h"
#include "winapi_linux/console.h"
#include "winapi_linux/gdiplus/gdiplus.h"
#include "winapi_linux/guid.h"
#include "winapi_linux/messages.h"
#include "winapi_linux/sync.h"
#include "winapi_linux/window.h"
#include "winapi_linux/win_types.h"
