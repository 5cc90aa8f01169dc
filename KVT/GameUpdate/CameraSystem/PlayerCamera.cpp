/*
 * Turns match events into the camera view of one player. After Subscribe, the handlers only store
 * what they hear: display positions, possession, refocus state and the mode. Update reads that
 * state, builds the view for the current mode and raises it as a CameraViewEvent, writing nothing
 * while the mode is off or the match is paused. Handlers ask for a fresh start through resetFlag,
 * which the next running Update turns into a count of start ticks. The hoop ends must be computed
 * for the right player index, because the goal and celebration shots pick their side from them.
 */
#include "GameUpdate/CameraSystem/PlayerCamera.h"

#include "Common/PitchScale.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/TeamLinks.h"

std::int32_t g_DelayCameraEnabled = 1;

namespace
{

// The match mode keeps no hoop table yet, so there are no hoops and the fixed ends hold.
int NoHoops(CameraHoop*, int)
{
    return 0;
}

CameraHoopSource g_hoopSource = &NoHoops;

constexpr int kMaxHoops = 6;

Vec3 Difference(const Vec4& a, const Vec4& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

} // namespace

// Without a match mode, or with either team missing, the answer is false.
bool Camera_BothTeamsHuman()
{
    if (!g_pMatchMode)
        return false;
    const CTeam* team0 = g_pMatchMode->GetTeam(0);
    const CTeam* team1 = g_pMatchMode->GetTeam(1);
    return team0 && team1 && !TeamLinks::IsAIControlled(team0) && !TeamLinks::IsAIControlled(team1);
}

void PlayerCamera::SetHoopSource(CameraHoopSource source)
{
    // Null brings the default back, so the pointer can be called without a test. A new source is
    // first asked at the next Subscribe or hoop event.
    g_hoopSource = source ? source : &NoHoops;
}

// The mode and the refocus state are left as they are; only the setups, possession, the own
// carrier and the pause go back to their start values.
void PlayerCamera::Reset()
{
    // The player index stays as Subscribe set it: a match start must not move camera 1 to team 0.
    setupA = CameraSetup{};
    setupB = CameraSetup{};
    ownCarrier = 0;
    possessingTeam = -1;
    lastSeenTeam = -1;
    teamBeforeLast = -1;
    ticksSinceChange = 0;
    paused = 0;
    resetFlag = 1;
}

void PlayerCamera::Subscribe(std::uint32_t index)
{
    Router::Subscribe<FlyerDisplayEvent>(this, &PlayerCamera::OnFlyerDisplay);
    Router::Subscribe<BallDisplayEvent>(this, &PlayerCamera::OnBallDisplay);
    Router::Subscribe<SelectedPlayerEvent>(this, &PlayerCamera::OnBallCarrier);
    Router::Subscribe<PossessionEvent>(this, &PlayerCamera::OnPossession);
    Router::Subscribe<PauseEvent>(this, &PlayerCamera::OnPause);
    Router::Subscribe<GoalEvent>(this, &PlayerCamera::OnGoal);
    Router::Subscribe<BallTouchedEvent>(this, &PlayerCamera::OnBallTouched);
    Router::Subscribe<CameraTimedCueEvent>(this, &PlayerCamera::OnTimedCue);
    Router::Subscribe<CameraCueEvent>(this, &PlayerCamera::OnCue);
    Router::Subscribe<TargetDisplayEvent>(this, &PlayerCamera::OnTargetDisplay);
    Router::Subscribe<PassEvent>(this, &PlayerCamera::OnPass);
    Router::Subscribe<PlayOutcomeEvent>(this, &PlayerCamera::OnPlayOutcome);
    Router::Subscribe<HoopEvent>(this, &PlayerCamera::OnHoopPlacement);
    Router::Subscribe<CameraFlagEvent>(this, &PlayerCamera::OnFlag);
    Router::Subscribe<CutSceneCameraEvent>(this, &PlayerCamera::OnSetup);
    Router::Subscribe<CameraOverrideEvent>(this, &PlayerCamera::OnMode);
    Router::Subscribe<CutSceneEvent>(this, &PlayerCamera::OnCutScene);
    Router::Subscribe<CameraResetEvent>(this, &PlayerCamera::OnCameraReset);
    Router::Subscribe<CelebrationCameraEvent>(this, &PlayerCamera::OnCelebration);
    Router::Subscribe<CameraRefocusEvent>(this, &PlayerCamera::OnRefocus);
    Router::Subscribe<MatchStartEvent>(this, &PlayerCamera::OnMatchStart);
    // Must precede ComputeHoopCentres, which passes the index on to tell the own end from the
    // attacked one.
    playerIndex = index;
    ComputeHoopCentres();
    // The camera listens from here on but writes no view until an event, such as a touched ball or
    // an override, sets a mode.
    mode = kOff;
    cueTicks = 0;
    cueKind = 0;
    targetTicks = 0.0f;
    resetFlag = 1;
}

void PlayerCamera::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
}

