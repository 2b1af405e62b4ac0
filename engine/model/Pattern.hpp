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
    FrequencyCurve curve;    // points over angle, ascending, >= 0.01 rad apart (never resampled)

    // Level in dB at an angle in radians: the curve's value there. End levels are
    // held below the first and above the last point (no wrap-around across 0);
    // NaN for a band without points.
    float levelAt(float angle) const;
};

// How strongly a source emits, or a microphone picks up, per direction and
// frequency. Each pattern is a process-wide function-local static shared by every
// record of its type (omniPattern here, the tables in patterns/PatternTables.hpp).
// Its bands are fixed once built; the editor reads them under either hold of the
// lock. Its grid of linear gains (angle rows x frequency bins) is baked by prepare
// inside Engine::update under the exclusive lock and read by the tracer under the
// shared lock.
struct Pattern
{
    int32_t id = -1;                      // pattern type within its family
    std::vector<PatternBand> bands;       // ascending frequency, as added
    std::string name = "Pfr";             // label
    int32_t gridBins = -1;                // bins the grid was baked for
    int32_t gridAngles = -1;              // angle rows the grid was baked for
    float gridSampleRate = -1.0f;         // sample rate the grid was baked for, Hz
    float rowsPerRadian = 0.0f;           // (gridAngles - 1) / 2pi, rows per radian
    std::vector<std::vector<float>> grid; // [row][bin] linear gains; row j at j * 2pi / (gridAngles - 1)
    bool dirty = true;                    // grid must be baked again before use
    bool uniformRows = false;             // bake found every row equal (omni): any direction gives row 0's gains

    // Appends one band from (angle in degrees, level in dB) rows in any order;
    // the rows' angles are overwritten with their normalised radians. The rows are
    // sorted by angle (stable) and a row closer than 0.01 rad to its sorted
    // predecessor is dropped, so a table's closing repeat of its first row goes.
    // Builders add bands in ascending frequency; nothing sorts the bands.
    void addBand(std::vector<std::array<float, 2>>& rows, float frequency);

    // Level in dB at an angle (radians) and a frequency (Hz): linear in Hz between
    // the two bands that bracket the frequency, the end bands' levels outside them;
    // 0 dB without bands. Used by the bake and by the editor's lobes and plots.
    float levelAt(float angle, float frequency) const;

    // Builds the grid for the given settings: angles rows of bins gains 10^(dB/20),
    // bin k at k * sampleRate / (2 * bins) Hz. Clears dirty.
    void bake(int32_t bins, int32_t angles, float sampleRate);

    // Bakes only when the settings differ from the grid's or the pattern is dirty.
    void prepare(int32_t bins, int32_t angles, float sampleRate);

    // The grid row for a unit direction seen from a record facing a unit orientation:
    // the angle from the orientation, counter-clockwise in [0, 2pi], truncated to a row
    // (no interpolation). Always a row of the grid; 0 without a grid or for NaN.
    int32_t gridRow(const Pos& orientation, const Pos& direction) const;
};

// Fills a default-constructed pattern as the flat "Omni" pattern (type 0 of both
// families): nine octave bands from 125 Hz, 12 points each, all 0 dB. Bakes nothing.
void buildOmniPattern(Pattern& pattern);

// The process-wide "Omni" pattern, built on first use; every new source and
// microphone points to it until Engine::update selects its pattern by type.
Pattern* omniPattern();

// The process-wide pattern that a builder fills: a function-local static, built
// on the first call (the language guards its construction across threads) and
// destroyed at unload.
template <void (*build)(Pattern&)>
Pattern* builtOnce()
{
    static Pattern pattern = [] {
        Pattern built;
        build(built);
        return built;
    }();
    return &pattern;
}
