// The summary as --summary writes it, under the strokes: the verdicts a
// report needs (full pressure reached or not, a stuck nib, gaps) in words
// beside the panels that show them.
#include <sstream>

#include "picture/panels.h"
#include "report/health_report.h"

namespace picture {

namespace {

constexpr double k_size = 9.0;
constexpr double k_line = 11.5;

// `line` cut where it is wider than `width`, at a space after ", " or "; "
// where one is, the rest indented.
std::vector<std::string> wrapped(cairo_t* cr, std::string line, double width)
{
    std::vector<std::string> lines;
    while (TextWidth(cr, line, k_size) > width) {
        std::size_t cut = std::string::npos;
        for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 1)) {
            if (TextWidth(cr, line.substr(0, at), k_size) > width)
                break;
            if (at > 0 && (line[at - 1] == ',' || line[at - 1] == ';' || cut == std::string::npos))
                cut = at;
        }
        if (cut == std::string::npos || cut <= 4)
            break;
        lines.push_back(line.substr(0, cut));
        line = "      " + line.substr(cut + 1);
    }
    lines.push_back(line);
    return lines;
}

}  // namespace

void DrawSummaryText(cairo_t* cr, const box& room, const report::tablet_health& health)
{
    std::ostringstream text;
    std::wostringstream name;  // the title names the tablet already
    report::WriteHealthText(text, name, 0, L"", "", health);
    std::istringstream lines(text.str());
    double y = room.top + k_line;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        for (const std::string& part : wrapped(cr, line, room.width)) {
            if (y > room.bottom())
                return;
            DrawText(cr, room.left, y, part, k_size);
            y += k_line;
        }
    }
}

}  // namespace picture
