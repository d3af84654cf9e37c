// What the options add to a run, beside the specified one: the health
// summary, the pictures and JSON Lines (extra plugins on the stylus) and
// the timed end. Without options it does nothing at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "tabletpc/tabletpc.h"

namespace report {
struct inventory_tablet;
class json_lines;
class json_trace_plugin;
class summary_plugin;
}  // namespace report

class OutputStreams;
class RunTablets;

class OptionalReports {
public:
    // With --json, standard output belongs to JSON Lines from here on: the
    // text streams and the console trace are silenced. With --seconds the
    // clock starts.
    OptionalReports(const RunOptions& options, OutputStreams& streams);
    OptionalReports(const OptionalReports&) = delete;
    OptionalReports& operator=(const OptionalReports&) = delete;
    ~OptionalReports();

    // After the inventory: takes the run's tablets for the reports (and
    // writes them as JSON) and makes the plugins; `all_tablets`: the session
    // reads every tablet, and the pictures are named after them.
    void SessionStarting(bool all_tablets, RunTablets& tablets);
    // --list: the tablets as JSON objects, or as lines of text.
    void ListTablets(const std::vector<report::inventory_tablet>& tablets);
    // The plugins the stylus takes after the specified one.
    std::vector<IStylusSyncPlugin*> Plugins() const;
    // After the session: the summary and the pictures, and the plugins let
    // go. False when a picture could not be written.
    bool SessionEnded();
    // Why the options cannot do what they were asked, or empty: then the
    // run must not start.
    const std::string& StartFailure() const { return m_start_failure; }
    // A failure that ended the run: true when it was reported here (as
    // JSON), false when the caller prints it as usual.
    bool Failed(const char* what);

private:
    void ReleasePlugins();
    void CountDown(double seconds);

    const RunOptions m_options;
    OutputStreams& m_streams;
    std::unique_ptr<report::json_lines> m_json;
    report::json_trace_plugin* m_trace = nullptr;
    report::summary_plugin* m_summary = nullptr;
    bool m_all_tablets = false;
    std::time_t m_started = 0;
    std::chrono::steady_clock::time_point m_started_steady{};

    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_timer;
    std::string m_start_failure;
};
