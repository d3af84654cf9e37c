// What --picture costs for a long session: a pen's packets at 200 Hz
// (strokes over the whole area, pressure and tilt changing, a hiccup now
// and then) fed to a tablet's health and series as the summary plugin
// feeds them, then the sheet written as PNG and as SVG. Prints the time to
// feed, the time to write each file and its size, and the resident set
// after feeding and at its peak. With TOOLS, the pen leaves and comes
// back so many times in the session, as another tool each time (a tool
// id of its own), as a pen that reports a new serial on every proximity
// does.
//
// usage: picture_benchmark [PACKETS] [FOLDER] [TOOLS]   (default 1000000, the temporary folder, 1)
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "picture/encoding.h"
#include "picture/sheet.h"
#include "picture/whole_file.h"
#include "report/tablet_health.h"
#include "report/tablet_series.h"

namespace {

using kind = report::tablet_health::packet_kind;

long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return -1;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process' CPU time: on a machine shared with other work the wall
// time says more of the machine than of the program.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct timing {
    double wall = 0.0, cpu = 0.0;
    long bytes = 0;
};

// A pen of 223.52 by 139.70 mm (in 0.01 mm), pressure 0..2047, tilt -64..63.
std::vector<report::value_info> pen_values()
{
    return {{"X", 0, 22352, "0.01 mm"}, {"Y", 0, 13970, "0.01 mm"}, {"NORMAL_PRESSURE", 0, 2047},
            {"X_TILT_ORIENTATION", -64, 63}, {"Y_TILT_ORIENTATION", -64, 63}};
}

// Strokes of 1.5 s with 0.5 s of hovering between, along a curve that
// covers the area; every 10000th interval is a 40 ms hiccup. `tools`
// proximities, evenly spread, each of a tool of its own.
void feed(report::tablet_health& health, report::tablet_series& series, long packets, long tools)
{
    const std::uint32_t cursor = 0x101;
    std::int64_t time = 1700000000000000;
    bool touching = false;
    const auto come = [&](long tool) {
        health.in_range(cursor, tools > 1 ? report::tool_identity{"BTN_TOOL_PEN", true, 0x800 + tool}
                                          : report::tool_identity{});
        series.in_range(cursor);
    };
    come(0);
    long tool = 0;
    for (long i = 0; i < packets; ++i) {
        if (tool + 1 < tools && i >= (tool + 1) * packets / tools) {
            health.out_of_range(cursor);
            series.out_of_range(cursor);
            come(++tool);
        }
        const double t = static_cast<double>(i) / 200.0;
        const bool touch_now = i % 400 >= 100;
        const kind what = touch_now ? (touching ? kind::touching : kind::down) : (touching ? kind::up : kind::hovering);
        const LONG values[] = {
            static_cast<LONG>(11176 + 10500 * std::sin(t * 0.37) * std::cos(t * 0.011)),
            static_cast<LONG>(6985 + 6500 * std::sin(t * 0.53 + 1.0)),
            touch_now ? static_cast<LONG>(1000 + 900 * std::sin(t * 3.1) + (i % 7919 == 0 ? 1000 : 0)) : 0,
            static_cast<LONG>(40 * std::sin(t * 0.2)),
            static_cast<LONG>(30 * std::cos(t * 0.3))};
        health.frame(static_cast<std::uint64_t>(i) + 1);
        health.packet(cursor, false, what, values, 5, time);
        series.packet(cursor, false, what, values, 5, time);
        touching = touch_now;
        time += (i % 10000 == 9999 ? 40000 : 5000) + (i % 2 ? 150 : -150);
    }
    health.out_of_range(cursor);
    series.out_of_range(cursor);
}

bool write(picture::picture_format format, const std::string& path, const picture::sheet_title& title,
           const report::tablet_health& health, const report::tablet_series& series, timing& took)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    picture::whole_file file;
    std::string error;
    if (!file.open(path))
        return false;
    const picture::byte_sink sink = [&file](const unsigned char* data, unsigned int length) {
        return file.write(data, length);
    };
    const auto draw = [&](cairo_t* cr) { picture::DrawSheet(cr, title, health, series); };
    if (!picture::EncodePicture(format, picture::k_sheet_width, picture::k_sheet_height, draw, sink, error) ||
        !file.commit(true)) {
        std::fprintf(stderr, "picture_benchmark: cannot write %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    took.wall = seconds_since(start);
    took.cpu = cpu_seconds() - cpu_start;
    struct stat status {};
    took.bytes = ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const long packets = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const char* temporary = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : temporary != nullptr ? temporary : "/tmp";
    const long tools = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
    if (packets <= 0 || tools <= 0 || tools > packets || argc > 4) {
        std::fprintf(stderr, "usage: picture_benchmark [PACKETS] [FOLDER] [TOOLS]\n");
        return 2;
    }
    const long rss_start = status_kb("VmRSS:");
    report::tablet_health health(pen_values(), report::tablet_tools::pen);
    report::tablet_series series(pen_values(), report::tablet_tools::pen);
    const auto fed = std::chrono::steady_clock::now();
    feed(health, series, packets, tools);
    const double feeding = seconds_since(fed);
    const long rss_fed = status_kb("VmRSS:");

    const picture::sheet_title title{"Benchmark Pen - tablet 0", std::to_string(packets) + " packets at 200 Hz"};
    const std::string base = folder + "/inkprobe-picture-benchmark-" + std::to_string(getpid());
    timing png, svg;
    if (!write(picture::picture_format::png, base + ".png", title, health, series, png) ||
        !write(picture::picture_format::svg, base + ".svg", title, health, series, svg))
        return 1;
    const bool keep = argc > 2;
    if (!keep) {
        std::remove((base + ".png").c_str());
        std::remove((base + ".svg").c_str());
    }

    std::printf("%ld packets of %ld tools fed to the health and the series in %.3f s (%.2f us a packet); %zu marks "
                "kept\n",
                packets, tools, feeding, feeding * 1e6 / static_cast<double>(packets), series.marks().marks().size());
    for (const auto& written : {std::make_pair("PNG", &png), std::make_pair("SVG", &svg)}) {
        std::printf("%s written in %.3f s (%.3f s of CPU), %ld bytes%s\n", written.first, written.second->wall,
                    written.second->cpu, written.second->bytes,
                    keep ? (" as " + base + (written.second == &png ? ".png" : ".svg")).c_str() : "");
    }
    std::printf("resident set: %ld KB at the start, %ld KB once fed, %ld KB at its peak\n", rss_start, rss_fed,
                status_kb("VmHWM:"));
    return 0;
}
