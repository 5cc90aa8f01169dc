#include "Common/CpuFeatures_local.h"

// Stand-in until the low-level library's feature word is available here: ask the compiler's
// processor probe for the same bit.
bool Common_ProcessorHasSse()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse");
#else
    return false;
#endif
}
