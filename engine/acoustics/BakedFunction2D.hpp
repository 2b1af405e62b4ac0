#pragma once

// A function of two variables baked into a grid of countX rows (along x) by
// countY columns (along y), with its running integral along x. Filled once by
// bake(); read afterwards without locks from any thread.

#include <cstddef>
#include <vector>

class BakedFunction2D
{
public:
    BakedFunction2D() = default;
    virtual ~BakedFunction2D() = default;

    // Sizes values and integralX to countX rows of countY zeros.
    void allocateGrids();

    // Fills values[i][j] = f(x_i, y_j) with x_i = i*stepX + minX, y_j = j*stepY + minY
    // (each in float), then integralX as the left sum along x:
    // integralX[0][j] = 0, integralX[i][j] = integralX[i-1][j] + stepX * values[i-1][j],
    // and integralSpan.
    // f is called as f(x, y, result&). The grids must hold countX x countY entries.
    template <typename Function>
    void bake(Function&& f)
    {
        for (size_t i = 0; i < countX; ++i)
            for (size_t j = 0; j < countY; ++j)
                f(static_cast<float>(i) * stepX + minX, static_cast<float>(j) * stepY + minY, values[i][j]);
        integrate();
    }

    // Row of an x value: (x - minX) * inverseStepX truncated, within 0..countX-1
    // (below 0 and NaN give row 0).
    size_t rowOf(float x) const { return cellOf((x - minX) * inverseStepX, countX); }

    // Column of a y value: (y - minY) * inverseStepY truncated, within 0..countY-1.
    size_t columnOf(float y) const { return cellOf((y - minY) * inverseStepY, countY); }

    size_t countX = 0;                          // grid rows, along x
    size_t countY = 0;                          // grid columns, along y
    float minX = 0.0f;                          // x of row 0
    float maxX = 0.0f;                          // end of the x range (no row lies on it)
    float minY = 0.0f;                          // y of column 0
    float maxY = 0.0f;                          // end of the y range (no column lies on it)
    float spanX = 0.0f;                         // maxX - minX
    float spanY = 0.0f;                         // maxY - minY
    float inverseStepX = 0.0f;                  // lookup scale along x, rows per unit of x
    float inverseStepY = 0.0f;                  // lookup scale along y, columns per unit of y
    float stepX = 0.0f;                         // spanX / countX
    float stepY = 0.0f;                         // spanY / countY
    std::vector<std::vector<float>> values;     // countX rows of countY values of f
    std::vector<std::vector<float>> integralX;  // countX rows: running integral of values along x
    float integralSpan = 0.0f;                  // largest difference of two integralX values in one column

private:
    void integrate();
    static size_t cellOf(float scaled, size_t count);
};
