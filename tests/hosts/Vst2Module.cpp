/*
 * Hands out entry functions. A loaded library is searched by symbol name, and a missing export
 * throws. A module made from a linked entry answers that entry for every name.
 */
#include "Vst2Module.hpp"

#include <stdexcept>

namespace TestHost
{

Vst2Module::Vst2Module(const std::string& modulePath)
    : library(std::make_unique<SharedLibrary>(modulePath))
{
}

Vst2Module::Vst2Module(Vst2EntryFunction entry)
    : linkedEntry(entry)
{
}

Vst2EntryFunction Vst2Module::entry(const char* name) const
{
    if (library == nullptr)
        return linkedEntry;
    void* found = library->symbol(name);
    if (found == nullptr)
        throw std::runtime_error(library->path() + " exports no " + name);
    return reinterpret_cast<Vst2EntryFunction>(found);
}

} // namespace TestHost
