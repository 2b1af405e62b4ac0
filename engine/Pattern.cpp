/*
 * Gives every pattern a flat grid of unit gains: bake fills angle rows by bins with 1.0 and
 * records the settings used, and prepare rebakes only when the pattern is dirty or those settings
 * differ.
 */
#include "Pattern.hpp"

// Placeholder until the directivity model lands: a flat pattern everywhere.
float PatternBand::levelAt(float) const { return 0.0f; }
void Pattern::addBand(std::vector<std::array<float, 2>>&, float frequency)
{
    bands.push_back(PatternBand{frequency, FrequencyCurve{}});
}
float Pattern::levelAt(float, float) const { return 0.0f; }
void Pattern::bake(int32_t bins, int32_t angles, float sampleRate)
{
    gridBins = bins;
    gridAngles = angles;
    gridSampleRate = sampleRate;
    grid.assign(angles > 0 ? angles : 0, std::vector<float>(bins > 0 ? bins : 0, 1.0f));
    dirty = false;
}
void Pattern::prepare(int32_t bins, int32_t angles, float sampleRate)
{
    // The negated comparison also rebakes whenever either rate is NaN, since NaN never equals
    // itself.
    if (dirty || bins != gridBins || angles != gridAngles || !(sampleRate == gridSampleRate))
        bake(bins, angles, sampleRate);
}
void buildOmniPattern(Pattern& pattern)
{
    pattern.id = 0;
    pattern.name = "Omni";
}
Pattern* omniPattern()
{
    // Built once on first call; every call returns the same address.
    static Pattern pattern = [] { Pattern p; buildOmniPattern(p); return p; }();
    return &pattern;
}
