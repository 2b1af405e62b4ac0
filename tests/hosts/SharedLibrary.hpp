#pragma once

// A shared object loaded with dlopen, as a host loads a plug-in module, and
// closed when this object goes (it stays mapped until the process ends unless
// asked to unload; see the constructor). Used on the host's main thread.

#include <string>

namespace TestHost
{

class SharedLibrary
{
public:
    // Loads the file (RTLD_NOW | RTLD_LOCAL, and RTLD_NODELETE unless it is to
    // be unloaded when closed); throws std::runtime_error with the loader's
    // message when it cannot.
    explicit SharedLibrary(const std::string& path, bool unloadWhenClosed = false);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or null when the module has none.
    void* symbol(const char* name) const;

    const std::string& path() const { return filePath; }

private:
    std::string filePath;   // as given
    void* handle = nullptr; // dlopen handle
};

} // namespace TestHost
