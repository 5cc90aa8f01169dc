// Render components and bridge components: the two interfaces the game render system and the
// render bridge drive their parts through.
//
// Game render owns its components ("velt", "debugrender", "console", ...): it calls Init once with
// the heap it chooses, Subscribe at start, Update in its update pass and Render once per view in
// its pass order during the render step, with a render region current for submissions; Unsubscribe
// at stop and Shutdown before its managers close. Times are pointers to u64 counts of milliseconds.
//
// The render bridge owns its bridge components: Init, Subscribe at start, Sync once per rendered
// frame after the game state has been published. It hands each component its BridgeClock, the two
// times every snapshot and blend factor refer to. A snapshot is a BridgeSnapshot header followed
// by the component's own payload.
//
// Header-only: the interfaces are met below the game (the console, debug render, the front-end
// renderer and bridge) and above it (game render, the render bridge).
#pragma once

#include "Common/Matrix44.h"

#include <cstdint>

class IMemory;

// The view record passed to Render. The console and debug render read only the number.
struct RenderView
{
    std::uint32_t number = 0; // 0 the full-screen view, 1 and 2 the two players' views
    Matrix44 view = Matrix44_Identity();
    Matrix44 projection = Matrix44_Identity();
    Matrix44 extra = Matrix44_Identity(); // applied after a front-end camera that asks for it
};

class RenderComponent
{
public:
    virtual void Init(IMemory* heap) = 0;
    virtual void Shutdown() = 0;
    virtual void Subscribe() = 0;
    virtual void Unsubscribe() = 0;
    // context is the render system's pass context (may be null); timeMs the render time.
    virtual void Update(void* context, const std::uint64_t* timeMs) = 0;
    // Called with a render region current for submissions; it must be current again on return.
    virtual void Render(const RenderView* view, const std::uint64_t* timeMs) = 0;

    virtual ~RenderComponent() = default;
};

// A count of milliseconds as seconds.
inline double TimeMsToSeconds(const std::uint64_t* timeMs)
{
    return static_cast<double>(*timeMs) * 0.001;
}

// The header of one bridged copy of game state; the payload follows it.
struct BridgeSnapshot
{
    std::uint32_t valid = 0; // 1 once filled
    std::uint32_t word = 0;
    std::uint64_t timeMs = 0; // game time at which the copy was taken
};

// The render bridge's two times, written by the bridge once per step.
struct BridgeClock
{
    std::uint64_t snapshotMs = 0; // the latest game tick: the stamp of a copy taken now
    std::uint64_t renderMs = 0;   // the latest render tick: the time blend factors refer to

    // The position t of the render time between an older and a newer snapshot. Neither valid:
    // false. Only the newer: 1; only the older: 0. Both: (render - older) / (newer - older) on
    // 32-bit millisecond times, 1 for equal times, clamped to 0..1 (0..2 with extrapolation).
    // Differences are taken modulo 2^32 and read as signed, so a render time just before the
    // older stamp gives 0, not a wrapped value.
    bool GetBlendFactor(bool allowExtrapolation, const BridgeSnapshot& older, const BridgeSnapshot& newer,
                        float& t) const
    {
        if (!older.valid && !newer.valid)
            return false;
        if (!older.valid || !newer.valid)
        {
            t = newer.valid ? 1.0f : 0.0f;
            return true;
        }
        const auto o = static_cast<std::uint32_t>(older.timeMs);
        const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(newer.timeMs) - o);
        const auto into = static_cast<std::int32_t>(static_cast<std::uint32_t>(renderMs) - o);
        t = span == 0 ? 1.0f : static_cast<float>(into) / static_cast<float>(span);
        const float high = allowExtrapolation ? 2.0f : 1.0f;
        t = t < 0.0f ? 0.0f : (t > high ? high : t);
        return true;
    }
};

class BridgeComponent
{
public:
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    virtual void Subscribe() = 0;
    virtual void Unsubscribe() = 0;
    virtual void Update(void* argument) = 0;
    // Builds and publishes the frame's copy of the bridged state.
    virtual void Sync() = 0;

    virtual ~BridgeComponent() = default;

    // The bridge's clock, given when the bridge takes the component in; null before that.
    void SetClock(const BridgeClock* clock) { m_clock = clock; }
    const BridgeClock* Clock() const { return m_clock; }

protected:
    const BridgeClock* m_clock = nullptr;
};
