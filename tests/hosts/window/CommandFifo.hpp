#pragma once

// The window host's command channel: a named pipe that a driver script writes
// lines to ("echo 'save 0 FILE' > FIFO"). The host keeps it open for reading
// and writing, so that writers never block and the pipe never reaches its end
// between two writers.

#include <string>
#include <vector>

namespace TestHost
{

class CommandFifo
{
public:
    // Opens an existing FIFO; throws std::runtime_error when it cannot.
    explicit CommandFifo(const std::string& path);
    ~CommandFifo();
    CommandFifo(const CommandFifo&) = delete;
    CommandFifo& operator=(const CommandFifo&) = delete;

    // The descriptor to poll for input.
    int fd() const { return descriptor; }

    // The complete lines that have arrived so far, without their newlines;
    // never waits.
    std::vector<std::string> readLines();

private:
    int descriptor;       // non-blocking, read and write
    std::string pending;  // bytes of a line not yet complete
};

} // namespace TestHost
