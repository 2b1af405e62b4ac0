#pragma once

// Keeping a shared library in the process for good, whatever unloads the code
// that brought it in (our plug-in module, when a host unloads it).

namespace audiofft
{
namespace detail
{

// Marks the shared library that holds address, when it is loaded, never to be
// unloaded. Nothing changes when address lies in the program or in the calling
// code's own module (a library linked in statically goes with that module).
void keepLoaded(const void* address);

} // namespace detail
} // namespace audiofft
