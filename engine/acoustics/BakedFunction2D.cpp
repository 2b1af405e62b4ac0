/*
 * Sizes the two grids, turns the baked values into their running left sum along x with the widest
 * per-column range of that sum, and maps a scaled coordinate to a clamped cell. bake fills values
 * and then calls integrate, so allocateGrids must run before it.
 */
#include "BakedFunction2D.hpp"

#include <algorithm>

void BakedFunction2D::allocateGrids()
{
    values.assign(countX, std::vector<float>(countY, 0.0f));
    integralX.assign(countX, std::vector<float>(countY, 0.0f));
}

void BakedFunction2D::integrate()
{
    // An empty grid leaves integralX and integralSpan untouched.
    if (countX == 0)
        return;
    for (size_t j = 0; j < countY; ++j)
        integralX[0][j] = 0.0f;
    for (size_t i = 1; i < countX; ++i)
        for (size_t j = 0; j < countY; ++j)
            integralX[i][j] = integralX[i - 1][j] + stepX * values[i - 1][j];
    // least and most hold each column's extremes; a column running 0, 0.4, 0.3 spans 0.4.
    std::vector<float> least(integralX[0]);
    std::vector<float> most(integralX[0]);
    for (size_t i = 1; i < countX; ++i)
        for (size_t j = 0; j < countY; ++j)
        {
            least[j] = std::min(least[j], integralX[i][j]);
            most[j] = std::max(most[j], integralX[i][j]);
        }
    integralSpan = 0.0f;
    for (size_t j = 0; j < countY; ++j)
        integralSpan = std::max(integralSpan, most[j] - least[j]);
}

size_t BakedFunction2D::cellOf(float scaled, size_t count)
{
    // Written so that NaN fails the first test: converting a negative or NaN
    // float to an unsigned integer is undefined.
    if (!(scaled > 0.0f) || count == 0)
        return 0;
    // Example: with count 1000, scaled 999.7 gives 999 and 12.8 gives 12.
    if (scaled >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<size_t>(scaled);
}
