#include "Host/SoundThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host
{

bool raiseSoundThreadPriority()
{
    // On Linux a nice value belongs to a thread (its task id).
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    rlimit limit{};
    int strongest = -20;
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        strongest = 20 - static_cast<int>(limit.rlim_cur);
    if (strongest > 0)
        strongest = 0;
    for (int nice = strongest; nice < 0; ++nice)
    {
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return true;
    }
    return false;
}

} // namespace host
