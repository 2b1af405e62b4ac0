/*
 * Points file descriptor 2 at a temporary file from construction until restore, then reads that
 * file back as lines. lines() and the destructor both call restore, which acts only once because
 * it sets saved to -1.
 */
#include "StderrCapture.hpp"

#include <stdexcept>

#include <unistd.h>

namespace TestHost
{

StderrCapture::StderrCapture()
    : file(std::tmpfile())
{
    if (file == nullptr)
        throw std::runtime_error("no file for the standard error stream");
    // Flushing first keeps text already buffered by stderr out of the capture file.
    std::fflush(stderr);
    saved = dup(2);
    dup2(fileno(file), 2);
}

StderrCapture::~StderrCapture()
{
    restore();
    std::fclose(file);
}

std::vector<std::string> StderrCapture::lines()
{
    restore();
    std::vector<std::string> result;
    std::rewind(file);
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
    {
        if (c != '\n')
        {
            line += char(c);
            continue;
        }
        result.push_back(line);
        line.clear();
    }
    // A last line that has no newline is still returned.
    if (!line.empty())
        result.push_back(line);
    return result;
}

void StderrCapture::restore()
{
    if (saved < 0)
        return;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    saved = -1;
}

} // namespace TestHost
