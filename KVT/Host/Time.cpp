// Selection of the installed time back end.
#include "Host/Time.h"

#include <atomic>

#include "Host/Posix/PosixTime.h"

namespace host
{
namespace
{
std::atomic<Time*> g_installed{nullptr};
} // namespace

Time& RealTime()
{
    // Never destroyed: the timer service thread may run while the process exits.
    static PosixTime* const real = new PosixTime();
    return *real;
}

Time& GetTime()
{
    Time* const time = g_installed.load(std::memory_order_acquire);
    return time ? *time : RealTime();
}

Time* SetTime(Time* time)
{
    Time* const previous = g_installed.exchange(time, std::memory_order_acq_rel);
    return previous ? previous : &RealTime();
}

} // namespace host
