#include "SharedLibrary.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace TestHost
{

SharedLibrary::SharedLibrary(const std::string& path)
    : filePath(path)
{
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
