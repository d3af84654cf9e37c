// --device: a tablet chosen by the node it is read from, or by its name,
// as a Linux user names devices, and turned into the inventory index the
// rest of the run takes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/session_tablets.h"

// The paths a path goes through as its symbolic links are followed
// (by-id and by-path links), each absolute without "." or ".." parts: the
// path itself first, what it finally names last.
using link_reader = std::function<std::optional<std::string>(const std::string& path)>;
std::vector<std::string> FollowLinks(const std::string& path, const link_reader& read_link);
// readlink(2).
std::optional<std::string> ReadLink(const std::string& path);

// `wanted` with a '/' names a node: itself, or the first node its links
// lead to (an emulated node may itself be a link); anything else a part
// of a tablet's name, ignoring the case of ASCII letters. The tablets
// named, in inventory order.
std::vector<const report::inventory_tablet*> TabletsNamed(const std::string& wanted,
                                                          const std::vector<report::inventory_tablet>& tablets,
                                                          const link_reader& read_link = ReadLink);

// The inventory index of the one tablet `wanted` names; otherwise nothing,
// and `problem` holds the lines for standard error: what is wrong, then
// the candidates (index, node, name).
std::optional<LONG> ChooseDevice(const std::string& wanted, const std::vector<report::inventory_tablet>& tablets,
                                 std::string& problem, const link_reader& read_link = ReadLink);

// "INDEX  NODE  NAME" for a candidate line, the name escaped as shown.
std::string CandidateLine(const report::inventory_tablet& tablet);
