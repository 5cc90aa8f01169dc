// Event records of the application core and of the services it raises or handles.
//
// GameTickEvent and RenderTickEvent carry a GameClock (their latched channels keep its first
// 8 bytes, the current time); QuitEvent carries the value 1.
#pragma once

#include "EventSystem/GameClock.h"

#include <cstdint>

struct GameTickEvent : GameClock
{
};
struct RenderTickEvent : GameClock
{
};
struct QuitEvent
{
    std::uint32_t value = 1;
};
struct GameTimeEvent
{
    std::uint64_t gameTime = 0;
};
struct PauseEvent
{
    std::uint8_t paused = 0;
};
struct FadeEvent
{
    std::uint32_t direction = 0;
    float duration = 0.0f;
    std::uint8_t restart = 0;
};
// Asks for a change of the game's time scale; nothing hears it yet.
struct TimeScaleEvent
{
    std::uint32_t mode = 0;
    float scale = 0.0f;
    std::uint8_t flag = 0;
};
struct FlowStartEvent
{
    std::uint32_t nodeId = 0;
};
struct AutoResumeEvent
{
    std::uint32_t value = 0;
};
struct InputTimeOutEvent
{
    std::uint32_t value = 0;
};
// The front end's events: a cut-scene line reached (the front end posts it to its screens), the
// scheduler's auto-pause permission and time base, and the front end's mode.
struct CutsceneLineEvent
{
    std::uint32_t lineId = 0;
    std::uint8_t flag = 0;
};
struct AutoPauseEvent
{
    std::uint32_t value = 0;
};
struct TimeBaseEvent
{
    std::uint32_t value = 0;
};
struct FrontendModeEvent
{
    std::uint32_t value = 0;
};
struct LoadScreenEvent
{
    std::uint8_t show = 0;
    const char* screenName = "";
};
// Raised by the loading screen: 1 when it goes up, 0 when it comes down.
struct LoadScreenActiveEvent
{
    std::uint8_t active = 0;
};
// Raised by the front end's 3D scene: a character (display id, or -1 for all) is posed for the
// front end, and skipped once by the game pass while the front end draws it itself.
struct CharacterDrawControlEvent
{
    std::int32_t id = -1;
    std::uint8_t frontEndPose = 0;
    std::uint8_t skipOnce = 0;
};
// The scheduler's play state, raised by the front end: active, a fade time in seconds, a flag.
struct PlayStateEvent
{
    std::uint32_t active = 0;
    float fade = 0.0f;
    std::uint8_t flag = 0;
};
// The front-end render component's mode word and its argument, raised when the stadium goes.
struct FrontendRenderEvent
{
    std::uint32_t value = 0xFFFFFFFF;
    std::uint32_t argument = 0;
};
