#pragma once

// The streaming convolver's invariant checks (FFTConvolver::checkInvariants
// and the verify of the helpers it is built from). Debug builds and the
// sanitizer builds check them after every operation (the build defines
// TESSARO_CONVOLVER_CHECKS; without it, builds without NDEBUG).
#ifndef TESSARO_CONVOLVER_CHECKS
#ifdef NDEBUG
#define TESSARO_CONVOLVER_CHECKS 0
#else
#define TESSARO_CONVOLVER_CHECKS 1
#endif
#endif

namespace fftconvolver
{

// Aborts, naming the class (owner) and the invariant broken (what), unless holds.
void requireInvariant(bool holds, const char* owner, const char* what);

} // namespace fftconvolver
