// What the match calls of the subsystems above it: the cut-scene manager, the stadium splines and
// the front end's request pool, as narrow interfaces.
//
// Least stand-ins answer until those subsystems land (StandIns/MatchStandIns.h); each subsystem
// installs its own object in MatchServicesInUse() and tests install recording ones.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

struct ViewConfig;
class SeekerCameraSource;
class SplinePath;

// A cut-scene instance as the match reads and writes it. The cut-scene system's instance
// implements it; tests use their own.
class CutSceneInstance
{
public:
    virtual ~CutSceneInstance() = 0;

    std::int32_t CutSceneType = 0; // -1, 2 or another value
    std::int32_t CutSceneKind = 0; // 3, 4 and 5 matter to the match
    float CutScenePlayHeight = 0.0f;
    float SavedPlayHeight = 0.0f; // written by the match
    std::uint8_t Flags = 0;       // bit 0x40: play at CutScenePlayHeight
    std::int32_t PhaseWord = 0;   // of a newly created instance
    std::uint32_t FlagWord = 0;   // of a newly created instance: bits 2, 3 and 28
    std::int32_t TeamIndex = 0;   // the team a hand-over (kind 6) gives the ball to
};

constexpr std::uint8_t kCutScenePlayHeightFlag = 0x40;

// The cut-scene manager's goal tuning, kept with the manager's interface.
struct CutSceneSettings
{
    float GoalCSProbabilityCeleb = 40.0f; // percent
    float GoalCSProbabilityCrowd = 10.0f; // percent
    bool AllowCrowdCSDuringSpeech = true;
    std::int32_t MissedCrowdCSCount = 0;
};

// The cut-scene manager, its crowd table and the in-game controller.
class MatchCutScenes
{
public:
    // Plays a cut-scene with the in-game controller: a crowd item or a named one (either may be
    // null), of a type, for a side, with the celebration and started flags.
    virtual void PlayCutScene(const void* /*item*/, const char* /*name*/, std::int32_t /*type*/,
                              std::int32_t /*side*/, std::uint8_t /*celebration*/, std::uint8_t /*started*/)
    {
    }
    // The crowd table: the match's location code and match item.
    virtual void SetLocationCode(std::int32_t /*code*/) {}
    virtual void SelectMatchItem(std::int32_t /*team0*/, std::int32_t /*team1*/, std::uint32_t /*value*/,
                                 std::uint32_t /*category*/, bool /*flag*/)
    {
    }
    // A crowd cut-scene of the selected match item for a side, or null.
    virtual const void* PickCrowdCutsceneForSide(bool /*side*/) { return nullptr; }
    // Whether the crowd cut-scene of an index belongs to the side.
    virtual bool IsCrowdItem(std::int32_t /*index*/, bool /*side*/) { return false; }
    // The name of the crowd match item selected for the match; "" for none.
    virtual const char* SelectedMatchItemName() { return ""; }
    // The console-set scorer of the next goal and the selected crowd cut-scene; -1 for none.
    virtual std::int32_t ForcedScorerIndex() { return -1; }
    virtual std::int32_t SelectedCrowdIndex() { return -1; }

