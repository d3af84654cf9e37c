#pragma once

#include "win32/system.h"

// The tablet index from the command line: one argument read by strtol
// with base 0, saturating at the 32-bit limits; -1 when there is not
// exactly one argument or nothing of it converts.
LONG ParseTabletIndex(int argc, char** argv);

#ifdef _WIN32
#include <string>

// UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(const wchar_t* text);
#endif
