#include "Pattern.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Degrees to radians in [0, 2pi), rounded to single precision at each step as
// the built-in tables were measured: a full turn lands a hair above 0.
float normaliseAngle(float degrees)
{
    const float m = static_cast<float>(double(degrees / 180.0f) * kPi);
    float r = static_cast<float>(std::fmod(double(m), kTwoPi));
    if (r < 0.0f)
        r = static_cast<float>(double(r) + kTwoPi);
    return r;
}

} // namespace

float PatternBand::levelAt(float angle) const
{
    return curve.valueAt(angle);
}

void Pattern::addBand(std::vector<std::array<float, 2>>& rows, float frequency)
{
    for (std::array<float, 2>& row : rows)
        row[0] = normaliseAngle(row[0]);

    // A row without a finite angle has no place on the circle (and would break the sort).
    std::vector<std::array<float, 2>> sorted;
    sorted.reserve(rows.size());
    for (const std::array<float, 2>& row : rows)
        if (std::isfinite(row[0]))
            sorted.push_back(row);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::array<float, 2>& a, const std::array<float, 2>& b) { return a[0] < b[0]; });

    // Each row is compared with its sorted predecessor, kept or not: of a run of
    // rows closer than 0.01 rad to each other only the first stays, and the repeats
    // that close a table's circle give way to its first row.
    PatternBand band;
    band.frequency = frequency;
    band.curve.points.clear();
    for (size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i][0] - sorted[i - 1][0] >= 0.01f)
            band.curve.points.push_back(Pos{sorted[i][0], sorted[i][1], true});
    band.curve.sampleCount = band.curve.points.size();
    bands.push_back(std::move(band));
}

float Pattern::levelAt(float angle, float frequency) const
{
    if (bands.empty())
        return 0.0f;
    if (bands.size() == 1)
        return bands.front().levelAt(angle);
    size_t lo = 0;
    size_t hi = bands.size() - 1;
    while (hi - lo > 1)
    {
        const size_t mid = lo + (hi - lo) / 2;
        if (frequency > bands[mid].frequency)
            lo = mid;
        else
            hi = mid;
    }
    const float g = bands[lo].levelAt(angle);
    const float h = bands[hi].levelAt(angle);
    float t = (frequency - bands[lo].frequency) / (bands[hi].frequency - bands[lo].frequency);
    if (!(t > 0.0f)) // also a NaN frequency or two bands at one frequency
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    return g + (h - g) * t;
}

void Pattern::bake(int32_t bins, int32_t angles, float sampleRate)
{
    gridBins = bins;
    gridAngles = angles;
    gridSampleRate = sampleRate;
    rowsPerRadian = static_cast<float>(double(angles - 1) / kTwoPi);
    dirty = false;
    uniformRows = false;

    grid.resize(size_t(std::max(angles, 0)));
    for (std::vector<float>& row : grid)
        row.resize(size_t(std::max(bins, 0)), 0.0f);
    if (angles <= 0 || bins <= 0)
        return;

    const float binWidth = sampleRate / (2.0f * float(bins));
    for (int32_t j = 0; j < angles; ++j)
    {
        // A single row stands for angle 0 (j / 0 would be NaN).
        const float turn = angles > 1 ? float(j) / float(angles - 1) : 0.0f;
        const float theta = static_cast<float>(double(turn) * kTwoPi);
        std::vector<float>& row = grid[size_t(j)];
        for (int32_t k = 0; k < bins; ++k)
            row[size_t(k)] = std::pow(10.0f, levelAt(theta, float(k) * binWidth) / 20.0f);
    }
    uniformRows = std::all_of(grid.begin(), grid.end(), [&](const std::vector<float>& row) { return row == grid[0]; });
}

void Pattern::prepare(int32_t bins, int32_t angles, float sampleRate)
{
    // A NaN rate compares unequal, so it bakes again.
    if (bins != gridBins || angles != gridAngles || !(sampleRate == gridSampleRate) || dirty)
        bake(bins, angles, sampleRate);
}

int32_t Pattern::gridRow(const Pos& orientation, const Pos& direction) const
{
    const double cross = double(orientation.x) * direction.y - double(orientation.y) * direction.x;
    const double dot = double(orientation.x) * direction.x + double(orientation.y) * direction.y;
    float a = static_cast<float>(std::atan2(cross, dot));
    if (a < 0.0f)
        a += static_cast<float>(kTwoPi);
    const float scaled = a * rowsPerRadian;
    if (!(scaled >= 0.0f) || gridAngles < 1) // NaN direction or no grid
        return 0;
    return static_cast<int32_t>(std::min(scaled, float(gridAngles - 1)));
}

void buildOmniPattern(Pattern& pattern)
{
    pattern.id = 0;
    pattern.name = "Omni";
    const float angles[] = {0, 30, 60, 90, 120, 150, 180, -150, -120, -90, -60, -30, 0};
    for (int k = 0; k < 9; ++k)
    {
        std::vector<std::array<float, 2>> rows;
        for (float angle : angles)
            rows.push_back({angle, 0.0f});
        pattern.addBand(rows, 125.0f * float(1 << k));
    }
}

Pattern* omniPattern()
{
    return builtOnce<buildOmniPattern>();
}
