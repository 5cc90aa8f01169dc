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
// The records are met below the game (the console, debug render, the front-end renderer and
// bridge) and above it (game render, the render bridge); RenderCamera's computations are in
// RenderCamera.cpp.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

#include <cstdint>

class IMemory;

// One plane of a view pyramid: the inward normal, a fourth component kept with it, and d, so a
// point p is inside when normal · p + d >= 0.
struct RenderPlane
{
    Vec3 normal;
    float w = 0.0f; // the normal's fourth component, copied unchanged
    float d = 0.0f;
};

// The renderers' camera: its basis, view matrices, view pyramid and level-of-detail values. Angles
// in radians; Vec4 fields hold x, y, z and a fourth component copied unchanged.
struct RenderCamera
{
    static constexpr int kPlanes = 5; // left, right, top, bottom, near

    float lodScale = 1.0f;                        // GameRender.LodScale of this frame
    Matrix44 view = Matrix44_Identity();          // world to camera
    Matrix44 cameraToWorld = Matrix44_Identity(); // inverse of view
    RenderPlane planes[kPlanes];
    Vec4 position;
    Vec4 right;
    Vec4 up;
    Vec4 forward;
    float horizontalHalfAngle = 0.0f;
    float verticalHalfAngle = 0.0f;
    float aspect = 4.0f / 3.0f;  // width / height
    float squaredTangent = 0.0f; // tan² of the vertical half-angle
    float nearDist = 0.25f;
    float farDist = 16383.0f;
    float lodFactor = 0.0f; // lodScale² / squaredTangent
    float lodOffset = 0.0f;
    float lodMinimum = 0.0f;
    std::uint8_t cut = 0;
    float focusDistance = 0.0f;
    float focusRange = 0.0f;
    float depthOfFieldOn = 0.0f; // 1 when the focus distance is not 0

    RenderCamera() { SetDefaults(); }
    // The defaults: half-angles of 45 degrees horizontally at aspect 4/3, near 0.25, far 16383.
    void SetDefaults();
    // From position, forward, up, the half-angles, near and far: right and up made orthonormal,
    // the five planes, the view matrix, its inverse and the LOD factor.
    void Update();
    // The perspective matrix: depth -1 at near to +1 at far.
    void Projection(Matrix44& out) const;
    // The camera position and the four edge directions of the view pyramid.
    void FrustumEdges(Vec4& origin, Vec4 edges[4]) const;
    void Copy(const RenderCamera& from) { *this = from; }
};

// One view of a frame, handed to every component's Render.
struct RenderView
{
    Matrix44 world = Matrix44_Identity();
    Matrix44 view = Matrix44_Identity();                 // the camera's world to camera
    Matrix44 viewProjection = Matrix44_Identity();       // view × the camera's projection
    Matrix44 screenProjection = Matrix44_Identity();     // a second copy of the same product
    Matrix44 deviceViewProjection = Matrix44_Identity(); // view × the region's device projection
    RenderCamera camera;
    RenderCamera secondCamera;           // defaults; not changed by the render system
    std::uint32_t index = 0;             // 0 the full-screen view, 1 and 2 the players' views
    std::int32_t region = -1;            // render region handle
    std::uint32_t flags = 0;             // 1 full-screen view, 2 split view
    const Matrix44* frameView = nullptr; // this frame's copy of view in the scene's matrix arena
};

// The views of a frame, handed to every component's Update.
struct RenderViewSet
{
    static constexpr int kViews = 5;
    float aspect = 4.0f / 3.0f;  // 4/3, or 16/9 for a wide-screen configuration
    std::uint32_t viewCount = 2; // 2 with one configured view, 3 with two
    RenderView views[kViews];
};

// The interface of every render component. The defaults: Init keeps the heap, the rest do nothing,
// so a renderer that is not built yet can stand in its slot as a plain RenderComponent.
class RenderComponent
{
public:
    virtual void Init(IMemory* heap) { m_heap = heap; }
    virtual void Shutdown() {}
    virtual void Subscribe() {}
    virtual void Unsubscribe() {}
    // views is the frame's view set (may be null); timeMs the bridge or render time.
    virtual void Update(RenderViewSet* views, const std::uint64_t* timeMs)
    {
        (void)views;
        (void)timeMs;
    }
    // Called with a render region current for submissions; it must be current again on return.
    virtual void Render(RenderView* view, const std::uint64_t* timeMs)
    {
        (void)view;
        (void)timeMs;
    }

    virtual ~RenderComponent() = default;

protected:
    IMemory* m_heap = nullptr;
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
