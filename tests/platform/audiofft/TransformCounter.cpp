#include "TransformCounter.hpp"

#include "TransformWatch.hpp"

namespace
{

// Counts by the size's power of two, rounded up.
thread_local uint64_t transformsRun[64] = {};

size_t powerOf(size_t size)
{
    size_t power = 0;
    while (power < 63 && (size_t(1) << power) < size)
        ++power;
    return power;
}

class Counter final : public audiofft::TransformWatcher
{
public:
    Counter() { audiofft::watchTransforms(this); }
    ~Counter() override { audiofft::watchTransforms(nullptr); }
    void transformed(size_t size) noexcept override { ++transformsRun[powerOf(size)]; }
};

// Installed before main, so that every transform of the test binary is counted.
Counter counter;

} // namespace

namespace testsupport
{

uint64_t transformsOnThisThread(size_t size)
{
    return transformsRun[powerOf(size)];
}

} // namespace testsupport
