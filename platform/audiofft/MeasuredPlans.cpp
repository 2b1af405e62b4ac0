/*
 * Supplies the build's measured FFTW wisdom and decides whether it may be used here. Without the
 * build option the lists hold only their end markers, so builtWisdomApplies is false and
 * importBuiltWisdom does nothing.
 */
#include "MeasuredPlans.hpp"

#include "FFTWPlanShapes.hpp"

#include <fftw3.h>

#include <cstring>

#if TESSARO_MEASURED_FFTW_PLANS
// Generated at build time: measuredPlanList, measuredWisdom,
// measuredFftwVersion and measuredInstructionSets.
#include "BuiltWisdom.hpp"
#else
namespace audiofft
{
namespace detail
{
namespace
{
constexpr MeasuredPlan measuredPlanList[] = {{0, false}};
constexpr const char* measuredWisdom[] = {nullptr};
constexpr char measuredFftwVersion[] = "";
constexpr unsigned measuredInstructionSets = 0;
} // namespace
} // namespace detail
} // namespace audiofft
#endif

namespace audiofft
{
namespace detail
{

const MeasuredPlan* builtMeasuredPlans()
{
    return measuredPlanList;
}

bool builtWisdomApplies()
{
    // The null check comes first, so a build without wisdom never compares versions or instruction
    // sets.
    return measuredWisdom[0] != nullptr && std::strcmp(fftw_version, measuredFftwVersion) == 0 &&
           instructionSetBits() == measuredInstructionSets;
}

void importBuiltWisdom()
{
    if (!builtWisdomApplies())
        return;
    // The wisdom strings end at a null entry. Each is imported in turn, and FFTW's result for each
    // is not checked.
    for (const char* const* wisdom = measuredWisdom; *wisdom != nullptr; ++wisdom)
        fftw_import_wisdom_from_string(*wisdom);
}

} // namespace detail
} // namespace audiofft
