/*
 * Writes JSON objects to a stream buffer, one per line under a mutex, after a first line that
 * gives the schema and program versions.
 */
#include "report/json_lines.h"

#include "report/json_writer.h"

#ifndef INKPROBE_VERSION
#define INKPROBE_VERSION "unknown"
#endif

namespace report {

json_lines::json_lines(std::streambuf* out) : m_out(out)
{
    json_writer schema;
    schema.begin_object();
    schema.key("type").value("schema");
    schema.key("version").value(k_json_schema_version);
    schema.key("program").value("inkprobe");
    schema.key("program_version").value(INKPROBE_VERSION);
    schema.end_object();
    // Flushed at once, so a reader knows the version before other lines come.
    write(schema.text(), true);
}

void json_lines::write(const std::string& object, bool flush)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out->sputn(object.data(), static_cast<std::streamsize>(object.size()));
    // Inside the same lock, or another thread's object could land before the line end.
    m_out->sputc('\n');
    if (flush)
        m_out->pubsync();
}

void json_lines::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out->pubsync();
}

}  // namespace report
