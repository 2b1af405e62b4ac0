#pragma once

// A CLAP plug-in library as a host holds it: its entry initialised once, its
// plug-in factory and descriptors. Two ways in:
//  - from a module file (dlopen of build/bin/tessaro.clap, then clap_entry);
//  - from an entry linked into the test itself (see InProcessPlugin.hpp).
// Used on the host's main thread; instances are ClapInstance objects, which
// must go before their module.

#include "SharedLibrary.hpp"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <memory>
#include <string>
#include <vector>

namespace TestHost
{

class ClapModule
{
public:
    // Loads the file, finds clap_entry and initialises it with the file's path.
    // Throws std::runtime_error when any step fails.
    explicit ClapModule(const std::string& modulePath);

    // Initialises an entry that is already in the process; pluginPath is what
    // the entry is told it was loaded from.
    ClapModule(const clap_plugin_entry_t& entry, const std::string& pluginPath);

    // Deinitialises the entry, then unloads the file (if loaded from one).
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap_plugin_entry_t& entry() const { return *pluginEntry; }
    const clap_plugin_factory_t& factory() const { return *pluginFactory; }

    // The factory's plug-in count and descriptors (throws for a bad index).
    uint32_t pluginCount() const;
    const clap_plugin_descriptor_t& descriptor(uint32_t index = 0) const;

    // The descriptor's feature strings, in order.
    std::vector<std::string> features(uint32_t index = 0) const;

private:
    void initialise(const std::string& pluginPath);

    std::unique_ptr<SharedLibrary> library;               // null for an entry in the process
    const clap_plugin_entry_t* pluginEntry = nullptr;     // in the library or the process
    const clap_plugin_factory_t* pluginFactory = nullptr; // from the entry
};

} // namespace TestHost
