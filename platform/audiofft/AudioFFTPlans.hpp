#pragma once

// The process-wide cache of FFTW plans behind the audiofft:: layer.
//
// FFTW's planner is slow and not thread-safe, so every transform size is planned
// once, under one lock, and the plans are kept until releasePlans. Executing a
// cached plan on other arrays (FFTW's new-array calls) is thread-safe, so any
// number of transform objects on any threads share them.
//
// Who calls what:
//  - preparePlans: the Engine, on the host's main thread, when it is built and
//    when a plug-in instance comes, with the sizes in use (256, 1024, 8192,
//    32768), so that no audio block ever plans;
//  - releasePlans: the Engine, when its last instance is gone and when it is
//    destroyed (at unload): a module that is loaded and unloaded over and over
//    must not leave its plans behind each time;
//  - holdPlans and dropPlans: audiofft::OouraFFT. A size that was prepared is
//    found without taking the lock; any other size is planned on the spot,
//    under the lock (safe on any thread, but slow: keep it off the audio
//    thread). Plans held by a transform object are never freed.
//
// FFTW's own planner (its solvers and what it learnt planning our sizes) lives
// in the FFTW library, which the host or other plug-ins may use too: FFTW
// cannot free it without breaking their plans (fftw_cleanup), so the library
// stays loaded once it served us, and the planner stays with it, reachable and
// reused by the next load, rather than dropped unreachable at every unload.

#include <fftw3.h>

#include <cstddef>
#include <initializer_list>

namespace audiofft
{

// Makes the transform plans for the given sizes that are not cached yet. Call
// it on a non-audio thread (the Engine does) so that no audio block ever
// plans; safe to call from several threads.
void preparePlans(std::initializer_list<size_t> sizes);

// Frees every cached plan unless a transform object holds one; returns whether
// it did. The sizes are planned again when next prepared or used. Safe on any
// thread; it takes the planner's lock (and frees memory: not on the audio
// thread).
bool releasePlans();

namespace detail
{

// The two plans of one real transform size; freed only by releasePlans.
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

// The cached plans of a size, planned now (under the lock) when missing,
// held (kept by releasePlans) until dropPlans. Returns null, holding nothing,
// for size 0, for sizes FFTW cannot take, and when memory runs out. Lock-free
// for a cached size.
const TransformPlans* holdPlans(size_t size);
// Gives up one hold of holdPlans.
void dropPlans();

// How many times a size has been planned in this process so far (a size
// planned again after releasePlans counts again).
size_t plannedSizeCount();

} // namespace detail
} // namespace audiofft
