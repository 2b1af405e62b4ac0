#pragma once

// A two-dimensional point or vector: positions and orientations in metres,
// curve points (Hz or radians on x), view values (pixels per metre).
struct Pos
{
    float x = 0.0f;      // metres; Hz for a wall curve point; radians for a pattern point
    float y = 0.0f;      // metres (y-up); curve value 0..1; dB for a pattern point
    bool valid = false;  // written by code or read from a state
};
