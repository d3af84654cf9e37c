// Device-supplied text made safe for a terminal.
#pragma once

#include <string>

namespace tabletpc {

// Decodes UTF-8 and escapes what must not reach a terminal raw: C0
// controls and DEL as \xNN, C1 controls and Unicode format characters
// (bidirectional controls, zero-width characters, U+FEFF, the line and
// paragraph separators) as \uNNNN (\UNNNNNNNN past U+FFFF), bytes that are not
// valid UTF-8 as \xNN, and the backslash itself as \\ so an escape in the
// result always means one: reading the escapes back gives the bytes.
std::wstring display_text(const std::string& bytes);

// The same, encoded as UTF-8 for narrow streams.
std::string display_text_utf8(const std::string& bytes);

}  // namespace tabletpc
