// SIGINT and SIGTERM handlers that only set a flag; the window back ends turn the first signal
// of a run into one Destroy message.
#include "Host/Window.h"

#include <atomic>
#include <csignal>

namespace host
{

namespace
{

std::atomic<bool> g_signalled{false};
std::atomic<bool> g_delivered{false};
struct sigaction g_oldInt;
struct sigaction g_oldTerm;
bool g_installed = false;

void OnSignal(int)
{
    g_signalled.store(true);
}

} // namespace

void InstallQuitSignals()
{
    // Installed already (the program does it first thing): a signal since then stays pending.
    if (g_installed)
        return;
    g_signalled.store(false);
    g_delivered.store(false);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &g_oldInt);
    sigaction(SIGTERM, &sa, &g_oldTerm);
    g_installed = true;
}

void RemoveQuitSignals()
{
    if (g_installed)
    {
        sigaction(SIGINT, &g_oldInt, nullptr);
        sigaction(SIGTERM, &g_oldTerm, nullptr);
        g_installed = false;
    }
    g_signalled.store(false);
    g_delivered.store(false);
}

void RaiseQuitSignal()
{
    g_signalled.store(true);
}

bool TakeQuitSignal()
{
    if (!g_signalled.load() || g_delivered.load())
        return false;
    g_delivered.store(true);
    return true;
}

bool QuitSignalPending()
{
    return g_signalled.load();
}

} // namespace host
