// --picture: a sheet per tablet that sent input, for a bug report: the
// strokes on the active area as the trace window draws them, pressure and
// tilt over time, the report intervals, from the summary's own figures.
// Drawn where the platform has an encoder for PNG and SVG (cairo, on
// Linux); the Windows build refuses the option.
#pragma once

#include <ctime>
#include <iosfwd>
#include <string>
#include <vector>

namespace report {
class summary_plugin;
struct inventory_tablet;
}  // namespace report

namespace picture {

#ifdef _WIN32
inline constexpr bool k_can_draw_pictures = false;
#else
inline constexpr bool k_can_draw_pictures = true;
#endif

enum class picture_format { png, svg };

// The format a file's name asks for by its extension, in any case: false
// for another.
inline bool PictureFormatOf(const std::string& path, picture_format* format = nullptr)
{
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return false;
    std::string extension;
    for (std::size_t i = dot + 1; i < path.size(); ++i)
        extension += static_cast<char>(path[i] >= 'A' && path[i] <= 'Z' ? path[i] - 'A' + 'a' : path[i]);
    if (extension != "png" && extension != "svg")
        return false;
    if (format != nullptr)
        *format = extension == "png" ? picture_format::png : picture_format::svg;
    return true;
}

// Before the inventory: whether the folder of `path` takes new files.
// False with one line in `error` when it does not.
bool CheckPictureFolder(const std::string& path, std::string& error);

// The files the pictures would go into: `path`, or with all tablets one
// per tablet of the inventory, named as --record names its recordings.
std::vector<std::string> PictureFiles(const std::string& path, bool all_tablets,
                                      const std::vector<report::inventory_tablet>& inventory);

// Before the session: the files the pictures would go into
// (PictureFiles) can be made in their folder, are no folders and, unless
// `overwrite`, do not exist. False with one line in `error` when one is.
bool CheckPictureFiles(const std::string& path, bool overwrite, bool all_tablets,
                       const std::vector<report::inventory_tablet>& inventory, std::string& error);

// Before the inventory: no picture would go into a file that --record
// writes (`recordings`), by the same name or another road to it (a linked
// folder, a symbolic or hard link). False with one line in `error` when
// one would.
bool CheckPicturesApartFromRecordings(const std::vector<std::string>& pictures,
                                      const std::vector<std::string>& recordings, std::string& error);

// What the sheets' titles tell of the run.
struct session_facts {
    std::time_t started;  // the wall clock when the session started
    double seconds;       // how long it ran
    std::string version;  // "inkprobe 0.1.0"
};

// After the session: the picture of each tablet that sent input (kept by
// `summary`, which must keep series), each file replaced whole, never
// written in part. One line on `diagnostics` for each picture written or
// not, or that no tablet sent input. False when a picture could not be
// written.
bool WriteSessionPictures(const std::string& path, bool overwrite, bool all_tablets, const session_facts& facts,
                          report::summary_plugin& summary, std::ostream& diagnostics);

}  // namespace picture
