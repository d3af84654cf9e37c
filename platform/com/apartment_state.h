#pragma once

#include "platform/com.h"

namespace platform::com {

// True while the calling thread has an open apartment.
bool thread_in_apartment();

}  // namespace platform::com
