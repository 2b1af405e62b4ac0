/*
 * Writes formatted lines to a chosen file or to standard output, and closes only a file it opened
 * itself.
 */
#include "DemoLog.hpp"

#include <cstdarg>

DemoLog::DemoLog(const std::string& path)
    : file(path.empty() ? stdout : std::fopen(path.c_str(), "w")),
      owned(!path.empty())
{
    if (!file)
    {
        file = stdout;
        // Standard output, used when opening fails, is not ours to close.
        owned = false;
    }
}

DemoLog::~DemoLog()
{
    if (owned)
        std::fclose(file);
}

void DemoLog::line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fflush(file);
}
