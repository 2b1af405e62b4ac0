#pragma once

// Shared pieces of the convolver tests: signals, the brute-force reference and
// helpers that drive a convolver the way the block processing does.

#include "FFTConvolver.hpp"
#include "TwoStageFFTConvolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace convolvertest
{

inline std::vector<float> noise(size_t n, std::mt19937& rng, float decayPerSample = 0.0f)
{
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = dist(rng) * std::exp(-decayPerSample * static_cast<float>(i));
    return v;
}

inline size_t uniform(std::mt19937& rng, size_t lo, size_t hi)
{
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
}

// y[n] = sum over m of h[m] x[n - m], for n in [begin, end), in double.
inline std::vector<double> convolve(const std::vector<float>& x, const std::vector<float>& h, size_t begin, size_t end)
{
    std::vector<double> y(end - begin, 0.0);
    for (size_t n = begin; n < end; ++n)
    {
        double sum = 0.0;
        const size_t top = std::min(h.size(), n + 1);
        for (size_t m = 0; m < top; ++m)
            sum += static_cast<double>(h[m]) * x[n - m];
        y[n - begin] = sum;
    }
    return y;
}

// Cuts [0, length) into ranges of 1..maxRange samples, in random order.
inline std::vector<std::pair<int, int>> shuffledRanges(size_t length, size_t maxRange, std::mt19937& rng)
{
    std::vector<std::pair<int, int>> ranges;
    for (size_t start = 0; start < length;)
    {
        const size_t n = std::min(uniform(rng, 1, maxRange), length - start);
        ranges.emplace_back(static_cast<int>(start), static_cast<int>(n));
        start += n;
    }
    std::shuffle(ranges.begin(), ranges.end(), rng);
    return ranges;
}

// Compares output[begin, end) with a reference, within tolerance x the reference's peak.
inline void expectCloseToReference(const std::vector<float>& output, size_t begin, const std::vector<double>& reference,
                                   double relativeTolerance)
{
    double peak = 0.0;
    for (double v : reference)
        peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.0);
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        const double error = std::fabs(output[begin + i] - reference[i]);
        if (error > worst)
        {
            worst = error;
            worstAt = begin + i;
        }
    }
    EXPECT_LE(worst, relativeTolerance * peak) << "worst error at sample " << worstAt << ", peak " << peak;
}

} // namespace convolvertest
