#include "SwapWatch.hpp"

#include <GL/glx.h>
#include <dlfcn.h>

#include <utility>

namespace TestHost
{

namespace
{
std::function<void(unsigned long)>& swapCallback()
{
    static std::function<void(unsigned long)> callback;
    return callback;
}
} // namespace

void watchBufferSwaps(std::function<void(unsigned long drawable)> onSwap)
{
    swapCallback() = std::move(onSwap);
}

} // namespace TestHost

// The libGL that the host links is next in the lookup order after the program.
extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    using Swap = void (*)(Display*, GLXDrawable);
    static const auto next = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    if (next != nullptr)
        next(display, drawable);
    if (const auto& callback = TestHost::swapCallback())
        callback(drawable);
}
