// Captures what the program writes to std::cout and std::wcout (whose
// wide lines reach std::cout's buffer) while the object lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class capture_stdout {
public:
    capture_stdout() : m_previous(std::cout.rdbuf(m_text.rdbuf())) {}
    ~capture_stdout() { std::cout.rdbuf(m_previous); }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_previous;
};
