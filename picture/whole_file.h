// A file that appears whole or not at all: written into a new file in the
// same folder, which then takes the name. The name's own directory entry
// is replaced, so a symbolic link there is replaced, never followed.
#pragma once

#include <string>

namespace picture {

class whole_file {
public:
    whole_file() = default;
    whole_file(const whole_file&) = delete;
    whole_file& operator=(const whole_file&) = delete;
    // What was not put in place is removed.
    ~whole_file();

    // Starts the file that is to become `path`; false with errno set. The
    // new file's name (".inkprobe-PID-N.part") is short whatever `path`
    // is, and names are taken within the folder, so any name the folder
    // takes can be written.
    bool open(const std::string& path);
    // False with errno set, and kept for error().
    bool write(const void* data, std::size_t length);
    // Gives the file its name: over an existing one only when `overwrite`
    // (else EEXIST). False with errno set.
    bool commit(bool overwrite);
    // The errno of the first failed write, or 0.
    int write_error() const { return m_write_error; }

private:
    void discard();

    int m_folder = -1;  // the folder the names are in
    std::string m_name;
    std::string m_temporary;
    int m_fd = -1;
    int m_write_error = 0;
};

// The folder a path names its file in: "." for a bare name.
std::string FolderOf(const std::string& path);

}  // namespace picture
