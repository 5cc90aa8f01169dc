/*
 * Keeps one process-wide flag, which is off until Set changes it.
 */
#include "EventSystem/CutsceneInterrupt.h"

namespace
{
bool g_allowed = false;
} // namespace

void CutsceneInterrupt::Set(bool allowed)
{
    g_allowed = allowed;
}

bool CutsceneInterrupt::Allowed()
{
    return g_allowed;
}
