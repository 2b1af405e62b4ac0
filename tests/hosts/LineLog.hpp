#pragma once

// A program's log for the script that drives it (the window host, the element
// demo): one line per event, written whole and flushed at once, so that the
// script sees a line as soon as it happened. Any thread may write.

#include <cstdio>
#include <mutex>
#include <string>

namespace TestHost
{

class LineLog
{
public:
    // Writes to a new file at path, or to standard output when the path is
    // empty. Throws std::runtime_error when the file cannot be opened.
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
