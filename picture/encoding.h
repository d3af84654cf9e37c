// A sheet drawn with cairo, headless, and encoded as PNG or SVG into bytes
// handed on as they come.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

#include "picture/session_pictures.h"

namespace picture {

// Takes the next bytes; false when they could not be kept.
using byte_sink = std::function<bool(const unsigned char* data, unsigned int length)>;

// Draws with `draw` onto a surface `width` by `height` pixels (points in
// SVG) and encodes it. False, with the reason in `error`, when cairo or the
// sink failed.
bool EncodePicture(picture_format format, int width, int height, const std::function<void(cairo_t*)>& draw,
                   const byte_sink& sink, std::string& error);

}  // namespace picture
