// FxLocatorManager: the named world frames of the match's moving things. It creates the global,
// ball, hoop and front-end locators at subscription, eight bone locators (or a prop locator) for
// each spawned entity, and keeps their frames up to date from the placement and render-state
// events; every frame update uses the time of the particle system's latest update, from which the
// locators' velocities are estimated.
//
// FxScalerManager: the named scalers DESCRIPTOR blocks may name; they hold a value that no effect
// reads yet.
#pragma once

#include "Common/Matrix44.h"
#include "GameRender/Common/ParticleSystem/FxLocator.h"
#include "GameRender/Common/ParticleSystem/ParticleHashList.h"

#include <cstdint>

class ParticleSystem;
struct EntityLoadEvent;
struct EntityUnloadEvent;
struct HoopEvent;
struct HoopRenderStateEvent;
struct BallRenderStateEvent;
struct FlyerRenderStateEvent;
struct PoseRenderStateEvent;

using FxLocatorEntry = ParticleHashNode<FxLocator>;

// The name of a spawned entity by its kind (0 keeper, 1 chaser, 2 beater, 3 seeker, 4 referee,
// 5 scoring ball, 6 attacking ball, 7 small ball, 8 bat, 9 target, 10 cut-scene flyer, 11 prop;
// "UNKOWN" for any other): "ACTOR_TEAM1_CHASER_2", "REFEREE", "RAMBALL_0", "PROP_name" ... False
// when it does not fit in size bytes.
bool FxEntityName(char* out, std::uint32_t size, std::uint32_t kind, std::uint32_t team, std::uint32_t index,
                  const char* propName);

// A frame from a rotation and a position.
Matrix44 FxFrame(const Quat& rotation, const Vec4& position);

class FxLocatorManager
{
public:
    static constexpr int kIds = 40;
    static constexpr int kBones = 8;
    static constexpr int kHoops = 7; // the six hoops, then "FE_GLINTET"
    // The bone suffixes and the pose nodes that drive them (ROOT_LAG follows the flyer record).
    static const char* const kBoneSuffix[kBones];
    static const int kBoneNode[kBones - 1];

    void Init(ParticleSystem* system) { m_system = system; }
    // Creates the fixed locators, clears the per-id tables and hears the events.
    void Subscribe();
    void Unsubscribe();

    std::uint64_t Time() const { return m_time; }
    void SetTime(std::uint64_t now) { m_time = now; }
    // FxLocator_SetFrame at the manager's time.
    void SetFrame(FxLocatorEntry* locator, const Matrix44& frame) const;

    FxLocatorEntry* Bone(int id, int k) const;
    FxLocatorEntry* Prop(int id) const;
    FxLocatorEntry* Hoop(int index) const;
    // The hoop (0..5) whose locator is nearest to "LOBBET_BASE", the lower index on a tie.
    int NearestHoopToLobbet() const;

    void OnSpawn(EntityLoadEvent* e);
    void OnRemove(EntityUnloadEvent* e);
    void OnHoopPlacement(HoopEvent* e);
    void OnHoopState(HoopRenderStateEvent* e);
    void OnBall(BallRenderStateEvent* e);
    void OnFlyers(FlyerRenderStateEvent* e);
    void OnPose(PoseRenderStateEvent* e);

private:
    FxLocatorEntry* Take(const char* name) const;
    void ReleaseId(int id);

    ParticleSystem* m_system = nullptr;
    std::uint64_t m_time = 0;
    FxLocatorEntry* m_lobbet = nullptr;
    FxLocatorEntry* m_glintet = nullptr;
    FxLocatorEntry* m_ramballs[2] = {};
    FxLocatorEntry* m_hoops[kHoops] = {};
    FxLocatorEntry* m_bones[kIds][kBones] = {};
    FxLocatorEntry* m_props[kIds] = {};
};

struct FxScaler
{
    float value = 1.0f;
};
using FxScalerEntry = ParticleHashNode<FxScaler>;

class FxScalerManager
{
public:
    void Init(ParticleSystem* system) { m_system = system; }
    // Creates the scalers ("ONE", the balls' and every player's and attacking ball's "VEL" and
    // "ACC") and hears the balls' render states.
    void Subscribe();
    void Unsubscribe();
    void OnBall(BallRenderStateEvent* e);

private:
    ParticleSystem* m_system = nullptr;
    FxScalerEntry* m_lobbet[2] = {};  // VEL, ACC
    FxScalerEntry* m_glintet[2] = {}; // VEL, ACC
    FxScalerEntry* m_ramballs[2][2] = {};
};
