// The camera system brought up on its own: router and command tree over a counting heap, the
// match's event types and the camera types nobody registers yet, a DataStore and depth-of-field
// double, the least match services with a settable cut-scene answer, and a recorder of the views,
// configurations and debug notices the cameras raise. Display tables are kept here and raised
// before each tick, as the match raises them before the camera task.
#pragma once

#include "CLI/CLIRegistry.h"
#include "Common/PitchScale.h"
#include "Core/GameServices.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "Platform/GameInput.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

// Keeps the current value of each field in fields and the history of SetU32 calls in writes, so a
// test can check both the end state and the order, repeats included.
class CameraDataStoreDouble final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    void SetU32(std::uint32_t id, std::uint32_t value) override
    {
        fields[id] = value;
        writes.push_back({id, value});
    }
    // The index is ignored and a missing field reads as 0, the same as a stored 0. HasField tells
    // the two apart.
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        const auto it = fields.find(id);
        return it == fields.end() ? 0 : it->second;
    }
    bool HasField(std::uint32_t id) override { return fields.count(id) != 0; }
    void Close() override {}

    std::map<std::uint32_t, std::uint32_t> fields;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
};

// enable starts at -1, so a test can tell "not called yet" from "switched off" (0).
class CameraDepthOfFieldDouble final : public DepthOfFieldService
{
public:
    // Drops both floats and leaves enableCalls alone, which counts SetEnable calls only.
    void Set(bool on, float, float) override { enable = on ? 1 : 0; }
    void SetEnable(bool on) override
    {
        enable = on ? 1 : 0;
        ++enableCalls;
    }
    float FocusRange() override { return focusRange; }
    void SetFocusRange(float range) override { focusRange = range; }
    int enable = -1;
    int enableCalls = 0;
    float focusRange = 0.0f;
};

// Only the answer of IsAnyActive can be set, through active. The other calls do nothing or answer
// with null or -1.
class CameraCutScenesDouble final : public MatchCutScenes
{
public:
    bool IsAnyActive() override { return active; }
    void StopAll() override {}
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void*) override { return -1; }
    CutSceneInstance* Instance(std::int32_t) override { return nullptr; }
    void SubscribeController() override {}
    void UnsubscribeController() override {}
    bool active = false;
};

// Registers the camera-heard types that their raisers have not registered yet.
inline void RegisterUnclaimedCameraTypes()
{
    Router::RegisterEventType<BallTouchedEvent>();
    Router::RegisterEventType<CelebrationCameraEvent>();
    Router::RegisterEventType<CameraResetEvent>();
    Router::RegisterEventType<PlayResetEvent>();
    Router::RegisterEventType<CameraTimedCueEvent>();
    Router::RegisterEventType<CameraFlagEvent>();
    Router::RegisterEventType<PlayOutcomeEvent>();
    Router::RegisterEventType<SeekerChaseEvent>();
}

class CameraFixture : public ::testing::Test
{
public:
    // Holds a copy of the view, since the event carries only a pointer to it.
    struct Published
    {
        CameraView view;
        int index; // which of the system's views
    };

