#pragma once

// What the kernels' tests share: the levels to compare with the scalar one,
// the lengths and offsets that run every step width's remainder and
// misaligned loads, inputs over many magnitudes, and a bit for bit comparison.

#include "SimdLevel.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kernelcases
{

using simd::Level;

// The levels above scalar that this processor runs: each is compared with scalar.
inline std::vector<Level> fasterLevels()
{
    std::vector<Level> levels;
    for (Level level : {Level::sse, Level::avx})
        if (level <= simd::detected())
            levels.push_back(level);
    return levels;
}

// Lengths around every step width (4 and 8), so that each remainder path runs.
inline constexpr size_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 64, 101};
// Element offsets into the arrays, so that loads and stores run misaligned too.
inline constexpr size_t offsets[] = {0, 1, 3};

// Calls check(level, n, at) for every faster level, length and offset.
template <typename Check>
void forEveryCase(Check check)
{
    for (Level level : fasterLevels())
        for (size_t n : lengths)
            for (size_t at : offsets)
            {
                SCOPED_TRACE(testing::Message() << simd::name(level) << ", " << n << " elements at offset " << at);
                check(level, n, at);
            }
}

// Values over many magnitudes, negative and positive, with full mantissas.
template <typename T>
std::vector<T> randomValues(std::mt19937& rng, size_t n)
{
    std::uniform_real_distribution<T> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = std::ldexp(mantissa(rng), exponent(rng));
    return v;
}

// Floats over many magnitudes, with subnormals and values at the edge of the range.
inline std::vector<float> randomFloats(std::mt19937& rng, size_t n)
{
    std::vector<float> v = randomValues<float>(rng, n);
    if (n > 2)
    {
        v[1] = FLT_MIN / 8.0f;
        v[n - 1] = -FLT_MAX;
    }
    return v;
}

// Doubles whose narrowing to float rounds, and one beyond float's range.
inline std::vector<double> randomDoubles(std::mt19937& rng, size_t n)
{
    std::vector<double> v = randomValues<double>(rng, n);
    if (n > 2)
        v[n - 2] = 2.0 * FLT_MAX;
    return v;
}

// Bit for bit equality, naming the first element that differs.
template <typename T>
void expectSameBits(const std::vector<T>& expected, const std::vector<T>& actual, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::memcmp(&expected[i], &actual[i], sizeof(T)), 0)
            << what << ": element " << i << " is " << actual[i] << ", the scalar path gives " << expected[i];
}

} // namespace kernelcases
