// The records of animation cues and cut-scene notices.
//
// The trigger director re-sends the animation triggers of the categories "AUDIO", "PARTICLE"
// and "CS" as AnimAudioTriggerEvent, AnimParticleTriggerEvent and CutsceneTriggerEvent, each
// an AnimCue; it hears CutSceneEvent to switch sustained cues off when a cut-scene ends.
#pragma once

#include <cstdint>

struct AnimCue
{
    // The cue name: the rest of the trigger name after its category. Valid for the dispatch only.
    const char* name;
    std::int32_t userId; // the firing control's user id
    std::uint8_t on;     // 1: fire or switch on; 0: switch off
};

struct AnimAudioTriggerEvent : AnimCue
{
};

struct AnimParticleTriggerEvent : AnimCue
{
};

struct CutsceneTriggerEvent : AnimCue
{
};

struct CutSceneEvent
{
    std::uint32_t state; // 0 a cut-scene starts, 1 it ended
    char code[9];
    std::uint8_t byte0;
    std::uint8_t byte1;
};

// A cut-scene instance starts: its name and the crowd cut-scene kind and type. Registered by the
// cut-scene system that raises it.
struct CutsceneInstanceEvent
{
    char name[9];
    std::uint32_t crowdKind;
    std::uint32_t crowdType;
};
