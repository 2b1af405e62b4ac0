#pragma once

// The host's calls into DPF's wrappers (our mended copy, cmake/Dpf.cmake) that
// may meet an exception: making the wrapper's first instance or a real one,
// activating it, saving or loading its state and opening its editor. Memory
// may run out in any of them, and an exception that reaches the host ends it.
// Such a call goes through guardedCall: when it throws, one line on the
// standard error stream names the call and the reason, and the host gets the
// format's failure (null, false or 0).

#include "DistrhoUtils.hpp"

#include <cstdio>
#include <exception>
#include <new>

START_NAMESPACE_DISTRHO

// Why the exception being handled was thrown: "memory ran out" for
// std::bad_alloc, its what() for other exceptions. Call it only from a
// handler; the text lives as long as the exception.
inline const char* failureReason() noexcept
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return "memory ran out";
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    catch (...)
    {
        return "unknown error";
    }
}

// Prints "Tessaro: <call> failed: <reason>" for the exception being handled.
inline void printFailedCall(const char* call) noexcept
{
    std::fprintf(stderr, "Tessaro: %s failed: %s\n", call, failureReason());
}

// What call() answers, or failed (after the line) when it throws.
template <typename Answer, typename Call>
Answer guardedCall(const char* what, Answer failed, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        printFailedCall(what);
        return failed;
    }
}

END_NAMESPACE_DISTRHO
