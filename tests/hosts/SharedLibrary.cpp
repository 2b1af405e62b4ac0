#include "SharedLibrary.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace TestHost
{

SharedLibrary::SharedLibrary(const std::string& path)
    : filePath(path)
{
    // The module stays mapped after dlclose, as many hosts keep plug-in
    // libraries for the whole session. An unmapped module would leave FFTW's
    // planner memory unreachable (and reported as a leak under the sanitizers):
    // FFTW may be shared with other code in the host, so the plug-in cannot
    // release it at unload.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
    {
        const char* message = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (message != nullptr ? message : "unknown error"));
    }
}

SharedLibrary::~SharedLibrary()
{
    dlclose(handle);
}

void* SharedLibrary::symbol(const char* name) const
{
    return dlsym(handle, name);
}

} // namespace TestHost
