// The processor feature the matrix multiply dispatches on: SSE, bit 25 of the feature word.
#pragma once

// Whether the processor has SSE. Read on every call (a load and a bit test), so it stays inline.
// Until the low-level library's feature word is reachable from here, the compiler's own processor
// probe answers for the same bit.
inline bool Common_ProcessorHasSse()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse");
#else
    return false;
#endif
}
