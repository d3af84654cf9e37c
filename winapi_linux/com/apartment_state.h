#pragma once

#include "winapi_linux/com.h"

namespace winapi_linux::com {

// True while the calling thread has an open apartment.
bool thread_in_apartment();

}  // namespace winapi_linux::com
