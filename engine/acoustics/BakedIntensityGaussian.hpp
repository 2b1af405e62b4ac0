#pragma once

// A beam's angular intensity profile, baked once per process into a 1000 x 1000
// grid with its running integral along the angle axis. x is the angle between
// beam and microphone in units of pi (-1..1), y the beam's angular spread (0..1).
// At a fixed y the kernel is a unit Gaussian in u = tan(pi x / 2) / w, where the
// width w grows with y from tan(0.005 pi) to about 1 at y = 0.5.
//
// The tracer takes the share of a beam's energy between the angles x_a <= x_b at
// spread y as integralX[rowOf(x_b)][columnOf(y)] - integralX[rowOf(x_a)][columnOf(y)].
// Note that inverseStepY is 500, not 1/stepY: a y value is read at the kernel's
// y = j * stepY, about half of it, and the tracer's y in 0..1 reads columns 0..500.
//
// One table per process, built by the block processing as a function-local static
// (thread-safe one-time construction, about a million kernel evaluations) and
// read without locks by every tracer; never changed after construction.

#include "BakedFunction2D.hpp"

class BakedIntensityGaussian : public BakedFunction2D
{
public:
    // Sets the grid parameters, sizes the grids and bakes the kernel.
    BakedIntensityGaussian();

    // The kernel f(x, y) baked into the grid.
    static float kernel(float x, float y);
};
