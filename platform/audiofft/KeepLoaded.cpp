#include "KeepLoaded.hpp"

#include <dlfcn.h>

namespace audiofft
{
namespace detail
{

void keepLoaded(const void* address)
{
    Dl_info library{};
    Dl_info own{};
    if (dladdr(address, &library) == 0 || library.dli_fname == nullptr ||
        dladdr(reinterpret_cast<const void*>(&keepLoaded), &own) == 0 || own.dli_fbase == library.dli_fbase)
        return;
    // Found only when already loaded; the flag outlives the handle.
    void* handle = dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle != nullptr)
        dlclose(handle);
}

} // namespace detail
} // namespace audiofft
