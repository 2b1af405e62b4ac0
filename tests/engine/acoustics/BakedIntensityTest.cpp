/*
 * Checks two baked grids. BakedFunction2D fills a value per cell from a callback and keeps a
 * running left sum of those values along x. BakedIntensityGaussian bakes a kernel over x in [-1,
 * 1] and y in [0, 1] on a 1000-by-1000 grid, and its row and column lookups must stay on that grid
 * for any float input.
 */
#include "BakedIntensityGaussian.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

const BakedIntensityGaussian& table()
{
    // Built on the first call and shared by every later test, so the 1000-by-1000 grid is baked
    // only once.
    static const BakedIntensityGaussian baked;
    return baked;
}

TEST(BakedFunction2D, BakesTheGridAndItsLeftSumAlongX)
{
    BakedFunction2D f;
    f.countX = 4;
    f.countY = 3;
    f.minX = 1.0f;
    f.minY = -1.0f;
    f.stepX = 0.5f;
    f.stepY = 0.25f;
    f.allocateGrids();
    // Cell (i, j) gets x = minX + stepX·i and y = minY + stepY·j. For example, cell (2, 1) gets x
    // = 2 and y = -0.75, so its value is 2 - 7.5 = -5.5.
    f.bake([](float x, float y, float& out) { out = x + 10.0f * y; });
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ(f.values[i][j], (1.0f + 0.5f * i) + 10.0f * (-1.0f + 0.25f * j)) << i << "," << j;
    for (size_t j = 0; j < 3; ++j)
    {
        // Row 0 is the empty sum of the column.
        EXPECT_EQ(f.integralX[0][j], 0.0f);
        // Each row adds stepX times the value of the cell before it, a left Riemann sum. For
        // example, integralX[1][0] = 0.5·(1 - 10) = -4.5.
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ(f.integralX[i][j], f.integralX[i - 1][j] + 0.5f * f.values[i - 1][j]);
    }
    // The largest difference of two integrals in one column, whichever way round.
    float span = 0.0f;
    // Taking every ordered pair gives the largest max-minus-min within any one column, which must
    // be positive here.
    for (size_t j = 0; j < 3; ++j)
        for (size_t a = 0; a < 4; ++a)
            for (size_t b = 0; b < 4; ++b)
                span = std::max(span, f.integralX[a][j] - f.integralX[b][j]);
    EXPECT_EQ(f.integralSpan, span);
    EXPECT_GT(span, 0.0f);
}

TEST(BakedIntensityGaussian, GridParameters)
{
    const BakedIntensityGaussian& t = table();
    EXPECT_EQ(t.countX, 1000u);
    EXPECT_EQ(t.countY, 1000u);
    EXPECT_EQ(t.minX, -1.0f);
    EXPECT_EQ(t.maxX, 1.0f);
    EXPECT_EQ(t.minY, 0.0f);
    EXPECT_EQ(t.maxY, 1.0f);
    EXPECT_EQ(t.inverseStepX, 500.0f);
    EXPECT_EQ(t.inverseStepY, 500.0f);
    EXPECT_FLOAT_EQ(t.stepX, 0.002f);
    EXPECT_FLOAT_EQ(t.stepY, 0.001f);
    ASSERT_EQ(t.values.size(), 1000u);
    ASSERT_EQ(t.integralX.size(), 1000u);
    EXPECT_EQ(t.values[999].size(), 1000u);
}

TEST(BakedIntensityGaussian, KernelValuesAndSymmetry)
{
    struct Case
    {
        float x, y, f;
        size_t row, column;
    };
    // Grid cells: x = -1 + 0.002 i, y = 0.001 j.
    const Case cases[] = {{0.0f, 0.0f, 22.64f, 500, 0},
                          {0.0f, 0.25f, 1.052f, 500, 250},
                          {0.0f, 0.5f, 0.598f, 500, 500},
                          {0.5f, 0.5f, 0.368f, 750, 500}};
    const BakedIntensityGaussian& t = table();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The tolerance is 0.1% of the value plus 5e-4. The baked cell is allowed twice that
        // relative error.
        EXPECT_NEAR(BakedIntensityGaussian::kernel(c.x, c.y), c.f, 1e-3f * c.f + 5e-4f);
        EXPECT_NEAR(t.values[c.row][c.column], c.f, 2e-3f * c.f + 5e-4f);
        // The kernel must come out bit-for-bit the same for x and -x.
        EXPECT_EQ(BakedIntensityGaussian::kernel(-c.x, c.y), BakedIntensityGaussian::kernel(c.x, c.y));
    }
}

TEST(BakedIntensityGaussian, IntegralStartsAtZeroAndSumsAlongX)
{
    const BakedIntensityGaussian& t = table();
    for (size_t j = 0; j < 1000; ++j)
        ASSERT_EQ(t.integralX[0][j], 0.0f) << j;
    // The last row sums cells 0 to 998, so column 0 adds up to about 0.567.
    EXPECT_NEAR(t.integralX[999][0], 0.567f, 2e-3f);
    // A wide beam (column 500) holds nearly all of its unit Gaussian over the angles.
    EXPECT_GT(t.integralX[999][500], 0.5f);
    // Sampled columns must never decrease along x, as they would if any cell in them were
    // negative.
    for (size_t j : {size_t(0), size_t(250), size_t(500)})
        for (size_t i = 1; i < 1000; ++i)
            ASSERT_GE(t.integralX[i][j], t.integralX[i - 1][j]) << i << "," << j;
}

TEST(BakedIntensityGaussian, LookupsStayInsideTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        size_t row, column;
    };
    // Rows are (v + 1)·500, clamped to 0..999, so 0.5 gives 750 and 0.999 gives 999.5, truncated
    // to 999. NaN, negative and infinite values clamp to the grid's edges.
    const Case cases[] = {{-1.0f, 0, 0},   {1.0f, 999, 500}, {0.0f, 500, 0},      {0.5f, 750, 250},
                          {-7.0f, 0, 0},   {7.0f, 999, 999}, {nan, 0, 0},         {inf, 999, 999},
                          {-inf, 0, 0},    {0.999f, 999, 499}};
    const BakedIntensityGaussian& t = table();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(t.rowOf(c.value), c.row);
        EXPECT_EQ(t.columnOf(c.value), c.column);
    }
}

} // namespace
