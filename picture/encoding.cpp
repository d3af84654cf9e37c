/*
 * Runs the caller's drawing on a cairo surface and streams the encoded bytes to the caller's sink.
 * A PNG is drawn in memory and written out afterwards, while an SVG surface is tied to the sink
 * from its creation and completed by finishing it. After a failure the sink may already have taken
 * part of the picture.
 */
#include "picture/encoding.h"

#include <cairo-svg.h>

#include <memory>

namespace picture {

namespace {

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    const byte_sink& sink = *static_cast<const byte_sink*>(closure);
    return sink(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

struct surface_deleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct context_deleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

bool failed(cairo_status_t status, std::string& error)
{
    if (status == CAIRO_STATUS_SUCCESS)
        return false;
    error = cairo_status_to_string(status);
    return true;
}

}  // namespace

bool EncodePicture(picture_format format, int width, int height, const std::function<void(cairo_t*)>& draw,
                   const byte_sink& sink, std::string& error)
{
    // cairo passes the closure as a plain void*, and write_bytes makes it const again. The SVG
    // surface keeps this pointer, so `sink` must outlive it.
    void* closure = const_cast<byte_sink*>(&sink);
    // No alpha: every pixel of a sheet is opaque.
    std::unique_ptr<cairo_surface_t, surface_deleter> surface(
        format == picture_format::png
            ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
            : cairo_svg_surface_create_for_stream(write_bytes, closure, width, height));
    if (failed(cairo_surface_status(surface.get()), error))
        return false;
    // Sized in pixels, as the PNG is, rather than in points.
    if (format == picture_format::svg)
        cairo_svg_surface_set_document_unit(surface.get(), CAIRO_SVG_UNIT_PX);
    {
        std::unique_ptr<cairo_t, context_deleter> cr(cairo_create(surface.get()));
        draw(cr.get());
        if (failed(cairo_status(cr.get()), error))
            return false;
    }
    if (format == picture_format::png)
        return !failed(cairo_surface_write_to_png_stream(surface.get(), write_bytes, closure), error);
    // Finishing writes out what the SVG surface still holds, so the status is read after it to
    // catch a sink that fails on the last bytes.
    cairo_surface_finish(surface.get());
    return !failed(cairo_surface_status(surface.get()), error);
}

}  // namespace picture