void PlayerCamera::ComputeHoopCentres()
{
    CameraHoop hoops[kMaxHoops];
    int count = g_hoopSource(hoops, kMaxHoops);
    // The count comes from a replaceable source, so it is held to 0..6 before it is used to read
    // the array.
    count = count < 0 ? 0 : (count > kMaxHoops ? kMaxHoops : count);
    HoopCentres_Compute(hoops, count, playerIndex, ownEnd, attackedEnd);
}

Vec3 PlayerCamera::HoopCentre_Attacked() const
{
    Vec3 out;
    // The ends are stored unscaled and scaled on each request, so a change of pitch_scale needs no
    // new hoop computation.
    Vec3_Scale(out, attackedEnd, pitch_scale);
    return out;
}

Vec3 PlayerCamera::HoopCentre_Own() const
{
    Vec3 out;
    Vec3_Scale(out, ownEnd, pitch_scale);
    return out;
}

void PlayerCamera::Update(CameraView& view)
{
    if (mode == kOff || paused)
        return;
    // A default for the modes that set no field of view of their own; the goal, fixed and
    // celebration shots overwrite it.
    view.fov = 60.0f;
    view.fovVertical = 60.0f;
    if (resetFlag)
    {
        // The update that sees the flag sets 5 and the following ones count 4, 3, 2, 1, 0. A flag
        // raised again meanwhile starts over at 5.
        startTicks = 5;
        resetFlag = 0;
    }
    else if (startTicks > 0)
        --startTicks;
    switch (mode)
    {
        case kFollow:
            UpdateFollow(view);
            break;
        case kGoal:
            UpdateGoal(view);
            break;
        case kFixed:
            UpdateFixed(view);
            break;
        case kCelebration:
            UpdateCelebration(view);
            break;
        default:
            break;
    }
    CameraViewEvent e;
    e.view = &view;
    Router::Raise(e);
}

// Call it last in a shot, once position and look are final, because it stores them as the base for
// the next deltas.
void PlayerCamera::FinishDeltas(CameraView& view)
{
    view.eyeDelta = Difference(view.position, previousPosition);
    view.lookDelta = Difference(view.look, previousLook);
    previousPosition = view.position;
    previousLook = view.look;
}

void PlayerCamera::UpdateGoal(CameraView& view)
{
    const Vec4& g = goalPosition;
    Vec3 stand{-86.0f, 15.3f, 13.2f, 0.0f};
    // Compares the ball's end with the attacked end rather than testing the sign of x alone.
    // Opposite signs give the stand at +86, equal ones keep it at -86.
    if (g.x * attackedEnd.x * pitch_scale < 0.0f)
    {
        stand.x = 86.0f;
        stand.z = -13.2f;
    }
    // Puts the stand on the goal's side of the pitch in z: a goal at z = -5 turns 13.2 into -13.2.
    if (g.z * stand.z < 0.0f)
        stand.z = -stand.z;
    view.position = stand;
    Vec3_Normalised(Difference(g, stand), view.look);
    view.look.w = g.w;
    view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    view.angles = Vec4{};
    view.fov = 55.0f;
    view.fovVertical = 41.25f;
    view.cut = 0;
    view.playerIndex = playerIndex;
    FinishDeltas(view);
}

void PlayerCamera::UpdateFixed(CameraView& view)
{
    resetFlag = 1; // the start ticks stay at 5 while the setup is shown
    view.position = setupA.position;
    view.look = setupA.look;
    view.up = setupA.up;
    view.fov = setupA.fov;
    view.fovVertical = setupA.fov;
    view.nearPlane = setupA.nearPlane;
    view.farPlane = setupA.farPlane;
    view.focusDistance = setupA.focusDistance;
    view.focusRange = setupA.focusRange;
    view.cut = setupA.cut;
    view.playerIndex = playerIndex;
    // FinishDeltas is not called here, so this lets the next shot measure its eye movement from
    // the fixed position.
    previousPosition = view.position;
}

