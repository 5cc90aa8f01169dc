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
    // Strongest first: a privileged process may go past its RLIMIT_NICE, others stop at it.
    for (int nice = -20; nice < 0; ++nice)
    {
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return true;
    }
    return false;
}

} // namespace host
