// The pictures of a session on Linux: a sheet per tablet with input, named
// as the recordings are, each written whole.
#include "picture/session_pictures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "picture/encoding.h"
#include "picture/plot.h"
#include "picture/sheet.h"
#include "picture/whole_file.h"
#include "report/summary_plugin.h"
#include "tabletpc/linux/display_text.h"
#include "tabletpc/linux/session_recorder.h"
#include "unicode/utf8.h"

namespace picture {

namespace {

std::string shown(const std::string& path) { return tabletpc::display_text_utf8(path); }

// The event node of an inventory tablet, where it tells it, or empty.
std::string node_of(const report::inventory_tablet& entry)
{
    return entry.identity ? entry.identity->node : std::string();
}

// Where a tablet's picture goes: `path` itself for the chosen tablet, and
// with all tablets its node's name put in, as in a recording's name.
std::string picture_path(const std::string& path, bool all_tablets, const std::string& node, long index)
{
    return tabletpc::recording_path(path, node.empty() ? "tablet" + std::to_string(index) : node, all_tablets);
}

std::string local_time(std::time_t when)
{
    std::tm parts{};
    char text[64];
    if (localtime_r(&when, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &parts) == 0)
        return "an unknown time";
    return text;
}

// A tablet the inventory did not list came during the session: it has no
// index to name it by.
std::string tablet_words(long index, const report::tablet_health& health)
{
    if (index < 0 && health.added_during_session())
        return "a tablet plugged in during the session";
    return "tablet " + std::to_string(index);
}

sheet_title title_of(const report::session_tablet& tablet, const std::string& node, const session_facts& facts,
                     const report::tablet_health& health)
{
    sheet_title title;
    title.heading = unicode::utf8_from_wide(tablet.name.shown) + " - " + tablet_words(tablet.index, health);
    if (!node.empty())
        title.heading += " (" + shown(node) + ")";
    title.details = "session of " + local_time(facts.started) + ", " + Fixed(facts.seconds, 1) + " s; " +
                    std::to_string(health.frames()) + " frames, " + std::to_string(health.hovering_packets()) +
                    " packets hovering, " + std::to_string(health.touching_packets()) + " touching; " + facts.version;
    return title;
}

bool write_picture(const std::string& path, bool overwrite, const sheet_title& title,
                   const report::tablet_health& health, const report::tablet_series& series,
                   const std::vector<report::finding>& findings, std::string& reason)
{
    picture_format format = picture_format::png;
    PictureFormatOf(path, &format);
    whole_file file;
    if (!file.open(path)) {
        reason = std::strerror(errno);
        return false;
    }
    const byte_sink sink = [&file](const unsigned char* data, unsigned int length) {
        return file.write(data, length);
    };
    const auto draw = [&](cairo_t* cr) { DrawSheet(cr, title, health, series, findings); };
    if (!EncodePicture(format, k_sheet_width, k_sheet_height, draw, sink, reason)) {
        if (file.write_error() != 0)
            reason = std::strerror(file.write_error());
        return false;
    }
    if (!file.commit(overwrite)) {
        reason = errno == EEXIST ? "it exists now (--force overwrites it)" : std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool CheckPictureFolder(const std::string& path, std::string& error)
{
    const std::string folder = FolderOf(path);
    struct stat status {};
    int problem = 0;
    if (::stat(folder.c_str(), &status) != 0)
        problem = errno;
    else if (!S_ISDIR(status.st_mode))
        problem = ENOTDIR;
    else if (::access(folder.c_str(), W_OK | X_OK) != 0)
        problem = errno;
    if (problem == 0)
        return true;
    error = "inkprobe: --picture: cannot create files in " + shown(folder) + ": " + std::strerror(problem);
    return false;
}

std::vector<std::string> PictureFiles(const std::string& path, bool all_tablets,
                                      const std::vector<report::inventory_tablet>& inventory)
{
    std::vector<std::string> paths;
    if (!all_tablets) {
        paths.push_back(path);
    } else {
        for (const report::inventory_tablet& entry : inventory)
            paths.push_back(picture_path(path, true, node_of(entry), entry.index));
    }
    return paths;
}

bool CheckPictureFiles(const std::string& path, bool overwrite, bool all_tablets,
                       const std::vector<report::inventory_tablet>& inventory, std::string& error)
{
    for (const std::string& file : PictureFiles(path, all_tablets, inventory)) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0) {
            // The name itself is looked up: one the folder cannot hold (too
            // long) is found here, not after the session.
            if (errno == ENOENT)
                continue;
            error = "inkprobe: --picture: cannot create " + shown(file) + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            error = "inkprobe: --picture: " + shown(file) + " is a folder";
            return false;
        }
        if (!overwrite) {
            error = "inkprobe: --picture: " + shown(file) + " exists (--force overwrites it)";
            return false;
        }
    }
    return true;
}

namespace {

// Whether two names name one file: one name in one folder, whichever road
// leads to the folder, or one existing file (through a hard or symbolic
// link).
bool same_file(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    const auto same = [&] { return first.st_dev == second.st_dev && first.st_ino == second.st_ino; };
    if (a.substr(a.find_last_of('/') + 1) == b.substr(b.find_last_of('/') + 1) &&
        ::stat(FolderOf(a).c_str(), &first) == 0 && ::stat(FolderOf(b).c_str(), &second) == 0 && same())
        return true;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && same();
}

}  // namespace

bool CheckPicturesApartFromRecordings(const std::vector<std::string>& pictures,
                                      const std::vector<std::string>& recordings, std::string& error)
{
    for (const std::string& picture : pictures) {
        for (const std::string& recording : recordings) {
            if (!same_file(picture, recording))
                continue;
            error = picture == recording
                        ? "inkprobe: --record and --picture both name " + shown(picture) + ": give them different files"
                        : "inkprobe: --record's " + shown(recording) + " and --picture's " + shown(picture) +
                              " are the same file: give them different files";
            return false;
        }
    }
    return true;
}

bool WriteSessionPictures(const std::string& path, bool overwrite, bool all_tablets, const session_facts& facts,
                          report::summary_plugin& summary, std::ostream& diagnostics)
{
    bool any = false;
    bool written = true;
    summary.EachWithInput([&](const report::session_tablet& tablet, const report::tablet_health& health,
                              const report::tablet_series* series, const report::tablet_findings& findings) {
        if (series == nullptr)
            return;
        any = true;
        const std::string& node = tablet.node;
        const std::string file = picture_path(path, all_tablets, node, tablet.index);
        std::string reason;
        const std::string which = tablet_words(tablet.index, health) + (node.empty() ? "" : " (" + shown(node) + ")");
        if (write_picture(file, overwrite, title_of(tablet, node, facts, health), health, *series,
                          findings.findings(health), reason)) {
            diagnostics << "inkprobe: picture of " << which << " in " << shown(file) << std::endl;
        } else {
            diagnostics << "inkprobe: no picture of " << which << ": cannot write " << shown(file) << ": " << reason
                        << std::endl;
            written = false;
        }
    });
    if (!any)
        diagnostics << "inkprobe: no picture: no tablet sent input" << std::endl;
    return written;
}

}  // namespace picture