void PlayerCamera::UpdateCelebration(CameraView& view)
{
    if (restart)
    {
        holdTimer = 10.0f;
        // The side is chosen once per celebration and kept in standPoint, so the camera does not
        // jump across when the ball moves.
        const bool otherSide = goalPosition.x * attackedEnd.x * pitch_scale < 0.0f;
        standPoint = Vec3{otherSide ? 86.0f : -86.0f, 30.3f, 13.2f, 0.0f};
        restart = 0;
    }
    // The first update sets 10 and already counts it to 9. The target is the ball itself for nine
    // updates, and from the tenth it is smoothed.
    if (holdTimer > 0.0f)
        holdTimer -= 1.0f;
    Vec4 target = ballDisplay;
    // Each update leaves 60% of the gap to a resting ball: a lag of 10 becomes 6, then 3.6.
    if (holdTimer <= 0.0f)
        target = Vec4{0.6f * celebrationTarget.x + 0.4f * ballDisplay.x,
                      0.6f * celebrationTarget.y + 0.4f * ballDisplay.y,
                      0.6f * celebrationTarget.z + 0.4f * ballDisplay.z, ballDisplay.w};
    celebrationTarget = target;

    const Vec3 toTarget = Difference(target, standPoint);
    // The eased value is 0 at distance 5 and 1 at 55. It narrows the field of view from 40 at e =
    // 0 to 7 at e = 1, so a distant target still fills the frame.
    const float e = Ease_InOut((Vec3_Length(toTarget) - 5.0f) / 50.0f);
    view.fov = 40.0f - 33.0f * e;
    view.fovVertical = 0.75f * view.fov;
    view.position = standPoint;
    Vec3_Normalised(toTarget, view.look);
    view.look.w = ballDisplay.w;
    view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    view.angles = Vec4{};
    view.cut = 0;
    view.playerIndex = playerIndex;
    // Focus follows the ball's true distance, not that of the lagging target.
    view.focusDistance = Vec3_Length(Difference(ballDisplay, standPoint));
    FinishDeltas(view);
}

void PlayerCamera::OnFlyerDisplay(FlyerDisplayEvent* e)
{
    for (const FlyerDisplayRecord& r : e->records)
    {
        if (r.displaySlot == ownCarrier && r.team == static_cast<std::int32_t>(playerIndex) && r.present)
        {
            ownCarrierDisplay = r.position;
            // Despite its name this member takes the record's velocity; the place is in
            // ownCarrierDisplay. The two ball pairs in OnBallDisplay are filled the same way.
            ownCarrierPosition = r.velocity;
            ownCarrierOrientation = r.orientation;
            ownIsKeeper = r.role == 1 ? 1 : 0;
        }
        else if (r.displaySlot == otherCarrier)
            otherCarrierDisplay = r.position;
    }
}

void PlayerCamera::OnBallDisplay(BallDisplayEvent* e)
{
    for (const BallDisplayRecord& r : e->records)
    {
        if (r.ballRole == 0)
        {
            ballDisplay = r.position;
            ballPosition = r.velocity;
            // ballFlag still holds the previous event's state here, so a new hold restarts the
            // count at 0 and each further held event adds 1. That is why the flag is updated last.
            if (r.held && !ballFlag)
                ballFlagTicks = 0.0f;
            else if (r.held)
                ballFlagTicks += 1.0f;
            ballFlag = r.held ? 1 : 0;
        }
        else if (r.ballRole == 1 && refocusActive && r.team == refocusBallKey)
        {
            attackingBallDisplay = r.position;
            attackingBallPosition = r.velocity;
        }
    }
}

void PlayerCamera::OnBallCarrier(SelectedPlayerEvent* e)
{
    // A slot beyond the display records is ignored and the last valid carrier stays.
    if (e->third >= static_cast<std::uint32_t>(kFlyerDisplayRecords))
        return;
    if (e->team == playerIndex)
        ownCarrier = static_cast<std::int32_t>(e->third);
    else
        otherCarrier = static_cast<std::int32_t>(e->third);
}

void PlayerCamera::OnPossession(PossessionEvent* e)
{
    const std::int32_t team = static_cast<std::int32_t>(e->playerIndex);
    // A report of no team (-1) counts even when it is not marked as a change.
    if (e->changed || team == -1)
    {
        // Repeated reports of the same team do not restart the blend of 25, though they still end
        // a refocus.
        if (team != possessingTeam)
        {
            possessingTeam = team;
            ballFlagTicks = 0.0f;
            possessionBlend = 25.0f;
        }
        refocusActive = 0;
        refocusWide = 0;
    }
}

