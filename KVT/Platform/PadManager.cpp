#include "Platform/PadManager.h"

void PadManager::Init()
{
    initialised = true;
}
void PadManager::Acquire()
{
    ++acquires;
}
void PadManager::Unacquire()
{
    ++unacquires;
}
void PadManager::Shutdown()
{
    initialised = false;
    acquires = 0;
    unacquires = 0;
}
void PadManager::BuildKeyNames() {}
