// The render bridge's own components (slot 5 is the front-end kit's CVELT_SceneBridge). Each keeps
// its snapshots as BridgeSnapshot headers with the record they copy, and one static output record
// per bridged record, raised as the router's record so subscribers may keep the pointer.
#pragma once

#include "Common/CameraView.h"
#include "Common/RenderComponent.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "Gameplay/Match/DisplayRecords.h"

#include <cstdint>

// Forward declarations are enough here because the handlers take only pointers; code that reads
// these events needs their full definitions.
struct CameraViewEvent;
struct GameTimeEvent;

// One timestamped copy of a record.
template <class R> struct BridgeCopy
{
    BridgeSnapshot header;
    // The braces value-initialise the record, so even a plain number, such as TimeBridge's 64-bit
    // time, starts at 0 instead of holding garbage.
    R record{};
};

// The two copies of a record; index names the newer.
template <class R> struct BridgePair
{
    BridgeCopy<R> copies[2];
    // Must stay 0 or 1. Older() flips the low bit, so with index 1 the newer copy is copies[1] and
    // the older is copies[0]; any other value would read outside the array.
    int index = 0;
    const BridgeCopy<R>& Newer() const { return copies[index]; }
    const BridgeCopy<R>& Older() const { return copies[index ^ 1]; }
};

// A bridge component with the operations every one of ours leaves empty.
class BridgeComponentBase : public BridgeComponent
{
public:
    // Shutdown and Update have empty bodies, so a bridge that takes on something to release or to
    // advance must override them itself.
    void Shutdown() override {}
    void Update(void*) override {}
    void Unsubscribe() override;
};

class BallBridge final : public BridgeComponentBase
{
public:
    static constexpr int kBalls = kBallDisplayRecords;
    static BallBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnBallDisplay(BallDisplayEvent* event);
    // Returns a reference into the member array, so it keeps its address while the contents
    // change. The index is not checked and must lie in 0 to kBalls - 1.
    const BallRenderStateEvent& Output(int i) const { return m_out[i]; }

private:
    BridgePair<BallDisplayRecord> m_balls[kBalls];
    BallRenderStateEvent m_out[kBalls];
};

class FlyerBridge final : public BridgeComponentBase
{
public:
    static FlyerBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnFlyerDisplay(FlyerDisplayEvent* event);
    const FlyerRenderStateEvent& Output() const { return m_out; }
    bool OutputValid() const { return m_outValid; }

private:
    // Headers and sets are two parallel arrays here instead of a BridgePair. The one m_index
    // serves both, so a header and its set must share a position.
    BridgeSnapshot m_headers[2];
    FlyerDisplayEvent m_sets[2] = {};
    int m_index = 0;
    FlyerRenderStateEvent m_out;
    // False from construction, when m_out has not been filled; a reader should ask OutputValid()
    // before using Output().
    bool m_outValid = false;
};

class CameraBridge final : public BridgeComponentBase
{
public:
    static CameraBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnCameraView(CameraViewEvent* event);
    const RenderCameraEvent& Output(int player) const { return m_out[player]; }

private:
    struct Ring
    {
        // Three copies instead of a pair, so the index runs from 0 to 2 and has to wrap by count:
        // the index ^ 1 trick of BridgePair would give 3 for index 2.
        BridgeCopy<CameraView> views[3];
        int index = 0;
    };
    // One ring and one output per player, so the player passed to Output must be 0 or 1; it is not
    // checked.
    Ring m_rings[2];
    RenderCameraEvent m_out[2];
};

class PoseBridge final : public BridgeComponentBase
{
public:
    static constexpr int kSlots = 40;
    static PoseBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnPose(AnimPoseEvent* event);
    void OnEntityLoad(EntityLoadEvent* event);
    void OnEntityUnload(EntityUnloadEvent* event);
    const PoseRenderStateEvent& Output(int slot) const { return m_out[slot]; }

private:
    void ResetSlot(std::uint32_t slot);
    // Each slot has its own pair and index, so one slot can receive or lose a pose without
    // disturbing the other 39.
    BridgePair<AnimPoseRecord> m_slots[kSlots];
    PoseRenderStateEvent m_out[kSlots];
};

class TimeBridge final : public BridgeComponentBase
{
public:
    static TimeBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnGameTime(GameTimeEvent* event);
    const BridgeTimeEvent& Output() const { return m_out; }
    bool OutputValid() const { return m_outValid; }

private:
    // The record is a bare number, so the time at which the copy was taken lives in the header,
    // apart from the copied value.
    BridgePair<std::uint64_t> m_time;
    BridgeTimeEvent m_out;
    bool m_outValid = false;
};

class HoopBridge final : public BridgeComponentBase
{
public:
    static constexpr int kHoops = 6;
    static HoopBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnHoopState(HoopStateEvent* event);
    void OnHoopPlacement(HoopEvent* event);
    const HoopRenderStateEvent& Output(int hoop) const { return m_out[hoop]; }

private:
    // The pairs hold only HoopStateEvent records, so what a HoopEvent placement brings has to be
    // put in that form before it can be stored.
    void Store(const HoopStateEvent& record);
    BridgePair<HoopStateEvent> m_hoops[kHoops];
    HoopRenderStateEvent m_out[kHoops];
};

class TargetBridge final : public BridgeComponentBase
{
public:
    static constexpr int kTargets = 2;
    static TargetBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnTargetDisplay(TargetDisplayEvent* event);
    const TargetRenderStateEvent& Output(int i) const { return m_out[i]; }

private:
    BridgePair<TargetDisplayRecord> m_targets[kTargets];
    TargetRenderStateEvent m_out[kTargets];
};

class PowerUpBridge final : public BridgeComponentBase
{
public:
    static PowerUpBridge& Get();
    void Init() override;
    void Subscribe() override;
    void Sync() override;
    void OnPlacement(PowerUpDisplayEvent* event);
    const PowerUpRenderStateEvent& Output() const { return m_out; }
    bool OutputValid() const { return m_outValid; }

private:
    // The whole event is one record, so the pair holds two complete sets and the index switches
    // all the power-ups together.
    BridgePair<PowerUpDisplayEvent> m_sets;
    PowerUpRenderStateEvent m_out;
    bool m_outValid = false;
};
