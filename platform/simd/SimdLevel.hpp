#pragma once

// The instruction set of the kernels, chosen once per process: the best the
// processor has, or a lower one named by the environment variable TESSARO_SIMD:
//
//   TESSARO_SIMD=avx      AVX where the processor has it (the default there)
//   TESSARO_SIMD=sse      SSE2, every x86-64 processor
//   TESSARO_SIMD=scalar   plain C++ loops
//
// A request above what the processor has gets the best it has; an unknown value
// is ignored. The tests run a second time with TESSARO_SIMD=sse (ctest label
// "simd"), so the SSE paths stay tested on processors with AVX.
//
// Every path computes each value with the same operations in the same order as
// the scalar one (no fused multiply-add), so results are bit for bit the same
// whichever level runs; the kernels' tests hold them to that.
//
// The kernels: the FFT layer's conversions (ConversionKernels.hpp), the
// convolvers' spectrum products (SpectrumKernels.hpp) and the particle
// tracer's loops over bins (ParticleKernels.hpp).

namespace simd
{

// The SSE and AVX paths exist on x86-64 with GCC or Clang only.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define TESSARO_SIMD_X86 1
#endif

// Ordered: a higher level may run every lower one.
enum class Level
{
    scalar,
    sse,
    avx,
};

// The best level this processor (and its operating system) runs.
Level detected();

// The level for a TESSARO_SIMD value (null when unset) on a processor whose best
// is `best`: the one requested, at most `best`; `best` when unset or unknown.
Level chooseLevel(const char* request, Level best);

// The level the kernels use, chosen on the first call (reads TESSARO_SIMD).
Level active();

// "scalar", "sse" or "avx".
const char* name(Level level);

// Of a set of kernel tables, the one of level (of the best level the processor
// runs, if lower).
template <typename Kernels>
const Kernels& ofLevel(Level level, const Kernels& scalar, const Kernels& sse, const Kernels& avx)
{
    const Level best = detected();
    switch (level < best ? level : best)
    {
    case Level::avx: return avx;
    case Level::sse: return sse;
    default: return scalar;
    }
}

} // namespace simd
