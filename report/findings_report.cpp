#include "report/findings_report.h"

#include "report/fixed_text.h"

#include <ostream>

namespace report {

namespace {

// "3 frames", "1 frame": each word of `counted` in the singular for one.
std::string counted_text(std::uint64_t count, const std::string& counted)
{
    if (count != 1)
        return std::to_string(count) + " " + counted;
    std::string out;
    std::size_t from = 0;
    while (from <= counted.size()) {
        std::size_t end = counted.find(' ', from);
        if (end == std::string::npos)
            end = counted.size();
        std::string word = counted.substr(from, end - from);
        if (word.size() > 4 && word.compare(word.size() - 4, 4, "ches") == 0)
            word.resize(word.size() - 2);
        else if (word.size() > 2 && word.back() == 's' && word != "axes")
            word.pop_back();
        else if (word == "axes")
            word = "axis";
        out += (out.empty() ? "" : " ") + word;
        from = end + 1;
    }
    return "1 " + out;
}

}  // namespace

std::string FindingLine(const finding& f)
{
    std::string line = std::string(severity_name(f.level)) + " " + f.name + ": " + counted_text(f.count, f.counted);
    if (!f.first.empty()) {
        line += f.count > f.first.size() ? ", the first at " : ", at ";
        for (std::size_t i = 0; i < f.first.size(); ++i)
            line += (i == 0 ? "" : ", ") + fixed(f.first[i].seconds, 3);
        line += " s";
    }
    for (const figure& fig : f.figures) {
        // Counts of nothing say nothing to people; JSON has them all.
        if (fig.decimals == 0 && fig.value == 0.0)
            continue;
        // The unit is the end of the figure's name.
        const std::size_t underscore = fig.name.rfind('_');
        const std::string unit = underscore == std::string::npos ? "" : fig.name.substr(underscore + 1);
        const bool shown_unit = unit == "ms" || unit == "hz" || unit == "mm" || unit == "percent" || unit == "s";
        line += "; " + fig.words + " " + fixed(fig.value, fig.decimals);
        if (shown_unit)
            line += unit == "hz" ? " Hz" : unit == "percent" ? " %" : " " + unit;
    }
    std::string advice = f.advice;
    if (!advice.empty() && advice[0] >= 'a' && advice[0] <= 'z')
        advice[0] = static_cast<char>(advice[0] - 'a' + 'A');
    return line + ". " + advice + ".";
}

void WriteFindingsText(std::ostream& out, long index, const std::string& node, const std::vector<finding>& findings,
                       const std::string& latency_note)
{
    // A tablet the inventory did not list came during the session.
    if (index < 0)
        out << "Findings for a tablet plugged in during the session";
    else
        out << "Findings for tablet " << index;
    if (!node.empty())
        out << " (" << node << ")";
    out << ":";
    if (findings.empty())
        out << " no findings";
    out << std::endl;
    for (const finding& f : findings)
        out << "  " << FindingLine(f) << std::endl;
    if (!latency_note.empty())
        out << "  delivery latency not measured: " << latency_note << std::endl;
}

void WriteFindingJson(json_writer& json, long index, const finding& f)
{
    json.begin_object();
    json.key("type").value("finding");
    json.key("tablet").value(index);
    json.key("name").value(f.name);
    json.key("severity").value(severity_name(f.level));
    json.key("count").value(static_cast<unsigned long long>(f.count));
    json.key("counted").value(f.counted);
    json.key("first_s").begin_array();
    for (const occurrence& at : f.first)
        json.value(at.seconds, 6);
    json.end_array();
    json.key("figures").begin_object();
    for (const figure& fig : f.figures)
        json.key(fig.name).value(fig.value, fig.decimals);
    json.end_object();
    json.key("advice").value(f.advice);
    json.end_object();
}

}  // namespace report
