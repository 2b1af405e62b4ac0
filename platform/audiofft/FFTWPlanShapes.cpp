/*
 * Builds the two FFTW plan shapes for a real transform size and reports the processor's
 * instruction sets as a bit mask that can be compared with the build's.
 */
#include "FFTWPlanShapes.hpp"

namespace audiofft
{
namespace detail
{

fftw_plan planForward(size_t size, fftw_complex* bins, unsigned rigor)
{
    // Runs in place: the samples are read from the bin array's own doubles, and its size/2+1
    // complex values (size+2 doubles) hold the size samples.
    return fftw_plan_dft_r2c_1d(static_cast<int>(size), &bins[0][0], bins, rigor);
}

fftw_plan planInverse(size_t size, fftw_complex* bins, double* time, unsigned rigor)
{
    // FFTW_DESTROY_INPUT is added to any rigor, so every inverse needs its bins written again
    // first.
    return fftw_plan_dft_c2r_1d(static_cast<int>(size), bins, time, rigor | FFTW_DESTROY_INPUT);
}

unsigned instructionSetBits()
{
    unsigned bits = 0;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The order of this list fixes the bit positions, with sse2 at bit 0 and avx512vl at bit 12.
    // Reordering it would break matches against a mask stored by the build.
    const bool has[] = {
        __builtin_cpu_supports("sse2") != 0,     __builtin_cpu_supports("sse3") != 0,
        __builtin_cpu_supports("ssse3") != 0,    __builtin_cpu_supports("sse4.1") != 0,
        __builtin_cpu_supports("sse4.2") != 0,   __builtin_cpu_supports("avx") != 0,
        __builtin_cpu_supports("avx2") != 0,     __builtin_cpu_supports("fma") != 0,
        __builtin_cpu_supports("fma4") != 0,     __builtin_cpu_supports("avx512f") != 0,
        __builtin_cpu_supports("avx512dq") != 0, __builtin_cpu_supports("avx512bw") != 0,
        __builtin_cpu_supports("avx512vl") != 0,
    };
    // For example, a processor with only sse2, sse3 and avx gives bits 0, 1 and 5, which is 35.
    for (unsigned i = 0; i < sizeof(has) / sizeof(has[0]); ++i)
        bits |= has[i] ? 1u << i : 0u;
#endif
    // Off x86 the mask is 0.
    return bits;
}

} // namespace detail
} // namespace audiofft
