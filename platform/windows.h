// The Linux stand-in for the Windows headers that inkprobe's code includes.
#pragma once

#include "platform/com.h"
#include "platform/console.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/guid.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "platform/win_types.h"
