// Outside text (an argument, a path) as a message may show it: bytes
// outside printable ASCII as \xNN and the backslash as \\, so a hostile
// argument cannot drive the terminal. On Windows, whose arguments are text,
// the letters of any script show as they are; controls are still escaped.
#pragma once

#include <string>

std::string ShownArgument(const std::string& text);
