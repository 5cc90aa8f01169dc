/*
 * Prints a failed check to standard error, flushes it and aborts without returning.
 */
#include "Common/Assert.h"

#include <cstdio>
#include <cstdlib>

void KvtAssertFailed(const char* file, int line, const char* condition, const char* what)
{
    std::fprintf(stderr, "%s:%d: assertion failed: %s (%s)\n", file, line, condition, what);
    std::fflush(stderr);
    std::abort();
}
