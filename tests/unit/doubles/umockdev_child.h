// Runs a test again in a new process of the test binary under umockdev-run,
// where recorded devices have real-looking event nodes: libevdev reads
// their descriptions through ioctls and their events through reads, as on
// a machine with the tablets plugged in. The test body checks
// under_umockdev() to know which side it is on:
//
//     if (!doubles::under_umockdev())
//         return doubles::run_under_umockdev({{"devices/wacom-intuos5-pen.evemu", 3, events}});
//     ... the test, with /dev/input/event3 ...
//
// Failures and sanitizer reports in the child fail the test in the parent,
// which shows the child's output.
#pragma once

#include <string>
#include <vector>

namespace doubles {

struct umockdev_device {
    std::string description;  // evemu description: a file under tests/fixtures, or the text itself (with line ends)
    int event;                // its node: /dev/input/eventN
    std::string events;       // evemu events to replay on it, if any
};

// True in the child that run_under_umockdev started.
bool under_umockdev();

// Runs the current test in the child with `devices`, and fails here when
// it fails there (or does not end within a minute).
void run_under_umockdev(const std::vector<umockdev_device>& devices);

}  // namespace doubles
