#include "SharedLibrary.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace TestHost
{

SharedLibrary::SharedLibrary(const std::string& path, bool unloadWhenClosed)
    : filePath(path)
{
    // By default the module stays mapped after dlclose, as many hosts keep
    // plug-in libraries for the whole session. The module's own unloading is
    // tested in modules/ModuleUnloadTest.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | (unloadWhenClosed ? 0 : RTLD_NODELETE));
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
