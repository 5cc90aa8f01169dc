// rigscope: the system-information reporter. "rigscope support" shows its progress, writes the
// styled report and opens it in the browser; "rigscope lodge" writes Regbook.xml silently.
#include "Linux/Clock.h"
#include "Linux/CpuidSource.h"
#include "Linux/InstanceLock.h"
#include "Linux/Posix.h"
#include "Linux/Spawner.h"
#include "Run.h"
#include "RunContext.h"

int main(int argc, char** argv)
{
    using namespace rigscope;
    const EnvLookup env = ProcessEnvironment();
    // The instance lock comes first and is held until exit; only a lock held by another
    // process stops the run.
    InstanceLock lock;
    if (lock.Acquire(InstanceLockPath(env, posix::UserId())) == InstanceLock::Result::Held)
        return kExitSecondInstance;
    const RunMode mode = ParseRunMode(JoinArguments(argc, argv));
    if (mode == kRunNone)
        return static_cast<int>(RunNone());
    HardwareCpuid cpuid;
    MonotonicClock clock;
    PosixSpawner spawner;
    std::uint32_t result;
    {
        RunContext ctx(SysRoot("/"), cpuid, clock, spawner, env);
        result = RunInMode(ctx, mode);
    }
    spawner.Reap(false);
    return ExitStatusOf(result);
}
