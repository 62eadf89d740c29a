#pragma once

// A finding of a fuzz target: named on standard error after the target's
// name, then the run stops.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
}
