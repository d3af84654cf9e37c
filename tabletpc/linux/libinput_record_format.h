// libinput-record YAML (version 1), the recording Linux input bug
// trackers ask for, as `libinput record` writes it: a header, then per
// device its description, udev properties and events, one list per frame.
// No I/O: values in, text out. The device is described with the same
// values as for evemu.
#pragma once

#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tabletpc/linux/evemu_format.h"

namespace tabletpc {

// Whether `path` names a libinput-record file: it ends in .yml or .yaml.
bool is_libinput_record_path(const std::string& path);

// The file's header, up to the devices' list: version, how many devices,
// and the system (the kernel's release).
std::string libinput_record_header(std::size_t devices, const std::string& kernel_release);

// One entry of the devices' list, up to its "events:" key, under which the
// frames follow: the node, the evdev description (name, id, codes, absinfo,
// properties) and the udev properties ("NAME=VALUE" each).
std::string libinput_record_device(const evemu_device& device, const std::string& node,
                                   const std::vector<std::string>& udev_properties);

// One event of a frame's list: [sec, usec, type, code, value], the time
// since the recording's first event (never before it), with a comment
// naming the event.
std::string libinput_record_event_line(std::int64_t microseconds, const input_event& event);

// A frame, its event lines as one item of a device's events.
std::string libinput_record_frame(const std::string& event_lines);

// Text as a double-quoted YAML scalar that reads back as the same text:
// quotes, backslashes, controls and what YAML reads as line breaks or may
// not hold are escaped; a byte that is not UTF-8 becomes \xNN, which reads
// back as the character U+00NN.
std::string yaml_quoted(const std::string& bytes);

}  // namespace tabletpc
