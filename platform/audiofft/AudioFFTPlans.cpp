#include "AudioFFTPlans.hpp"

#include "FFTWPlanShapes.hpp"
#include "KeepLoaded.hpp"
#include "MeasuredPlans.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

namespace audiofft
{
namespace detail
{
namespace
{

// Sizes are pushed at the front of a list that is only prepended to until
// releasePlans takes it whole, so readers walk it without the lock once they
// have loaded the head. A reader counts itself in holders before it loads the
// head, and releasePlans frees a list only when no holder was counted after it
// unlinked the list (both sequentially consistent): a reader either sees the
// list unlinked or is seen.
std::atomic<const TransformPlans*> cacheHead{nullptr};
std::atomic<size_t> cacheCount{0};
std::atomic<size_t> holders{0};

std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

const TransformPlans* findCached(size_t size)
{
    for (const TransformPlans* p = cacheHead.load(); p != nullptr; p = p->next)
        if (p->size == size)
            return p;
    return nullptr;
}

// Plans one size; the caller holds plannerLock().
const TransformPlans* planSize(size_t size)
{
    // Other code in the host process may use the same FFTW library; this makes
    // FFTW wrap its planner in its own lock, so their planning and ours never
    // overlap. Installed once, before our first plan. Both libraries stay
    // loaded from then on (see the header): the planner keeps the hooks into
    // libfftw3_threads, which must not go while libfftw3 stays for another user.
    static bool plannerGuarded = false;
    if (!plannerGuarded)
    {
        keepLoaded(reinterpret_cast<const void*>(&fftw_execute));
        keepLoaded(reinterpret_cast<const void*>(&fftw_make_planner_thread_safe));
        fftw_make_planner_thread_safe();
        importBuiltWisdom();
        plannerGuarded = true;
    }
    // Plans on arrays from fftw_malloc, so that the plans' alignment matches the
    // scratch arrays that the transform objects allocate the same way. The
    // forward transform runs in place, the inverse out of place: each the faster
    // of the two for FFTW's real transforms of the sizes in use.
    fftw_complex* bins = fftw_alloc_complex(size / 2 + 1);
    double* time = fftw_alloc_real(size);
    auto* plans = bins != nullptr && time != nullptr ? new (std::nothrow) TransformPlans() : nullptr;
    if (plans == nullptr)
    {
        fftw_free(bins);
        fftw_free(time);
        return nullptr;
    }
    plans->size = size;
    plans->forward = planForward(size, bins, FFTW_ESTIMATE);
    plans->inverse = planInverse(size, bins, time, FFTW_ESTIMATE);
    if (size >= 2 && size <= halfInverseSizeLimit)
    {
        const size_t half = size / 2;
        plans->halfTwiddles = fftw_alloc_real(4 * half);
        if (plans->halfTwiddles != nullptr)
        {
            const double step = 6.283185307179586476925 / static_cast<double>(size);
            for (size_t k = 0; k < half; ++k)
            {
                const double c = std::cos(step * static_cast<double>(k));
                const double sn = std::sin(step * static_cast<double>(k));
                double* t = plans->halfTwiddles + 4 * k;
                t[0] = -sn;
                t[1] = c;
                t[2] = -c;
                t[3] = -sn;
            }
            // Planned on the arrays the transform objects use for it: the
            // inverse's sample scratch in, the bins' scratch out.
            plans->halfInverse = fftw_plan_dft_1d(static_cast<int>(half), reinterpret_cast<fftw_complex*>(time), bins,
                                                  FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        }
    }
    fftw_free(bins);
    fftw_free(time);
    plans->next = cacheHead.load(std::memory_order_relaxed);
    cacheHead.store(plans, std::memory_order_release);
    cacheCount.fetch_add(1, std::memory_order_relaxed);
    return plans;
}

void destroy(const TransformPlans* plans)
{
    fftw_destroy_plan(plans->forward);
    fftw_destroy_plan(plans->inverse);
    fftw_destroy_plan(plans->halfInverse);
    fftw_free(plans->halfTwiddles);
    delete plans;
}

// The cached plans of a size, planned now when missing.
const TransformPlans* plansFor(size_t size)
{
    // FFTW takes the length as an int.
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    if (const TransformPlans* cached = findCached(size))
        return cached;
    std::lock_guard<std::mutex> hold(plannerLock());
    if (const TransformPlans* cached = findCached(size))
        return cached;
    return planSize(size);
}

} // namespace

const TransformPlans* holdPlans(size_t size)
{
    holders.fetch_add(1);
    const TransformPlans* plans = plansFor(size);
    if (plans == nullptr)
        holders.fetch_sub(1);
    return plans;
}

void dropPlans()
{
    holders.fetch_sub(1);
}

size_t plannedSizeCount()
{
    return cacheCount.load(std::memory_order_relaxed);
}

} // namespace detail

void preparePlans(std::initializer_list<size_t> sizes)
{
    for (size_t size : sizes)
        detail::plansFor(size);
}

bool releasePlans()
{
    using namespace detail;
    std::lock_guard<std::mutex> hold(plannerLock());
    if (holders.load() != 0)
        return false;
    const TransformPlans* list = cacheHead.exchange(nullptr);
    if (holders.load() != 0)
    {
        // A transform object came for plans meanwhile; nothing was planned
        // since (that takes the lock held here).
        cacheHead.store(list);
        return false;
    }
    while (list != nullptr)
    {
        const TransformPlans* next = list->next;
        destroy(list);
        list = next;
    }
    return true;
}

} // namespace audiofft
