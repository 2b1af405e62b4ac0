#pragma once

#include "FrequencyCurve.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One point of a band: x = angle in radians [0, 2pi), y = level in dB.
using PatternPoint = Pos;

// One band of a pattern: the levels over angle at one frequency.
struct PatternBand
{
    float frequency = 0.0f;  // Hz
    FrequencyCurve curve;    // points over angle (never resampled)

    // Level in dB at an angle in radians (the curve's value there).
    float levelAt(float angle) const;
};

// How strongly a source emits, or a microphone picks up, per direction and
// frequency. Process-wide and shared by every record of its type; baked into a
// grid of linear gains (angle rows x frequency bins) for the tracer.
struct Pattern
{
    int32_t id = -1;                      // pattern type within its family
    std::vector<PatternBand> bands;       // ascending frequency, as added
    std::string name = "Pfr";             // label
    int32_t gridBins = -1;                // bins the grid was baked for
    int32_t gridAngles = -1;              // angle rows the grid was baked for
    float gridSampleRate = -1.0f;         // sample rate the grid was baked for, Hz
    float rowsPerRadian = 0.0f;           // (gridAngles - 1) / 2pi
    std::vector<std::vector<float>> grid; // [row][bin] linear gains
    bool dirty = true;                    // grid must be baked again before use

    // Appends one band from (angle in degrees, level in dB) rows in any order;
    // the rows' angles are overwritten with their normalised radians.
    void addBand(std::vector<std::array<float, 2>>& rows, float frequency);

    // Level in dB at an angle (radians) and a frequency (Hz), blended between bands.
    float levelAt(float angle, float frequency) const;

    // Builds the grid for the given settings.
    void bake(int32_t bins, int32_t angles, float sampleRate);

    // Bakes only when the settings differ from the grid's or the pattern is dirty.
    void prepare(int32_t bins, int32_t angles, float sampleRate);
};

// Fills a default-constructed pattern as the flat "Omni" pattern (type 0).
void buildOmniPattern(Pattern& pattern);

// The process-wide "Omni" pattern, built on first use.
Pattern* omniPattern();
