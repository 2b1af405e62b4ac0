#pragma once

#include "Pos.hpp"

#include <cstddef>
#include <vector>

// A polyline of points in ascending x. Walls use it over frequency (x in Hz,
// y 0..1); pattern bands use it over angle (x in radians, y in dB).
struct FrequencyCurve
{
    size_t sampleCount = 100;                // points that resampleCurve produces
    std::vector<Pos> points = std::vector<Pos>(16); // ascending x

    // The curve's value at x: end values held outside the points, linear in
    // between, NaN without points. No extrapolation, no wrap-around.
    float valueAt(float x) const;
};

// Replaces the curve's points by sampleCount points that follow the input
// polyline. Throws std::invalid_argument for fewer than two input points and
// leaves the curve unchanged then.
void resampleCurve(FrequencyCurve& curve, const std::vector<Pos>& input);
