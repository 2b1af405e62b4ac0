#pragma once

// The problems that the plan cache gives FFTW for one real transform size,
// shared with the generator of measured plans (tools/fftw-wisdom, run only by
// a build with TESSARO_MEASURED_FFTW_PLANS=ON, MeasuredPlans.hpp), so that what
// the build measures is exactly what is planned at run time.

#include <fftw3.h>

#include <cstddef>

namespace audiofft
{
namespace detail
{

// The sizes whose plans such a build measures on its machine: the long
// stages' transforms, where the choice of plan matters most. Smaller sizes keep
// their estimated plans (the grains' must be the same on every run).
constexpr size_t measuredSizes[] = {8192, 32768};

// Real to complex in place: size samples in bins, size/2+1 bins out.
fftw_plan planForward(size_t size, fftw_complex* bins, unsigned rigor);
// Complex to real out of place, the input destroyed, unscaled.
fftw_plan planInverse(size_t size, fftw_complex* bins, double* time, unsigned rigor);

// The instruction sets that FFTW's codelets choose between, one bit each: the
// build's measurements are used only on a processor with the same ones.
unsigned instructionSetBits();

} // namespace detail
} // namespace audiofft
