#include "SharedLibrary.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace TestHost
{

SharedLibrary::SharedLibrary(const std::string& path, bool unloadWhenClosed)
    : filePath(path)
{
    // By default the module stays mapped after dlclose, as many hosts keep
    // plug-in libraries for the whole session. Unmapped, it would take system
    // libraries along, and pixman (under the editor's cairo) loses memory of
    // its own at its unload, which the sanitizers report as a leak in every
    // test. The module's own unloading is tested in modules/ModuleUnloadTest.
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