    void SetUp() override
    {
        // The router and the command registry are process-wide, so what an earlier test left is
        // cleared before this fixture's heap is put in.
        Router::Shutdown();
        Router::SetAllocator(&heap);
        CLIRegistry::Get().Reset();
        CLIRegistry::Get().SetAllocator(&heap);
        // Event types are registered before cs.Subscribe and the recorder's own subscriptions
        // below.
        RegisterMatchEventTypes();
        RegisterUnclaimedCameraTypes();
        InstallMatchStandIns();
        // Set after the install, so the double is the cut-scene service in use.
        MatchServicesInUse().cutScenes = &cutScenes;
        g_MatchRules = MatchRules_Initial();
        g_pMatchMode = nullptr;
        GameInput::Get().Reset();
        // Written straight into the map, not through SetU32, so writes holds no entries from these
        // two lines. Both are in place before the camera system gets its services and starts.
        dataStore.fields[CameraSystem::kHumanPlayersField] = 1;
        dataStore.fields[CameraSystem::kDebugFlagField] = 0;
        CameraSystem::SetServices(&dataStore, &dof);
        cs.Restart();
        cs.Init(&heap);
        cs.Subscribe();
        Router::Subscribe<CameraViewEvent>(this, &CameraFixture::OnView);
        Router::Subscribe<ViewConfigEvent>(this, &CameraFixture::OnConfig);
        Router::Subscribe<CameraModeEvent>(this, &CameraFixture::OnDebug);
        // The braces follow the record's member order, so a member added or moved there shifts
        // these values. {0, 0, 0, 1} is the identity rotation.
        for (FlyerDisplayRecord& r : flyers.records)
            r = FlyerDisplayRecord{{}, {}, {}, {0, 0, 0, 1}, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (BallDisplayRecord& r : balls.records)
            r = BallDisplayRecord{{}, {}, {0, 0, 0, 1}, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
        targets = TargetDisplayEvent{};
    }

    // Detaches the process-wide state from this fixture before its members die. Router and
    // registry were given the address of heap, and the services that of dataStore, dof and
    // cutScenes. The globals at the end are put back so a test that changed them does not affect
    // the next one.
    void TearDown() override
    {
        cs.Restart();
        CameraSystem::SetServices(nullptr, nullptr);
        PlayerCamera::SetHoopSource(nullptr);
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        InstallMatchStandIns();
        GameInput::Get().Reset();
        g_MatchRules = MatchRules_Initial();
        g_pMatchMode = nullptr;
        g_CameraQuickEnable = 0;
        g_DelayCameraEnabled = 1;
        pitch_scale = 1.0f;
    }

    // Fills one record and marks it present. i must be a valid index of flyers.records, as it is
    // not checked. The orientation returns to identity on each call, so a test wanting another
    // must set it afterwards.
    void SetFlyer(int i, std::int32_t team, const Vec4& at, std::uint32_t role = 0, const Vec4& velocity = {})
    {
        FlyerDisplayRecord& r = flyers.records[i];
        r.displaySlot = i;
        r.team = team;
        r.present = 1;
        r.role = role;
        r.position = at;
        r.velocity = velocity;
        r.orientation = Quat{0, 0, 0, 1};
        sendFlyers = true;
    }

    // key is stored in the record's team word and role in ballRole. i is not checked.
    void SetBall(int i, std::int32_t role, const Vec4& at, std::uint8_t held = 0, std::uint32_t key = 0,
                 const Vec4& velocity = {})
    {
        BallDisplayRecord& r = balls.records[i];
        r.ballRole = role;
        r.position = at;
        r.velocity = velocity;
        r.held = held;
        r.team = key;
        r.present = 1;
        sendBalls = true;
    }

    // The parameter names differ from the record's: valid goes to visible, visible to visibleAgain
    // and player to team.
    void SetTarget(int i, std::uint8_t valid, std::uint8_t visible, std::uint32_t player, const Vec4& at)
    {
        TargetDisplayRecord& r = targets.records[i];
        r.visible = valid;
        r.visibleAgain = visible;
        r.team = player;
        r.position = at;
        sendTargets = true;
    }

    // Raises the display tables that have been set, then runs one camera update.
    void Tick(int count = 1)
    {
        // The send flags are not cleared here, so a table set once is raised again on each pass:
        // SetBall then Tick(3) raises balls three times. A table that was not set is not raised.
        for (int i = 0; i < count; ++i)
        {
            if (sendFlyers)
                Router::Raise(flyers);
            if (sendBalls)
                Router::Raise(balls);
            if (sendTargets)
                Router::Raise(targets);
            cs.Update();
        }
    }

    // Passes a null error sink, unlike CliTestTree::Run, so a mistyped command is not reported
    // through one.
    void Command(const char* line) { CLIRegistry::Get().ExecuteString(line, nullptr); }

    void SetMode(std::uint32_t mode, std::uint8_t reset)
    {
        CameraOverrideEvent e;
        e.value = mode;
        e.on = reset;
        Router::Raise(e);
    }

    // team travels in playerIndex, which is unsigned, so -1 arrives as 0xFFFFFFFF.
    void Possession(std::int32_t team, std::uint8_t changed = 1)
    {
        PossessionEvent e;
        e.changed = changed;
        e.playerIndex = static_cast<std::uint32_t>(team);
        Router::Raise(e);
    }

    // The flyer index travels in the event's member third.
    void Carrier(std::uint32_t team, std::uint32_t flyer)
    {
        SelectedPlayerEvent e;
        e.team = team;
        e.third = flyer;
        Router::Raise(e);
    }

    // The last view published, failing the test when there is none.
    const CameraView& Last() const
    {
        // EXPECT does not stop the test, so an empty static view is returned to keep the reference
        // valid. Otherwise the reference points into views, and a later Tick that publishes may
        // invalidate it; copy the view to compare across ticks.
        EXPECT_FALSE(views.empty());
        static const CameraView none;
        return views.empty() ? none : views.back().view;
    }

    // w is checked too, so a NaN there fails even when x, y and z are fine.
    static bool Finite(const Vec4& v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
    }
    static bool Finite(const CameraView& v)
    {
        return Finite(v.position) && Finite(v.look) && Finite(v.up) && std::isfinite(v.fov) &&
               std::isfinite(v.fovVertical) && Finite(v.eyeDelta) && Finite(v.lookDelta);
    }

    // The view index comes from comparing addresses: a pointer to cs.views[1] gives 1 and any
    // other gives 0. A third view would be recorded as 0.
    void OnView(CameraViewEvent* e) { views.push_back({*e->view, e->view == &cs.views[1] ? 1 : 0}); }
    void OnConfig(ViewConfigEvent* e) { configs.push_back(*e->config); }
    void OnDebug(CameraModeEvent* e) { debugNotices.push_back(e->mode); }

    // Declared first, so it is destroyed last among the fixture's members.
    CoreCountingMemory heap;
    CameraSystem& cs = CameraSystem::Get();
    PlayerCamera& cam0 = CameraSystem::Get().players[0];
    CameraDataStoreDouble dataStore;
    CameraDepthOfFieldDouble dof;
    CameraCutScenesDouble cutScenes;
    FlyerDisplayEvent flyers{};
    BallDisplayEvent balls{};
    TargetDisplayEvent targets{};
    bool sendFlyers = false, sendBalls = false, sendTargets = false;
    std::vector<Published> views;
    std::vector<ViewConfig> configs;
    std::vector<std::uint8_t> debugNotices;
};

// Compares x, y and z, each within the tolerance, and ignores w.
inline void ExpectNear3(const Vec4& a, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, x, tolerance);
    EXPECT_NEAR(a.y, y, tolerance);
    EXPECT_NEAR(a.z, z, tolerance);
}
