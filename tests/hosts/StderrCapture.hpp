#pragma once

// What a plug-in writes on the standard error stream while a test calls it:
// the stream's file descriptor goes to a file of its own from construction
// until lines() (or destruction) gives it back. Made before memory is made to
// run out (FailingMemory), it asks for none while capturing.

#include <cstdio>
#include <string>
#include <vector>

namespace TestHost
{

class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines written so far; the stream is the test's own again.
    std::vector<std::string> lines();

private:
    void restore();

    FILE* file;       // where the stream writes meanwhile
    int saved = -1;   // the stream's own descriptor; -1 once restored
};

} // namespace TestHost
