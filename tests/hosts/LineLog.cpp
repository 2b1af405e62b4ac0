/*
 * Writes a log one line at a time, to a new file or to standard output. Each line is formatted,
 * ended with a newline and flushed while the mutex is held, so lines from different threads never
 * interleave.
 */
#include "LineLog.hpp"

#include <cstdarg>
#include <stdexcept>

namespace TestHost
{

LineLog::LineLog(const std::string& path)
    : file(path.empty() ? stdout : std::fopen(path.c_str(), "w"))
{
    if (file == nullptr)
        throw std::runtime_error("cannot open the log " + path);
}

LineLog::~LineLog()
{
    // Standard output is only borrowed, so only a file that the constructor opened is closed.
    if (file != stdout)
        std::fclose(file);
}

void LineLog::line(const char* format, ...)
{
    std::lock_guard<std::mutex> hold(lock);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fputc('\n', file);
    std::fflush(file);
}

} // namespace TestHost