void PlayerCamera::OnPause(PauseEvent* e)
{
    paused = e->paused;
}

void PlayerCamera::OnGoal(GoalEvent* e)
{
    if (e->shotKind == 2 || e->shotKind == 3)
        return;
    // A copy of the ball's last displayed position, so the goal shot stays aimed there while the
    // ball moves on. The celebration uses it later to choose its side.
    goalPosition = ballDisplay;
    mode = kGoal;
    resetFlag = 1;
    refocusActive = 0;
}

void PlayerCamera::OnBallTouched(BallTouchedEvent*)
{
    // A touched ball ends any goal, fixed or celebration shot.
    mode = kFollow;
    refocusActive = 0;
}

void PlayerCamera::OnTimedCue(CameraTimedCueEvent* e)
{
    if (e->ignore)
        return;
    cueTicks = CueTicksFromSeconds(e->seconds);
    cueKind = e->kind;
}

void PlayerCamera::OnCue(CameraCueEvent*) {}

void PlayerCamera::OnTargetDisplay(TargetDisplayEvent* e)
{
    for (int i = 0; i < 2; ++i)
    {
        const TargetDisplayRecord& r = e->records[i];
        // The first matching record ends the search, so targetTicks grows by at most 1 per event.
        if (r.visible && r.team == playerIndex && r.visibleAgain)
        {
            targetTicks += 1.0f;
            targetDisplay = r.position;
            return;
        }
    }
    // No match resets the count, but a negative value is left as it is.
    if (targetTicks >= 0.0f)
        targetTicks = 0.0f;
}

void PlayerCamera::OnPass(PassEvent* e)
{
    // When both teams are played by humans, a pass by either one is handled as this player's own.
    const bool mine = e->playerIndex == static_cast<std::int32_t>(playerIndex) || Camera_BothTeamsHuman();
    if (!mine)
        refocusWide = e->launch ? 1 : 0;
    else if (e->launch)
    {
        // A launch moves the refocus on to phase 2 and restarts its timer; a pass event without a
        // launch ends the refocus.
        refocusPhase = 2;
        phaseTimer = 0.0f;
    }
    else
        refocusActive = 0;
}

void PlayerCamera::OnPlayOutcome(PlayOutcomeEvent* e)
{
    // Only outcomes of kind 0 from the other team matter here; others leave the flag at its last
    // value.
    if (e->kind == 0 && e->team != playerIndex)
        opponentOutcome = e->result == 0 ? 1 : 0;
}

void PlayerCamera::OnHoopPlacement(HoopEvent*)
{
    ComputeHoopCentres();
}

void PlayerCamera::OnFlag(CameraFlagEvent* e)
{
    closeFlag = e->flag;
}

void PlayerCamera::OnSetup(CutSceneCameraEvent* e)
{
    // The old setup must move to setupB before setupA is overwritten, or it would be lost.
    setupB = setupA;
    setupA = *e;
}

void PlayerCamera::OnMode(CameraOverrideEvent* e)
{
    mode = e->value;
    // Assigned rather than only set, so an override with on at 0 also cancels a reset still
    // waiting for Update.
    resetFlag = e->on;
}

void PlayerCamera::OnCutScene(CutSceneEvent* e)
{
    if (e->state == 1)
        resetFlag = 1;
}

void PlayerCamera::OnCameraReset(CameraResetEvent*)
{
    resetFlag = 1;
}

void PlayerCamera::OnCelebration(CelebrationCameraEvent* e)
{
    if (e->kind != 1)
        return;
    mode = kCelebration;
    // Makes the next celebration update choose its stand and start the hold anew, even if a
    // celebration is already being shown.
    restart = 1;
    resetFlag = 1;
    refocusActive = 0;
}

void PlayerCamera::OnRefocus(CameraRefocusEvent* e)
{
    // Kind 0 starts a refocus from phase 0, replacing one that is running. Kind 1 changes only the
    // hold and leaves phase, timer and keys alone.
    if (e->kind == 0)
    {
        refocusActive = 1;
        refocusPhase = 0;
        phaseTimer = 1.0f;
        refocusFlyerId = e->flyerId;
        refocusBallKey = e->ballKey;
    }
    else if (e->kind == 1)
        hold = e->hold;
}

void PlayerCamera::OnMatchStart(MatchStartEvent*)
{
    Reset();
}
