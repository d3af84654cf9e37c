#pragma once

#include "winapi_linux/console.h"

namespace winapi_linux::console {

struct std_handle {
    int fd;
};

// The standard handle behind `console`, or null for any other value.
const std_handle* handle_of(HANDLE console);

}  // namespace winapi_linux::console
