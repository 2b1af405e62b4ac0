/*
 * Reads newline-terminated commands from a FIFO opened for both reading and writing without
 * blocking, and keeps a partial line in pending until its newline arrives.
 */
#include "CommandFifo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace TestHost
{

CommandFifo::CommandFifo(const std::string& path)
    : descriptor(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC))
{
    if (descriptor < 0)
        throw std::runtime_error("cannot open the command pipe " + path);
}

CommandFifo::~CommandFifo()
{
    ::close(descriptor);
}

std::vector<std::string> CommandFifo::readLines()
{
    char buffer[4096];
    ssize_t count;
    // Drains whatever is available; once the pipe is empty the non-blocking read fails instead of
    // waiting, which ends the loop.
    while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0)
        pending.append(buffer, static_cast<size_t>(count));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(pending.substr(start, end - start));
    // A trailing partial line stays for the next call, so "save 0 F" waits until "ILE\n" completes
    // it.
    pending.erase(0, start);
    return lines;
}

} // namespace TestHost
