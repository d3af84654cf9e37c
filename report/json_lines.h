// Standard output as JSON Lines: one object per line, written whole under
// a lock, from the main thread or the stylus thread.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>

namespace report {

// The version of the objects' shape (the README's table, and the JSON
// Schema report/json-lines.schema.json); it changes only when a key
// changes meaning or goes away.
inline constexpr int k_json_schema_version = 2;

class json_lines {
public:
    // Writes into `out` (standard output's own buffer), starting with the
    // schema line.
    explicit json_lines(std::streambuf* out);
    json_lines(const json_lines&) = delete;
    json_lines& operator=(const json_lines&) = delete;

    // One object's text; the line end is added. With `flush` it leaves
    // the process at once: packets wait for the buffer or the next line
    // that flushes, so a stream of them costs few writes.
    void write(const std::string& object, bool flush);
    void flush();

private:
    std::mutex m_mutex;
    std::streambuf* m_out;
};

}  // namespace report
