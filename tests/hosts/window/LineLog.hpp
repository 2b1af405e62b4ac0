#pragma once

// The window host's log: one line per event, written whole and flushed at once,
// so that a driver script that waits on a line sees it as soon as it happened.
// Any thread may write (the audio thread logs parameter events).

#include <cstdio>
#include <mutex>
#include <string>

namespace TestHost
{

class LineLog
{
public:
    // Appends to the file (created when missing); "-" writes to standard output.
    // Throws std::runtime_error when the file cannot be opened.
    explicit LineLog(const std::string& path);
    ~LineLog();
    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;

    // One line, printf-style, without its newline.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::mutex lock;  // one writer at a time
    FILE* file;       // owned unless it is stdout
};

} // namespace TestHost
