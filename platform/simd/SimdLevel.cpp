/*
 * Chooses the kernels' instruction-set level. detected() asks the processor, and chooseLevel()
 * matches a requested name against name() and caps it at that best. active() does both once and
 * keeps the result in a function-local static for every later call.
 */
#include "SimdLevel.hpp"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace simd
{

Level detected()
{
#ifdef TESSARO_SIMD_X86
    __builtin_cpu_init();
    // libgcc's check includes the operating system's saving of the AVX registers.
    return __builtin_cpu_supports("avx") ? Level::avx : Level::sse;
#else
    return Level::scalar;
#endif
}

Level chooseLevel(const char* request, Level best)
{
    if (request == nullptr)
        return best;
    for (Level level : {Level::scalar, Level::sse, Level::avx})
    {
        if (std::strcmp(request, name(level)) == 0)
            return level < best ? level : best;
    }
    return best;
}

Level active()
{
    static const Level level = chooseLevel(std::getenv("TESSARO_SIMD"), detected());
    return level;
}

const char* name(Level level)
{
    switch (level)
    {
    case Level::scalar: return "scalar";
    case Level::sse: return "sse";
    case Level::avx: return "avx";
    }
    return "scalar";
}

} // namespace simd
