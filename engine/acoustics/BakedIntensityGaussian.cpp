/*
 * Fixes the intensity table's grid and bakes it in the constructor, evaluating kernel for every
 * cell.
 */
#include "BakedIntensityGaussian.hpp"

#include <cmath>

BakedIntensityGaussian::BakedIntensityGaussian()
{
    countX = 1000;
    countY = 1000;
    minX = -1.0f;
    maxX = 1.0f;
    minY = 0.0f;
    maxY = 1.0f;
    spanX = maxX - minX;
    spanY = maxY - minY;
    // 500 equals countX / spanX, so rowOf maps x from -1 to 1 onto rows 0 to 1000, with 1000
    // clamped to 999.
    inverseStepX = 500.0f;
    inverseStepY = 500.0f;
    stepX = spanX / static_cast<float>(countX);
    stepY = spanY / static_cast<float>(countY);
    allocateGrids();
    bake([](float x, float y, float& result) { result = kernel(x, y); });
}

float BakedIntensityGaussian::kernel(float x, float y)
{
    // pi/2 rounded to single precision, and the products in single precision,
    // as the table has always been baked.
    const double halfPi = 1.5707963705062866;
    const float spreadProduct = 0.99f * y;
    // At y = 0 the tangent's angle is 0.01 times pi/2, the narrowest width.
    const float w = static_cast<float>(std::tan((static_cast<double>(spreadProduct) + 0.01) * halfPi));
    const float angleProduct = 1.5707964f * x;
    const float u = static_cast<float>(std::tan(static_cast<double>(angleProduct))) / w;
    const double g = std::exp(-static_cast<double>(u) * u / 2.0);
    // s is largest, 1.33, at y = 0.6; together with 1/s and (1 + w)/w, 0.3989423 (about 1/sqrt(2
    // pi)) sets the Gaussian's height.
    const double s = 1.33 - 0.53 * (static_cast<double>(y) - 0.6) * (static_cast<double>(y) - 0.6);
    return static_cast<float>((1.0 / s) * 0.3989423 * ((1.0 + w) / w) * g);
}
