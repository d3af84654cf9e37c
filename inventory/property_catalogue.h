// The packet property catalogue and the desired packet description.
#pragma once

#include <cstddef>

#include "win32/system.h"

struct property_catalogue_entry {
    const char* label;            // 35 characters, padded with spaces
    const wchar_t* guid_string;   // braced upper-case GUID text
};

constexpr std::size_t k_catalogue_size = 21;
constexpr std::size_t k_desired_size = 20;

// Desired indexes the packet trace relies on.
constexpr int k_desired_x = 0;
constexpr int k_desired_y = 1;
constexpr int k_desired_normal_pressure = 6;

extern const property_catalogue_entry g_str_guids[k_catalogue_size];
extern const GUID g_desc[k_desired_size];
extern const char* const g_desc_names[k_desired_size];
