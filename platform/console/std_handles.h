#pragma once

#include "platform/console.h"

namespace platform::console {

struct std_handle {
    int fd;
};

// The standard handle behind `console`, or null for any other value.
const std_handle* handle_of(HANDLE console);

}  // namespace platform::console
