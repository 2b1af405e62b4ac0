#include "BakedFunction2D.hpp"

void BakedFunction2D::allocateGrids()
{
    values.assign(countX, std::vector<float>(countY, 0.0f));
    integralX.assign(countX, std::vector<float>(countY, 0.0f));
}

void BakedFunction2D::integrate()
{
    if (countX == 0)
        return;
    for (size_t j = 0; j < countY; ++j)
        integralX[0][j] = 0.0f;
    for (size_t i = 1; i < countX; ++i)
        for (size_t j = 0; j < countY; ++j)
            integralX[i][j] = integralX[i - 1][j] + stepX * values[i - 1][j];
}

size_t BakedFunction2D::cellOf(float scaled, size_t count)
{
    // Written so that NaN fails the first test: converting a negative or NaN
    // float to an unsigned integer is undefined.
    if (!(scaled > 0.0f) || count == 0)
        return 0;
    if (scaled >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<size_t>(scaled);
}
