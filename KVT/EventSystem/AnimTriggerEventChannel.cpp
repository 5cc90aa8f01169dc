/*
 * Puts one optional director, shared by all trigger channels, ahead of the subscribers.
 */
#include "EventSystem/AnimTriggerEvent.h"

namespace
{
IAnimTriggerDirector* g_director = nullptr;
}

void AnimTriggerEventChannel::SetDirector(IAnimTriggerDirector* director)
{
    g_director = director;
}

IAnimTriggerDirector* AnimTriggerEventChannel::GetDirector()
{
    return g_director;
}

void AnimTriggerEventChannel::Dispatch(const void* record)
{
    if (g_director)
    {
        // The director works on a copy; subscribers see the caller's record unchanged.
        AnimTriggerEvent copy = *static_cast<const AnimTriggerEvent*>(record);
        g_director->ParseSwitch(&copy);
        if (g_director->Route(&copy))
            return;
    }
    // Reached with no director or when Route declines; a switch stripped from the copy is still in
    // this record's name.
    DispatchToSubscribers(record);
}
