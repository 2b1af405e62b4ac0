#pragma once

// FFTW's plans for the long transforms as measured on the build machine
// (tools/fftw-wisdom), built in only when the build is configured with
// TESSARO_MEASURED_FFTW_PLANS=ON. The option is off by default: a measured plan
// depends on the machine and on how busy it was while measuring, so two builds
// that carry them differ, and the same source and packages must give the same
// binary. Without them every size follows FFTW's estimated plans, which are the
// same on every run and every machine. A measured plan may order a transform's
// sums differently; since the transforms compute in double and round to float,
// the output agrees with a default build's within that rounding.

#include <cstddef>

namespace audiofft
{
namespace detail
{

// One transform whose measured plan the build kept.
struct MeasuredPlan
{
    size_t size;   // transform length, samples; 0 ends a list
    bool inverse;  // the complex-to-real inverse, else the real-to-complex forward
};

// The transforms whose measured plans the build carries, ended by size 0: only
// the end in a build without the option.
const MeasuredPlan* builtMeasuredPlans();

// Whether the build carries measured plans that apply here: measured with the
// same FFTW and on a processor with the same instruction sets.
bool builtWisdomApplies();

// Hands the build's measured plans to FFTW where they apply, so that the
// planning of their sizes follows them. The caller holds the planner's lock.
void importBuiltWisdom();

} // namespace detail
} // namespace audiofft
