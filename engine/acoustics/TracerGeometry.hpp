#pragma once

// Two-dimensional vector arithmetic of the particle tracer, in single precision
// unless a function says otherwise. Angles are radians, counter-clockwise.

#include "Pos.hpp"

#include <cmath>

namespace tracer
{

inline Pos point(float x, float y) { return Pos{x, y, true}; }
inline Pos operator+(Pos a, Pos b) { return point(a.x + b.x, a.y + b.y); }
inline Pos operator-(Pos a, Pos b) { return point(a.x - b.x, a.y - b.y); }
inline Pos operator*(float s, Pos a) { return point(s * a.x, s * a.y); }
inline float dot(Pos a, Pos b) { return a.x * b.x + a.y * b.y; }
inline float cross(Pos a, Pos b) { return a.x * b.y - a.y * b.x; }
inline float length(Pos a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// The signed angle from a to b in (-pi, pi], formed in double precision from
// the single-precision components and rounded.
inline float angleBetween(Pos a, Pos b)
{
    const double c = double(a.x) * double(b.y) - double(a.y) * double(b.x);
    const double d = double(a.x) * double(b.x) + double(a.y) * double(b.y);
    return float(std::atan2(c, d));
}

// True when y and z lie on different sides (or one on the line) and not both on it.
inline bool straddles(float y, float z) { return y * z <= 0.0f && !(y == 0.0f && z == 0.0f); }

// True when the segment a-b crosses the wall segment s-e. Touching counts as
// crossing; a segment that lies on the wall's line does not.
inline bool segmentCrossesWall(Pos a, Pos b, Pos s, Pos e)
{
    const Pos ab = b - a;
    const Pos se = e - s;
    return straddles(cross(ab, s - b), cross(ab, e - b)) && straddles(cross(se, a - e), cross(se, b - e));
}

// True when x is finite and lies in [low, high): safe to truncate into an index.
inline bool indexable(float x, float low, float high) { return x >= low && x < high; }

} // namespace tracer
