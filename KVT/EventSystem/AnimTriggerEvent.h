// The animation-trigger event, its channel and the trigger-director seam.
//
// Every fired animation trigger is raised on the AnimTriggerEvent channel. Before any
// subscriber sees it, the installed director gets a copy: ParseSwitch may rewrite the copy,
// then Route decides; when Route answers true the event is consumed, otherwise the caller's
// record (not the copy) goes to the subscribers. With no director installed nothing is
// consumed. The animation subsystem supplies the real director.
#pragma once

#include "EventSystem/EventChannel.h"

#include <cstdint>

struct AnimTriggerEvent
{
    const char* name; // the trigger list's name
    std::uint32_t word0;
    float word1;
    float word2;
    float word3;
    std::int32_t userId; // the firing control's user id (-1 when never set)
    std::uint8_t on;     // 1: fire or switch on; 0: switch off
};

class IAnimTriggerDirector
{
public:
    // Reads an ON_/OFF_ switch off the name of the copy.
    virtual void ParseSwitch(AnimTriggerEvent* event) = 0;
    // True when the director consumed the event.
    virtual bool Route(AnimTriggerEvent* event) = 0;

protected:
    ~IAnimTriggerDirector() = default;
};

class AnimTriggerEventChannel : public EventChannel
{
public:
    void Dispatch(const void* record) override;

    // Installs the director every trigger channel consults (null clears it).
    static void SetDirector(IAnimTriggerDirector* director);
    static IAnimTriggerDirector* GetDirector();
};
