#pragma once

// The process-wide cache of FFTW plans behind the audiofft:: layer.
//
// FFTW's planner is slow and not thread-safe, so every transform size is planned
// once per process, under one lock, and the plans are kept until the process
// ends. Executing a cached plan on other arrays (FFTW's new-array calls) is
// thread-safe, so any number of transform objects on any threads share them.
//
// Who calls what:
//  - preparePlans: the Engine's constructor, on the host's main thread, with the
//    sizes in use (256, 1024, 8192, 32768), so that no audio block ever plans;
//  - plansFor: audiofft::OouraFFT::init. A size that was prepared is found
//    without taking the lock; any other size is planned on the spot, under the
//    lock (safe on any thread, but slow: keep it off the audio thread).

#include <fftw3.h>

#include <cstddef>
#include <initializer_list>

namespace audiofft
{

// Makes the transform plans for the given sizes once per process. Call it on a
// non-audio thread (the Engine does, when it is built) so that no audio block
// ever plans; safe to call from several threads.
void preparePlans(std::initializer_list<size_t> sizes);

namespace detail
{

// The two plans of one real transform size; never freed.
struct TransformPlans
{
    size_t size = 0;                        // transform length, samples
    fftw_plan forward = nullptr;            // real to complex in place: size samples in, size/2+1 bins out
    fftw_plan inverse = nullptr;            // complex to real, out of place (input destroyed), unscaled
    // The grains' inverse (OouraFFT::ifftAddShaped), for sizes up to
    // halfInverseSizeLimit: the real inverse formed as a complex one of half
    // the size, whose estimated plan runs faster than the real one's at the
    // grains' size and is the same on every run, unlike a measured plan.
    fftw_plan halfInverse = nullptr;        // complex backward of size/2, out of place (input destroyed), unscaled
    double* halfTwiddles = nullptr;         // per k < size/2, with t = 2 pi k / size: -sin t, cos t, -cos t, -sin t
    const TransformPlans* next = nullptr;   // next cached size
};

// The largest size that has a halfInverse.
constexpr size_t halfInverseSizeLimit = 4096;

// The cached plans of a size, planned now (under the lock) when missing.
// Returns null for size 0, for sizes FFTW cannot take, and when memory runs out.
const TransformPlans* plansFor(size_t size);

// How many sizes have been planned in this process so far.
size_t plannedSizeCount();

} // namespace detail
} // namespace audiofft
