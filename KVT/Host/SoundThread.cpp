#include "Host/SoundThread.h"

#include <sched.h>

namespace host
{

namespace
{

// Above every ordinary thread and below the kernel's interrupt threads (50).
constexpr int kSoundRealtimePriority = 10;

} // namespace

bool RaiseSoundThreadRealtime()
{
    sched_param param{};
    param.sched_priority = kSoundRealtimePriority;
    // On Linux the call applies to the calling thread alone.
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
}

} // namespace host
