#pragma once

// The demo's record of what reached its widgets: one line per fact, flushed at
// once, so that a test driving the window can read it while the demo runs.

#include <cstdio>
#include <string>

class DemoLog
{
public:
    // Writes to the file at path, or to standard output when the path is empty.
    explicit DemoLog(const std::string& path);
    ~DemoLog();
    DemoLog(const DemoLog&) = delete;
    DemoLog& operator=(const DemoLog&) = delete;

    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::FILE* file;
    bool owned;
};
