#pragma once

#include "winapi_linux/com.h"

namespace winapi_linux::com {

// How many free-threaded marshalers exist right now, so that an owner's
// release of its marshaler can be observed.
long live_free_threaded_marshalers();

}  // namespace winapi_linux::com
