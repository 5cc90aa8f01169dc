// Selection of the installed OS back end.
#include "Host/Os.h"

#include <atomic>

#include "Host/Posix/PosixOs.h"

namespace host
{
namespace
{
std::atomic<Os*> g_installed{nullptr};
} // namespace

Os& RealOs()
{
    // Never destroyed: threads may still reach it while the process exits.
    static PosixOs* const real = new PosixOs();
    return *real;
}

Os& GetOs()
{
    Os* const os = g_installed.load(std::memory_order_acquire);
    return os ? *os : RealOs();
}

Os* SetOs(Os* os)
{
    Os* const previous = g_installed.exchange(os, std::memory_order_acq_rel);
    return previous ? previous : &RealOs();
}

} // namespace host
