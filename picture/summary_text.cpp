// The summary as --summary writes it, under the strokes: the verdicts a
// report needs (full pressure reached or not, a stuck nib, gaps) in words
// beside the panels that show them.
#include <sstream>

#include "picture/panels.h"
#include "report/findings_report.h"
#include "report/health_report.h"

namespace picture {

namespace {

constexpr double k_size = 9.0;
constexpr double k_line = 11.5;

// `line` cut where it is wider than `width`, at a space after ", " or "; "
// where one is, the rest indented. The text between two spaces is measured
// once and the widths added up (cairo's text places each glyph at the
// advance of the one before, without kerning): a line of any length is
// wrapped in time linear in its length.
std::vector<std::string> wrapped(cairo_t* cr, const std::string& line, double width)
{
    static const std::string indent = "      ";
    const double space = TextWidth(cr, " ", k_size);
    const double indent_width = TextWidth(cr, indent, k_size);
    // The line's spaces, and the width of the text before each.
    std::vector<std::size_t> spaces;
    std::vector<double> before;
    double x = 0.0;
    for (std::size_t from = 0;;) {
        const std::size_t at = line.find(' ', from);
        x += TextWidth(cr, line.substr(from, at == std::string::npos ? std::string::npos : at - from), k_size);
        if (at == std::string::npos)
            break;
        spaces.push_back(at);
        before.push_back(x);
        x += space;
        from = at + 1;
    }
    const double whole = x;

    std::vector<std::string> lines;
    std::size_t start = 0;       // where the line being cut begins in `line`
    double start_x = 0.0;        // the width of the text before it
    std::size_t first_space = 0;  // the first of `spaces` at or after `start`
    bool indented = false;
    for (;;) {
        // The line being cut is the indent (on all lines but the first)
        // and `line` from `start`; `at` counts in it.
        const double lead = indented ? indent_width : 0.0;
        const std::size_t lead_size = indented ? indent.size() : 0;
        if (lead + whole - start_x <= width)
            break;
        std::size_t cut = std::string::npos;
        std::size_t cut_space = spaces.size();  // the space of `line` cut at, if any
        bool beyond = false;
        // The indent's own spaces: none follows ", " or "; ".
        for (std::size_t at = 0; at < lead_size && !beyond; ++at) {
            if (static_cast<double>(at) * space > width)
                beyond = true;
            else if (at > 0 && cut == std::string::npos)
                cut = at;
        }
        for (std::size_t k = first_space; k < spaces.size() && !beyond; ++k) {
            const std::size_t at = lead_size + (spaces[k] - start);
            if (lead + before[k] - start_x > width)
                break;
            const char previous = spaces[k] > start ? line[spaces[k] - 1] : ' ';
            if (at > 0 && (previous == ',' || previous == ';' || cut == std::string::npos)) {
                cut = at;
                cut_space = k;
            }
        }
        // Cut within the indent: there is no place to cut.
        if (cut == std::string::npos || cut <= 4 || cut_space == spaces.size())
            break;
        lines.push_back((indented ? indent : std::string()) + line.substr(start, spaces[cut_space] - start));
        start = spaces[cut_space] + 1;
        start_x = before[cut_space] + space;
        first_space = cut_space + 1;
        indented = true;
    }
    lines.push_back((indented ? indent : std::string()) + line.substr(start));
    return lines;
}

}  // namespace

void DrawSummaryText(cairo_t* cr, const box& room, const report::tablet_health& health,
                     const std::vector<report::finding>& findings)
{
    std::ostringstream text;
    std::wostringstream name;  // the title names the tablet already
    report::WriteHealthText(text, name, 0, L"", "", health);
    if (!findings.empty())
        text << "Findings:" << std::endl;
    for (const report::finding& f : findings)
        text << "  " << report::FindingLine(f) << std::endl;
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
