#include "app/optional_reports.h"

#include <chrono>
#include <iostream>

#include "app/console_printf.h"
#include "app/output_streams.h"
#include "app/run_tablets.h"
#include "app/tablet_list.h"
#include "picture/session_pictures.h"
#include "report/json_lines.h"
#include "report/json_trace_plugin.h"
#include "report/summary_plugin.h"
#include "report/tablet_json.h"
#include "stylus/session_end.h"

OptionalReports::OptionalReports(const RunOptions& options, OutputStreams& streams)
    : m_options(options), m_streams(streams)
{
    if (m_options.json) {
        m_json = std::make_unique<report::json_lines>(m_streams.TakeStandardOutput());
        SilenceConsoleTrace();
    }
    if (m_options.seconds >= 0.0 && SessionEndEvent() == nullptr) {
        m_start_failure = "cannot make the event that ends the session after --seconds";
    } else if (m_options.seconds >= 0.0) {
        try {
            m_timer = std::thread([this, seconds = m_options.seconds] { CountDown(seconds); });
        } catch (const std::system_error& failure) {
            // No thread to spare (a process or memory limit): the session
            // would never end on time.
            m_start_failure = std::string("cannot start the --seconds timer: ") + failure.what();
        }
    }
}

OptionalReports::~OptionalReports()
{
    if (m_timer.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_timer.join();
    }
    ReleasePlugins();
    if (m_json) {
        m_json->flush();
        m_streams.GiveBackStandardOutput();
    }
}

// The session's end event stays set, so a wait that begins after the
// deadline ends at once too.
void OptionalReports::CountDown(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_stop.wait_until(lock, deadline, [this] { return m_stopping; }))
        EndSession();
}

void OptionalReports::SessionStarting(bool all_tablets, RunTablets& run_tablets)
{
    const bool pictures = !m_options.picture.empty();
    if (!m_options.json && !m_options.summary && !pictures)
        return;
    m_all_tablets = all_tablets;
    // The inventory has said what listing them says on standard error.
    const std::vector<report::inventory_tablet>& tablets = run_tablets.List();
    if (m_json)
        ListTablets(tablets);
    if (m_json)
        m_trace = new report::json_trace_plugin(*m_json, CopyTablets(tablets));
    // The pictures draw what the summary computes.
    if (m_options.summary || pictures)
        m_summary = new report::summary_plugin(CopyTablets(tablets), pictures);
    m_started = std::time(nullptr);
    m_started_steady = std::chrono::steady_clock::now();
}

void OptionalReports::ListTablets(const std::vector<report::inventory_tablet>& tablets)
{
    if (!m_json) {
        WriteTabletList(tablets, std::wcout);
        return;
    }
    for (const report::inventory_tablet& tablet : tablets) {
        report::json_writer json;
        report::WriteTabletJson(json, tablet);
        m_json->write(json.text(), true);
    }
}

std::vector<IStylusSyncPlugin*> OptionalReports::Plugins() const
{
    std::vector<IStylusSyncPlugin*> plugins;
    if (m_summary != nullptr)
        plugins.push_back(m_summary);
    if (m_trace != nullptr)
        plugins.push_back(m_trace);
    return plugins;
}

bool OptionalReports::SessionEnded()
{
    bool written = true;
    if (m_summary != nullptr && m_options.summary) {
        if (m_json)
            m_summary->WriteJson(*m_json);
        else
            m_summary->WriteText(std::cout, std::wcout);
    }
    if constexpr (picture::k_can_draw_pictures) {
        if (m_summary != nullptr && !m_options.picture.empty()) {
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - m_started_steady;
            std::string version = VersionText();
            version.pop_back();  // its line feed
            const picture::session_facts facts{m_started, seconds.count(), version};
            std::cout.flush();
            written = picture::WriteSessionPictures(m_options.picture, m_options.force, m_all_tablets, facts,
                                                    *m_summary, std::cerr);
        }
    }
    ReleasePlugins();
    return written;
}

bool OptionalReports::Failed(const char* what)
{
    ReleasePlugins();
    if (!m_json)
        return false;
    report::json_writer json;
    json.begin_object();
    json.key("type").value("error");
    json.key("message").value(what);
    json.end_object();
    m_json->write(json.text(), true);
    return true;
}

void OptionalReports::ReleasePlugins()
{
    if (m_trace != nullptr)
        m_trace->Release();
    if (m_summary != nullptr)
        m_summary->Release();
    m_trace = nullptr;
    m_summary = nullptr;
}
