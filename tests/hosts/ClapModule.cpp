/*
 * Loads a CLAP entry from a file or adopts one already in the process, checks its version,
 * initialises it with a path and fetches its plug-in factory, through which every later query
 * goes. Both constructors end in initialise, and each successful init is paired with one deinit.
 */
#include "ClapModule.hpp"

#include <stdexcept>

namespace TestHost
{

ClapModule::ClapModule(const std::string& modulePath)
    : library(std::make_unique<SharedLibrary>(modulePath))
{
    pluginEntry = static_cast<const clap_plugin_entry_t*>(library->symbol("clap_entry"));
    // Throwing here still unloads the library, since a member that is already built is destroyed
    // when a constructor throws.
    if (pluginEntry == nullptr)
        throw std::runtime_error(modulePath + " exports no clap_entry");
    initialise(modulePath);
}

ClapModule::ClapModule(const clap_plugin_entry_t& entry, const std::string& pluginPath)
    : pluginEntry(&entry)
{
    initialise(pluginPath);
}

void ClapModule::initialise(const std::string& pluginPath)
{
    // Checked before init, so an incompatible entry is never initialised and needs no deinit.
    if (!clap_version_is_compatible(pluginEntry->clap_version))
        throw std::runtime_error("incompatible CLAP version in " + pluginPath);
    if (!pluginEntry->init(pluginPath.c_str()))
        throw std::runtime_error("clap_entry.init failed for " + pluginPath);
    pluginFactory = static_cast<const clap_plugin_factory_t*>(pluginEntry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (pluginFactory == nullptr)
    {
        // init has succeeded but the constructor is about to throw, so the destructor will not run
        // and deinit must happen here.
        pluginEntry->deinit();
        throw std::runtime_error("no plug-in factory in " + pluginPath);
    }
}

ClapModule::~ClapModule()
{
    pluginEntry->deinit();
}

uint32_t ClapModule::pluginCount() const
{
    return pluginFactory->get_plugin_count(pluginFactory);
}

const clap_plugin_descriptor_t& ClapModule::descriptor(uint32_t index) const
{
    const clap_plugin_descriptor_t* found =
        index < pluginCount() ? pluginFactory->get_plugin_descriptor(pluginFactory, index) : nullptr;
    if (found == nullptr)
        throw std::runtime_error("no descriptor at index " + std::to_string(index));
    return *found;
}

std::vector<std::string> ClapModule::features(uint32_t index) const
{
    std::vector<std::string> names;
    for (const char* const* feature = descriptor(index).features; feature != nullptr && *feature != nullptr; ++feature)
        names.emplace_back(*feature);
    return names;
}

} // namespace TestHost