    // True while any of the manager's instances is active.
    virtual bool IsAnyActive() = 0;
    // Stops every instance and clears its timers.
    virtual void StopAll() = 0;
    // A random crowd cut-scene of the category in the current match item, or null.
    virtual const void* PickCrowdCutscene(std::int32_t category) = 0;
    // Clears the manager's create-option byte and creates an instance of the cut-scene with the
    // in-game controller; its index, or negative when no instance is free.
    virtual std::int32_t CreateInstanceGeneral(const void* cutScene) = 0;
    // The instance at an index, or null.
    virtual CutSceneInstance* Instance(std::int32_t index) = 0;
    // Creates an instance of the default set's cut-scene of that name with the in-game controller,
    // for a team, with a code (-1 the scene's own) and an argument; its index, or negative when
    // none starts.
    virtual std::int32_t CreateNamedInstance(const char* /*name*/, std::int32_t /*code*/,
                                             std::int32_t /*team*/, std::int32_t /*argument*/)
    {
        return -1;
    }
    // The instance plays once the other one has ended.
    virtual void QueueAfter(std::int32_t /*instance*/, std::int32_t /*after*/) {}
    // The index of the instance started last, or -1.
    virtual std::int32_t LastStarted() { return -1; }
    // The manager's settings: "AllCutScenesOff", and the tackle scene's variant set by
    // "SetTackleCutSceneCode" (negative for none).
    virtual bool AllCutScenesOff() { return false; }
    virtual std::int32_t TackleCutSceneCode() { return -1; }
    // Clears the cut-scene system's screen-grab request.
    virtual void ClearScreenGrabRequest() {}
    // The team's target hoop of a power shot: the hoop's position and its index in the table.
    virtual void SetTargetHoop(std::int32_t /*team*/, const Vec4& /*position*/, std::int32_t /*hoop*/) {}
    // True when one of the instances has the first bit of its flag word set (riders then keep
    // their hair and broom tail whatever the view); the cut-scene system answers it.
    virtual bool AnyInstanceFlagged() { return false; }
    // The in-game controller's subscriptions.
    virtual void SubscribeController() = 0;
    virtual void UnsubscribeController() = 0;

    CutSceneSettings settings;

protected:
    ~MatchCutScenes() = default;
};

// A team's seeker path: the spline it follows and the words its set-up writes. While no path
// object exists the record holds what starting one needs.
struct SeekerPathRef
{
    const void* splines[4] = {};
    std::uint32_t progress = 0;
    std::uint8_t flags[2] = {};
    std::uint32_t progress2 = 0;
    std::int32_t mode = 0;
    std::uint8_t started = 0;
};

// The camera system's stadium splines.
class MatchSplines
{
public:
    // The loaded spline of that name, or null.
    virtual const void* FindSpline(const char* /*name*/) { return nullptr; }
    // The number of keys of a spline.
    virtual std::uint32_t SplineKeyCount(const void* /*spline*/) { return 0; }
    // Starts the path on its spline with a value, a speed, a flag and a time offset in keys.
    virtual void StartPath(SeekerPathRef& path, std::int32_t /*value*/, float /*speed*/,
                           std::uint8_t /*flag*/, std::uint32_t /*offset*/)
    {
        path.started = 1;
    }
    // Starts a path over the stadium's flight splines; without splines the path stays unstarted.
    virtual void StartStadiumPath(SplinePath& /*path*/, std::uint32_t /*userFlags*/, float /*time*/,
                                  std::uint32_t /*lookahead*/)
    {
    }
    // Releases the previous block, registers the spline file type and loads the stadium splines.
    virtual void SetUpSplines() = 0;
    // Releases the stadium spline block if one is held.
    virtual void ReleaseSplineBlock() = 0;
    // Releases the loaded spline list.
    virtual void ReleaseSplineList() = 0;

protected:
    ~MatchSplines() = default;
};

// A node of the front end's request pool, as the match fills it.
struct FrontEndRequestNode
{
    std::uint8_t bytes[3];
    std::uint32_t words[2];
};

// The front end: its request pool and its cut-scene option.
class MatchFrontEnd
{
public:
    // The first free node of the request pool, moved to the used list; null when exhausted.
    virtual FrontEndRequestNode* TakeFreeRequest() = 0;
    // The front end's cut-scene option flag.
    virtual bool CutSceneOption() = 0;

protected:
    ~MatchFrontEnd() = default;
};

struct MatchServices
{
    MatchCutScenes* cutScenes = nullptr;
    MatchSplines* splines = nullptr;
    MatchFrontEnd* frontEnd = nullptr;
    // The camera system's view configuration; a static record with one view until it is set.
    ViewConfig* viewConfig = nullptr;
    // What the seeker duel camera reads of the seekers and the small ball.
    SeekerCameraSource* seekerCamera = nullptr;
};

// The services in use; an empty entry gets its least stand-in on first use. The splines have
// none: the camera system installs its own (CameraSystemSpline), and without it a match sets up
// no splines.
MatchServices& MatchServicesInUse();
// Puts the least stand-ins back in every entry.
void InstallMatchStandIns();
