// Event records of the match, for every library that hears them.
//
// They live in the core, below the libraries that subscribe (force feedback, render, audio, the
// front end), so none of those includes the gameplay folders. Pointer fields point at records
// owned by the raiser and are valid only during the dispatch. PauseEvent is in GameEvents.h.
#pragma once

#include <cstdint>

// A team description was read: its team index, its team type (15 none) and the team-name table's
// name of that type, or null when the type is not in the table.
struct TeamDescriptionEvent
{
    std::int32_t teamIndex = 0;
    std::int32_t teamType = 15;
    const char* teamName = nullptr;
};

// What listeners outside the match read of an actor: its player index, 0 or 1 for a human
// player's actor.
struct EventActor
{
    std::int32_t playerIndex = -1;
};

struct CutSceneEvent
{
    std::uint32_t phase = 0; // 0 at the start, 1 at the end
    char code[9] = {};
    std::uint8_t flagA = 0;
    std::uint8_t flagB = 0;
};

struct PossessionEvent
{
    const EventActor* holder = nullptr;
    std::uint8_t wonInPlay = 0;
    std::uint8_t changed = 0;
    std::uint32_t playerIndex = 0;
};

struct TeamActionEvent
{
    std::uint32_t description = 0;
};

struct TeamControlEvent
{
    std::uint8_t reset = 0; // 1 at a match reset
    std::uint8_t team0AI = 0;
    std::uint8_t team1AI = 0;
};

struct LobbetTakenEvent
{
    const EventActor* player = nullptr;
    std::uint8_t flag = 0;
    std::uint32_t other = 0;
};

struct TeamCueEvent
{
    std::int32_t playerIndex = 0;
    float value = 0.0f;
};

struct RamballStrikeEvent
{
    const EventActor* player = nullptr;
    std::uint32_t attackingBall1 = 0;
    std::uint8_t command = 0;
};

struct RamballHitEvent
{
    const EventActor* player = nullptr;
    std::uint32_t attackingBall1 = 0;
};

struct PassEvent
{
    std::int32_t playerIndex = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    std::uint8_t launch = 0; // 1 at launch, 0 at the end
};

struct BarChangeEvent
{
    float bar0 = 0.0f;
    float bar1 = 0.0f;
    std::uint32_t seeker0 = 0;
    std::uint32_t seeker1 = 0;
    std::int32_t release = 0;
};

struct ChallengeOverEvent
{
    std::uint32_t value = 0;
};

struct GlintetEvent
{
    std::int32_t code = 0;
    const EventActor* actor = nullptr;
};

struct ControlledPlayerEvent
{
    const EventActor* first = nullptr;
    const EventActor* second = nullptr;
};
