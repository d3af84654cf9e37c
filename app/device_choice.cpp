/*
 * Matches the text of --device against the tablet inventory. ChooseDevice asks TabletsNamed for
 * the matches and returns an index only when there is exactly one; otherwise it builds the
 * message, with a CandidateLine per tablet to pick from. Text with a slash is taken as a path,
 * which FollowLinks expands through the link reader it is given and which is compared with the
 * tablets' nodes; other text is looked for inside the names. Both sides of a comparison pass
 * through the same Normalised or Lowered, so plain string operations suffice.
 */
#include "app/device_choice.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cctype>
#include <climits>

#include "app/shown_argument.h"
#include "unicode/utf8.h"
#include "win32/system.h"

namespace {

// Lexically: "." and ".." parts go, slashes are single.
std::string Normalised(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    // `at` may equal the size, where substr still gives an empty part; an empty path thus ends up
    // as "/". A ".." with nothing before it is dropped, so "/../a" gives "/a".
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    return result.empty() ? "/" : result;
}

#ifdef _WIN32
// The system's own case mapping, for every script ("É" is "é").
std::string Lowered(const std::string& text)
{
    const int length = static_cast<int>(text.size());
    // The explicit length keeps a NUL out of the count, so the result holds the text alone and can
    // be searched for as a substring.
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
    CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    const int size = static_cast<int>(wide.size());
    std::string lowered(
        static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, lowered.data(), static_cast<int>(lowered.size()), nullptr,
                        nullptr);
    return lowered;
}
#else
std::string Lowered(std::string text)
{
    // tolower is undefined for negative values, which the bytes of non-ASCII UTF-8 are where char
    // is signed; hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
#endif

// Wide text as UTF-8 a unit at a time (a UTF-16 half is U+FFFD on its
// own: names are matched and shown by their ASCII letters).
std::string Narrow(const std::wstring& wide)
{
    std::string text;
    for (const wchar_t c : wide)
        unicode::append_utf8(text, static_cast<char32_t>(c));
    return text;
}

// The name as the device gave it where the tablet tells it, else as shown.
std::string NameOf(const report::inventory_tablet& tablet)
{
    return tablet.name.device ? *tablet.name.device : Narrow(tablet.name.shown);
}

std::string CurrentFolder()
{
#ifdef _WIN32
    return "/";
#else
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) != nullptr ? folder : "/";
#endif
}

}  // namespace

std::optional<std::string> ReadLink(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    // readlink cuts a long target silently and adds no NUL, so a full buffer counts as a failure.
    // A path that is no link fails too, which is what ends the chain in FollowLinks.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
#endif
}

std::vector<std::string> FollowLinks(const std::string& path, const link_reader& read_link)
{
    std::vector<std::string> chain{Normalised(path)};
    // As the kernel does, a chain of links ends somewhere.
    for (int hops = 0; hops < 40; ++hops) {
        const std::string& current = chain.back();
        const std::optional<std::string> target = read_link(current);
        if (!target || target->empty())
            break;
        // A relative target starts from the link's own folder: "../event5" read from
        // "/dev/input/by-id/pen" becomes "/dev/input/by-id/../event5", then "/dev/input/event5".
        // `current` refers into `chain` and must not be used after the push_back, which may move
        // the elements.
        const std::string folder = current.substr(0, current.rfind('/'));
        chain.push_back(Normalised((*target)[0] == '/' ? *target : folder + "/" + *target));
    }
    return chain;
}

std::vector<const report::inventory_tablet*> TabletsNamed(const std::string& wanted,
                                                          const std::vector<report::inventory_tablet>& tablets,
                                                          const link_reader& read_link)
{
    // The pointers lead into `tablets`, so they hold only while the caller keeps that vector
    // unchanged.
    std::vector<const report::inventory_tablet*> named;
    if (wanted.find('/') != std::string::npos) {
        // The slash found above means `wanted` is not empty, so its first character can be read.
        for (const std::string& path :
             FollowLinks(wanted[0] == '/' ? wanted : CurrentFolder() + "/" + wanted, read_link)) {
            for (const report::inventory_tablet& tablet : tablets) {
                if (tablet.identity && Normalised(tablet.identity->node) == path)
                    named.push_back(&tablet);
            }
            // The nearest path with a match wins: a tablet listed under the link itself is not
            // joined by one listed under the link's target.
            if (!named.empty())
                break;
        }
        return named;
    }
    const std::string part = Lowered(wanted);
    for (const report::inventory_tablet& tablet : tablets) {
        // With "Blue Pen" and "Blue Touch" listed, "pen" finds one and "blue" both. Empty text is
        // found in every name.
        if (Lowered(NameOf(tablet)).find(part) != std::string::npos)
            named.push_back(&tablet);
    }
    return named;
}

std::string CandidateLine(const report::inventory_tablet& tablet)
{
    const std::string node = tablet.identity ? ShownArgument(tablet.identity->node) : "-";
    return "  " + std::to_string(tablet.index) + "  " + node + "  " + Narrow(tablet.name.shown);
}

std::optional<LONG> ChooseDevice(const std::string& wanted, const std::vector<report::inventory_tablet>& tablets,
                                 std::string& problem, const link_reader& read_link)
{
    const std::vector<const report::inventory_tablet*> named = TabletsNamed(wanted, tablets, read_link);
    // `problem` is left untouched here. The index comes from the tablet's own field, not from its
    // position in the list.
    if (named.size() == 1)
        return named.front()->index;
    // The same test as in TabletsNamed, so the message speaks of the kind of search that was made.
    const bool node = wanted.find('/') != std::string::npos;
    problem = "inkprobe: --device '" + ShownArgument(wanted) + "': ";
    if (named.empty()) {
        problem += node ? std::string("no listed tablet is read from that node")
                        : std::string("no listed tablet has it in its name");
        problem += tablets.empty() ? "; no tablet is listed\n" : "; the tablets are:\n";
        for (const report::inventory_tablet& tablet : tablets)
            problem += CandidateLine(tablet) + "\n";
    } else {
        problem += std::to_string(named.size()) + " listed tablets have it in their names; name one of them:\n";
        for (const report::inventory_tablet* tablet : named)
            problem += CandidateLine(*tablet) + "\n";
    }
    return std::nullopt;
}
