/*
 * Prints the owner class and broken invariant to stderr, then aborts; a holding invariant costs
 * one test.
 */
#include "ConvolverChecks.hpp"

#include <cstdio>
#include <cstdlib>

namespace fftconvolver
{

void requireInvariant(bool holds, const char* owner, const char* what)
{
    if (holds)
        return;
    std::fprintf(stderr, "%s invariant broken: %s\n", owner, what);
    std::abort();
}

} // namespace fftconvolver
