// The team's tick: the opponent's motion history, the current player kept on the scoring ball's
// holder, the tick's input and HUD blocks, the control state machine, the volleys and the pass
// chain's timer; and the special-move operations the control states call.
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "Common/Random.h"
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Behaviours/SpecialMoves.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/RiderActions.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace
{

// Must agree with the literal 24.0f that the volley requests use to turn seconds into ticks.
constexpr float kTicksPerSecond = 24.0f;
// At 24 ticks per second this gives a chain 3 seconds to continue; each released volley sets the
// timer back to the full value.
constexpr std::int32_t kComboTicks = 72;
constexpr std::int32_t kMinVolleyFlight = 6;
constexpr float kDefaultVolleySpeed = 5.0f;
constexpr float kVolleyShotSpeed = 2.0f;
// Flights are counted in ticks of an i32; a longer one is capped here before the conversion.
constexpr float kMaxFlightTicks = 1.0e6f;

// Gate for running the control machine, steering and ending a special move; any missing link from
// player to record counts as not rewound, so callers may pass null.
bool IsRewound(const CPlayerController* player)
{
    return player && player->actor && player->actor->record && player->actor->record->rewound;
}

// Reads the translation row of the placement matrix and does not test for null, so callers check c
// first.
Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

float Distance(const Vec4& a, const Vec4& b)
{
    return Vec3_Length(Vec4{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f});
}

// The unit vector from a to b (w 0); zero when they meet.
Vec4 Direction(const Vec4& from, const Vec4& to)
{
    Vec4 d{to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    // A zero vector is left alone because it has no length to normalise by.
    if (Vec3_LengthSq(d) > 0.0f)
        Vec3_NormaliseInPlace(d);
    return d;
}

// The kind range check is what makes the downcast valid: only kinds from kActorChaser to
// kActorReferee are treated as flyers here. Null comes back for a missing controller, a missing
// actor or another kind.
MatchFlyerModel* ModelOf(const CActorController* c)
{
    CActor* actor = c ? c->actor : nullptr;
    if (!actor || actor->kind < kActorChaser || actor->kind > kActorReferee)
        return nullptr;
    return static_cast<CFlyerActor*>(actor)->model;
}

// The seconds the model's pending volley takes to its contact for the move kind; 0 without a
// model or a volley that fits.
float SpecialMoveDuration(const CActorController* c, std::int32_t moveKind)
{
    MatchFlyerModel* model = ModelOf(c);
    return model ? model->flyer.RetargetPendingVolley(moveKind) : 0.0f;
}

// The model's hold of its volley's contact point ends.
void ClearHoldFlag(const CActorController* c)
{
    if (MatchFlyerModel* model = ModelOf(c))
        model->flyer.flags &= ~SFlyerAnimControl::kFlagContactNodeFixed;
}

void FlushQueues(const CActorController* c)
{
    if (c && c->actor && c->actor->record)
        CEntityRecord::ClearQueues(c->actor->record);
}

// Whole ticks for a flight, rounded down and never under the minimum. A distance of 50 at speed 5
// gives 10 ticks; 7 at speed 2 gives 3.5, cut to 3 and raised to 6.
std::int32_t FlightTicks(float distance, float speed)
{
    const float ticks = std::min(distance / speed, kMaxFlightTicks);
    return std::max(static_cast<std::int32_t>(ticks), kMinVolleyFlight);
}

// Without a data store the level reads as 0, which fails every level threshold compared against it
// in this file.
std::uint32_t LevelValue()
{
    DataStoreService* store = Services().dataStore;
    return store ? store->GetU32(CTeam::kLevelField, 0) : 0;
}

void RaiseCombo(std::int32_t team, std::int32_t chain)
{
    PassComboEvent e;
    e.team = static_cast<std::uint32_t>(team);
    e.chain = static_cast<std::uint32_t>(chain);
    e.value = 0;
    Router::Raise(e);
}

} // namespace

// The order matters. The ball's holder is settled before the context copies currentPlayer, the
// input is masked before the machine and the volleys read it, and releases come last because they
// change currentPlayer, passTarget and the chain.
void CTeam::Update()
{
    // The opponent's current player's motion, and the lock of a played move.
    if (opponent && opponent->currentPlayer)
        MotionHistory_Push(motionHistoryB, opponent->currentPlayer->placement);
    // Counted down before the control machine runs, so a lock of 1 is already over for this tick's
    // states.
    actionLock = std::max(0, actionLock - 1);

    // The holder of the scoring ball is the current player; a new one forgets the aim's memory
    // and the lunge.
    for (std::int32_t i = 0; i < kMaxPlayers && i < playerCount; ++i)
    {
        CPlayerController* p = players[i];
        if (!p || !p->heldBall || p->heldBall->GetType() != kActorLobbet)
            continue;
        // Compared before currentPlayer is overwritten; a holder who was already current keeps the
        // aim memory from tick to tick.
        if (p != currentPlayer)
        {
            stickyHoop = -1;
            stickyReceiver = nullptr;
            stickyCount = 0;
            lungeVelocity = Vec4{};
            lungeTime = 0.0f;
        }
        currentPlayer = p;
    }
    // Aim memory is kept only while a player-controlled team's current player holds a ball;
    // otherwise it is wiped again on each tick.
    if ((currentPlayer && !currentPlayer->heldBall) || aiControlled)
    {
        stickyHoop = -1;
        stickyReceiver = nullptr;
        stickyCount = 0;
    }

    ReportBarState();
    ProcessRamballHits();

    // A snapshot for the control states: player is copied here, so a later change of currentPlayer
    // does not reach context.player by itself.
    ControlContext context;
    context.teamIndex = index;
    context.team = this;
    context.opponent = opponent;
    context.player = currentPlayer;
    context.lobbet = mode ? mode->GetLobbet() : nullptr;
    context.aiRecord = TeamAiRecord_Get(index);
    context.restart = mode ? &mode->GetKickOffBanner() : nullptr;
    // A locked or computer-controlled team skips this and goes on with the context's initial
    // input.
    if (!inputLock && !aiControlled)
        BuildControlInput(context.input);
    // Once the small ball is released, aiming, passing and shooting wait for the seeker duel.
    if (mode && mode->SeekerPhase())
    {
        // Masked before the copy to lastInput, so the control states, the volley checks and later
        // readers of lastInput agree on what was pressed.
        context.input.aim = Vec4{};
        for (int b : {0, 1, 5, 6, 9, 10, 11, 12})
            context.input.button[b] = 0;
    }
    lastInput = context.input;
    const ControlInput& input = context.input;

    UpdateActionBlocks();

    // Stays 0 on ticks where the current player is not rewound, which tells such a tick from one
    // where the machine ran.
    machineRan = 0;
    if (controlSet && IsRewound(currentPlayer))
    {
        controlSet->Run(context, Tweaks::AI.UseNew != 0);
        machineRan = 1;
    }

    // Volleys by the held special buttons, on a pass of the team's own chain in flight.
    const bool mayVolley = g_MatchRules.RuleFlags[0] && currentPlayer &&
                           (actionDelay < 0 || currentPlayer->GetType() == kActorKeeper) &&
                           !currentPlayer->heldBall && HoldsLobbet() && passTarget &&
                           passTarget->team == this;
    // Either button arms a volley. For a pass, holding both selects a kind of its own; for a shot,
    // exactly one must be held.
    const bool b14 = input.button[14] != 0, b16 = input.button[16] != 0;
    if (mayVolley && (b14 || b16) && passChain > 0)
    {
        const std::uint32_t level = LevelValue();
        // A pass is tried first and needs a direction (aim longer than 0.5) or button 0. Requiring
        // both pending flags to be clear stops a held button from requesting again on each tick
        // until the release.
        if ((Vec3_Length(input.aim) > 0.5f || input.button[0]) && !passPending && !shotPending)
        {
            std::int32_t kind = 0;
            if (b14 && b16)
                kind = level >= 18 ? 5 : 0;
            else if (b14)
                kind = LevelAllows(4) ? 4 : 0;
            else
                kind = LevelAllows(3) ? 3 : 0;
            if (kind != 0)
            {
                // The kind must be stored before the request, which reads it back from passTarget
                // to ask the model for the contact time.
                passTarget->moveKind = kind;
                RequestVolleyPass(true);
            }
        }
        else if (input.button[2] && !shotPending && !passPending && b14 != b16 && mode &&
                 mode->IsInGoalZone(aimPoint, opponent ? opponent->index : 1 - index, 1.0f))
        {
            // Each button has its own level threshold, and 0 means no request. At level 10, button
            // 14 gives kind 8 while button 16 gives 0, as it needs level 12.
            const std::int32_t kind = b14 ? (level >= 6 ? 8 : 0) : (level >= 12 ? 7 : 0);
            if (kind != 0)
            {
                passTarget->moveKind = kind;
                RequestVolleyShot(true);
            }
        }
    }
    if (volleyRequest)
        ResolveVolleyRequest();

    // Cleared after the machine and the volley requests, so a flag raised by StartSpecialMove
    // during the machine's run lasts only up to here.
    specialMoveActive = 0;
    pendingAnimation = 0;

    // The test for a positive timer keeps an idle 0 from counting below zero, so the cash-in
    // happens once, on the tick that takes the timer from 1 to 0.
    if (comboTimer > 0 && --comboTimer == 0)
        CashInPassCombo();

    // shotPending decides which volley is released. Both flags are cleared afterwards, whether the
    // release went through or was dropped, so one signal yields one attempt.
    if (releaseNow)
    {
        if (shotPending)
            ReleaseVolleyShot();
        else
            ReleaseVolleyPass();
        releaseNow = shotPending = 0;
    }
}

void CTeam::ResolveVolleyRequest()
{
    // Drawn before the delay check, so a waiting tick also takes a number from the generator;
    // moving it would shift the random sequence for later draws.
    const float r = static_cast<float>(Random_Next()) / static_cast<float>(kRandomMax);
    const bool inRange = mode && mode->IsInGoalZone(aimPoint, opponent ? opponent->index : 1 - index, 1.0f);
    // A waiting tick leaves volleyRequest set, so Update calls again on the next one. The delay is
    // put back to 1 after each resolved request, which makes the following request wait one tick.
    if (g_VolleyRequestDelay > 0)
    {
        --g_VolleyRequestDelay;
        return;
    }
    // Thirds of the random range choose the kind: r = 0.5 gives 8 inside the goal zone and 4
    // outside it.
    const std::int32_t kind =
        inRange ? (r < 0.33f ? 9 : (r < 0.66f ? 8 : 7)) : (r < 0.33f ? 5 : (r < 0.66f ? 4 : 3));
    if (passTarget)
        passTarget->moveKind = kind;
    if (inRange)
        RequestVolleyShot(true);
    else
        RequestVolleyPass(true);
    volleyRequest = 0;
    g_VolleyRequestDelay = 1;
}

// Prepares the pass target's volley ahead of the ball. The model must have a contact time for the
// target's moveKind and VolleyReceiver must find someone to play on to; then a placement is queued
// that ends at the contact. The ball itself is sent later, by ReleaseVolleyPass.
void CTeam::RequestVolleyPass(bool on)
{
    passPending = on ? 1 : 0;
    if (!on || !passTarget || !ModelOf(passTarget) || !mode || !mode->Gameplay)
        return;
    const float t = SpecialMoveDuration(passTarget, passTarget->moveKind);
    CPlayerController* next = t > 0.0f ? VolleyReceiver(passTarget) : nullptr;
    // No volley fits, or nobody is there to take the pass on.
    if (!next)
    {
        passPending = 0;
        return;
    }
    const std::int32_t now = mode->Gameplay->StepCounter;
    const Vec4 d = Direction(aimPoint, PositionOf(next));
    // Done only once a receiver is certain, so a refused request leaves the target's queues as
    // they were. With t = 0.5 at step 100, the placement queued next runs from step 100 to 112.
    FlushQueues(passTarget);
    QueueShotPlacement(passTarget, aimPoint, d, now,
                       now + static_cast<std::int32_t>(std::min(t * 24.0f, kMaxFlightTicks)));
    const std::int32_t kind = passTarget->moveKind;
    // Kinds 3 to 5 map to slots 0 to 2; the range check keeps other kinds from indexing outside
    // the array. VolleyPassSpeed reads these counts.
    if (kind >= 3 && kind <= 5)
        ++volleyCount[kind - 3];
}

// Prepares a volley at a hoop: it picks the hoop, stores it in shotHoop for ReleaseVolleyShot and
// queues the pass target's placement up to the contact. A false argument only clears the pending
// flag.
void CTeam::RequestVolleyShot(bool on)
{
    shotPending = on ? 1 : 0;
    if (!on || !passTarget || !ModelOf(passTarget) || !mode || !mode->Gameplay)
        return;
    const float t = SpecialMoveDuration(passTarget, passTarget->moveKind);

    // The hoop: a random one of the other team's without an opposing keeper, else the one
    // farthest from that keeper.
    std::int32_t hoop = -1;
    // The clamp keeps both loops inside Hoops and the candidates array, whatever count the mode
    // reports.
    const std::int32_t count = std::clamp(mode->HoopCount, 0, kHoopSlots);
    const CPlayerController* keeper = opponent ? opponent->GetKeeper() : nullptr;
    if (t > 0.0f && !keeper)
    {
        std::int32_t candidates[kHoopSlots];
        std::int32_t n = 0;
        for (std::int32_t h = 0; h < count; ++h)
            if (mode->Hoops[h].active && mode->Hoops[h].owner != index)
                candidates[n++] = h;
        if (n > 0)
        {
            const float r = static_cast<float>(Random_Next()) / static_cast<float>(kRandomMax);
            // With n = 3, r = 0.5 picks entry 1. If r reaches 1.0 the product is 3, and the
            // minimum brings it back to entry 2, the last one.
            hoop = candidates[std::min(static_cast<std::int32_t>(r * static_cast<float>(n)), n - 1)];
        }
    }
    else if (t > 0.0f)
    {
        const Vec4 k = PositionOf(keeper);
        // Starts below any real distance, so even a hoop at the keeper's own position can be
        // chosen; on a tie the earlier hoop stays.
        float farthest = -1.0f;
        for (std::int32_t h = 0; h < count; ++h)
        {
            const HoopEntry& e = mode->Hoops[h];
            const float d = Distance(Vec4{e.x, e.y, e.z, 1.0f}, k);
            if (e.active && e.owner != index && d > farthest)
            {
                farthest = d;
                hoop = h;
            }
        }
    }
    // No volley fits, or the other team has no hoop to shoot at.
    if (hoop < 0)
    {
        shotPending = 0;
        passTarget->moveKind = 0;
        ClearHoldFlag(passTarget);
        return;
    }
    const std::int32_t now = mode->Gameplay->StepCounter;
    const std::int32_t arrival = now + static_cast<std::int32_t>(std::min(t * 24.0f, kMaxFlightTicks));
    shotHoop = hoop;
    const HoopEntry& e = mode->Hoops[hoop];
    const Vec4 d = Direction(aimPoint, Vec4{e.x, e.y, e.z, 1.0f});
    FlushQueues(passTarget);
    QueueShotPlacementAt(passTarget, aimPoint, d, now, arrival);
}

// Picks the chaser farthest along the attack direction, leaving out the one given, or the current
// player when none is given. With a direction of -1, a chaser at x = -30 scores 30 and beats one
// at x = 10, which scores -10. Null when no other chaser exists.
CPlayerController* CTeam::VolleyReceiver(const CPlayerController* except) const
{
    const CPlayerController* skip = except ? except : currentPlayer;
    CPlayerController* best = nullptr;
    float bestValue = -10000.0f;
    for (std::int32_t i = 0; i < chaserCount && i < kMaxChasers; ++i)
    {
        CPlayerController* c = GetChaser(i);
        if (!c || c == skip)
            continue;
        const float value = PositionOf(c).x * AttackDirection();
        if (value > bestValue)
        {
            bestValue = value;
            best = c;
        }
    }
    return best;
}

float CTeam::VolleyPassSpeed(std::int32_t kind) const
{
    if (passChain == 0)
        return 0.5f;
    if (kind < 3 || kind > 5)
        return kDefaultVolleySpeed;
    // A chain's volleys of one kind fly 1.0 faster each; a count cleared since the request
    // (a cash-in or a break) counts as the first.
    const float base = kind == 3 ? 0.5f : (kind == 4 ? 0.75f : 1.0f);
    // The third volley of kind 4 gives 0.75 + 2 = 2.75; a count of 0 is lifted to 1 and gives the
    // bare 0.75.
    return base + static_cast<float>(std::max(volleyCount[kind - 3], 1) - 1);
}

// Sends the ball from the pass target on to the next receiver and moves everyone one step along
// the chain: the target becomes the current player and the receiver becomes the new target. The
// receiver is looked up again here, since players have moved since the request.
void CTeam::ReleaseVolleyPass()
{
    CPlayerController* next = passTarget ? VolleyReceiver(passTarget) : nullptr;
    CActorController* lobbet = mode ? mode->GetLobbet() : nullptr;
    // The ball was lost, or nobody is there to take the pass on: the volley is dropped.
    if (!HoldsLobbet() || !next || !lobbet || !mode->Gameplay)
    {
        passPending = 0;
        if (passTarget)
        {
            passTarget->moveKind = 0;
            ClearHoldFlag(passTarget);
        }
        return;
    }
    const std::int32_t k = currentPlayer ? currentPlayer->moveKind : 0;
    currentPlayer = passTarget;
    const CGameplay& gameplay = *mode->Gameplay;
    const std::int32_t now = gameplay.StepCounter;

    // The catch point: half way from the next receiver toward its nearest target hoop, at most
    // Lead ahead of it, kept out of the pitch's collision items.
    const Vec4 from = PositionOf(currentPlayer), to = PositionOf(next);
    // Stays zero without a target hoop, so the catch point is then the receiver's own position.
    Vec4 m{};
    Vec4 hoop;
    if (NearestTargetHoop(hoop, to))
        m = Vec4{(hoop.x - to.x) * 0.5f, 0.0f, (hoop.z - to.z) * 0.5f, 0.0f};
    const float lead = Tweaks::Passing.PassHelp.Lead;
    // Only the length is limited, not the direction: with a lead of 4, an offset of (6, 0, 8) has
    // length 10 and shrinks to (2.4, 0, 3.2).
    const float length = Vec3_Length(m);
    if (length > lead)
        m = Vec4{m.x * lead / length, 0.0f, m.z * lead / length, 0.0f};
    const Vec4 toward{to.x + m.x - from.x, to.y - from.y, to.z + m.z - from.z, 0.0f};
    Vec4 p = gameplay.SweepCollision(from, currentPlayer->GetType(), toward);

    const Vec4 d = Direction(from, p);
    ChoosePassTarget(1.0f, d);
    aimDirection = d;
    // Set after the direction was taken, so d aims at the swept point, while the flight time below
    // is measured to the point at flight height.
    p.y = gameplay.GetFlightHeight(p);

    const std::int32_t arrival = now + FlightTicks(Distance(p, from), VolleyPassSpeed(k));
    QueueComboPass(lobbet, now, currentPlayer, next, p, d, arrival);

    // Raised after the speed was worked out, because VolleyPassSpeed treats a chain of 0 as the
    // opening pass and returns 0.5 for it.
    ++passChain;
    comboTimer = kComboTicks;
    RaiseCombo(index, passChain);

    passPending = 0;
    ClearHoldFlag(passTarget);
    passTarget->moveKind = 0;
    // aimPoint follows the new catch point below, so the next volley request starts from where
    // this pass comes down.
    passTarget = next;
    passReceiver = next;
    passPoint = p;
    aimPoint = p;
}

// Sends the ball at the hoop chosen by RequestVolleyShot. A pass target takes over as current
// player and shoots; without one the current player does. Update clears shotPending after this
// returns.
void CTeam::ReleaseVolleyShot()
{
    // The hoop was chosen on an earlier tick or may never have been set, so its index and active
    // state are tested before the array is used.
    const bool hoopValid = mode && shotHoop >= 0 && shotHoop < kHoopSlots && shotHoop < mode->HoopCount &&
                           mode->Hoops[shotHoop].active;
    CActorController* lobbet = mode ? mode->GetLobbet() : nullptr;
    if (!HoldsLobbet() || !hoopValid || !lobbet || !mode->Gameplay)
    {
        shotPending = 0;
        if (currentPlayer)
            currentPlayer->moveKind = 0;
    }
    else
    {
        const HoopEntry& e = mode->Hoops[shotHoop];
        const Vec4 h{e.x, e.y, e.z, 1.0f};
        if (passTarget)
        {
            currentPlayer = passTarget;
            passTarget = nullptr;
        }
        if (currentPlayer)
        {
            const Vec4 from = PositionOf(currentPlayer);
            const Vec4 d = Direction(from, h);
            AimShot(d, 1.0f);
            aimDirection = d;
            const std::int32_t now = mode->Gameplay->StepCounter;
            QueueComboShot(currentPlayer, lobbet, shotHoop, h, now,
                           now + FlightTicks(Distance(h, from), kVolleyShotSpeed));
            ++passChain;
            comboTimer = kComboTicks;
            RaiseCombo(index, passChain);
            mode->SpecialShot = 1;
        }
    }
    // Reached on success and on failure alike; after a shot, currentPlayer is the former pass
    // target, whose model held the contact point.
    ClearHoldFlag(currentPlayer);
}

// Marks which actions the team cannot use now, with 1 meaning blocked, then derives the four HUD
// entries. It only raises condition entries and never resets one, so blocks that are already set
// survive.
void CTeam::UpdateActionBlocks()
{
    if (!mode || !mode->Gameplay)
        return;
    const std::int32_t t = index == 1 ? 1 : 0;
    HudButtonRecord& hud = mode->Gameplay->HudButtons;
    std::uint8_t* block = hud.condition[t];
    if (inputLock || mode->SeekerPhase() || !currentPlayer || currentPlayer->GetType() == kActorKeeper)
        std::fill(block, block + 5, std::uint8_t{1});
    if (currentPlayer &&
        !mode->IsInGoalZone(PositionOf(currentPlayer), opponent ? opponent->index : 1 - index, 1.0f))
        block[3] = 1;
    if (!WantsBeaterControl())
        block[1] = 1;
    std::uint8_t* shown = hud.display[t];
    shown[0] = block[0];
    // The HUD has fewer slots than there are conditions, so the ball decides what slots 1 to 3
    // show. Conditions {0, 0, 1, 1, 0} display as {0, 1, 1, 0} with the ball and {0, 0, 1, 1}
    // without it.
    if (HoldsLobbet())
    {
        shown[1] = 1;
        shown[2] = block[3];
        shown[3] = block[4];
    }
    else
    {
        shown[1] = block[1];
        shown[2] = block[2];
        shown[3] = 1;
    }
}

// Moves control to the chaser nearest the point an opposing pass is heading for, or to the first
// player present if the team has no chaser within reach of the search. A current player already
// close to the point keeps control.
void CTeam::OnOpponentPassTarget(const Vec4& point)
{
    CPlayerController* best = nullptr;
    CPlayerController* first = nullptr;
    float bestValue = 999999.0f;
    for (std::int32_t i = 0; i < kMaxPlayers && i < playerCount; ++i)
    {
        CPlayerController* p = players[i];
        if (!p)
            continue;
        if (!first)
            first = p;
        // Other kinds are given the best value so far, which can never pass the strict comparison
        // below, so only chasers compete.
        const float d = p->GetType() == kActorChaser ? Distance(PositionOf(p), point) : bestValue;
        if (d < bestValue)
        {
            bestValue = d;
            best = p;
        }
    }
    if (!best)
        best = first;
    if (currentPlayer)
    {
        const Vec4 c = PositionOf(currentPlayer);
        const float dx = c.x - point.x, dz = c.z - point.z;
        // 100 is a squared distance of 10, measured without height: offsets of 6 and 7 give 85 and
        // leave control where it is.
        if (dx * dx + dz * dz < 100.0f)
            return;
    }
    if (best)
        currentPlayer = best;
}

void CTeam::SteerCarrier(const ControlInput& input)
{
    CPlayerController* player = currentPlayer;
    // The carrier's turn kicks the height graph along: the previous velocity's length, signed by
    // the side the velocity turned to.
    if (player && player->actor && mode)
    {
        const Vec4 v = player->actor->current.vector;
        const Vec4 d{player->actor->acceleration.x * kTicksPerSecond, 0.0f,
                     player->actor->acceleration.z * kTicksPerSecond, 0.0f};
        // Taking this tick's change of velocity off the current one gives the velocity before it.
        const Vec4 p{v.x - d.x, 0.0f, v.z - d.z, 0.0f};
        float turn = 0.0f;
        // Both squared lengths must reach 0.1, or the turn stays 0, as the side of a turn means
        // little when the speed or its change is tiny.
        if (d.x * d.x + d.z * d.z >= 0.1f && v.x * v.x + v.z * v.z >= 0.1f)
        {
            const float length = std::sqrt(p.x * p.x + p.z * p.z);
            // With v = (1, 0, 0) and d = (0, 0, 1) the cross term is 1, so the turn is positive
            // with the length of p = (1, 0, -1), about 1.41.
            turn = d.z * v.x - d.x * v.z > 0.0f ? length : -length;
        }
        const float f = aiAtStart ? Tweaks::HeightGraph.ScaleAIKick : 1.0f;
        mode->KickRecords_Add(Tweaks::HeightGraph.ScaleJoyKick * f * turn);
    }
    if (IsRewound(player) && mode && mode->Gameplay)
    {
        const Matrix44& m = player->placement.matrix;
        const Vec4 pos{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
        // A keeper keeps its own height, while other players are drawn to the flight height at
        // their position.
        const float height = player->GetType() == kActorKeeper ? pos.y : mode->Gameplay->GetFlightHeight(pos);
        UpdateControlledPlayer(player, input, false, input.button[7] != 0, nullptr, height, 0.2f);
    }
    ropeLength = Tweaks::Rope.Length;
}

// Button 9 is the trigger and buttons 17 and 18 pick the variant. The pair is tested first, since
// either single test would otherwise catch it. A result of 0 means no move, and StartSpecialMove
// refuses it.
std::int32_t CTeam::SpecialMoveCode(const ControlInput& input) const
{
    if (!input.button[9])
        return 0;
    const bool a = input.button[17] != 0, b = input.button[18] != 0;
    if (a && b)
        return 8;
    if (a)
        return 6;
    if (b)
        return 7;
    return 9;
}

// True also guarantees that mode is set, which StartSpecialMove relies on when it uses mode
// without a test of its own.
bool CTeam::CanDodge() const
{
    if (!g_MatchRules.RuleFlags[2] || (g_MatchRules.ChallengeOn && g_MatchRules.ChallengeKind == 4) || !mode)
        return false;
    const std::int32_t t = index == 1 ? 1 : 0;
    return mode->GetBarValue(t, 0) >= CGameDatabase::Get().teams[t].dodgeCost;
}

bool CTeam::StartSpecialMove(std::int32_t code, const ControlInput& input)
{
    // All conditions are tested before anything changes, so a refusal leaves the player, the drag
    // times and the meter untouched.
    if (code == 0 || !currentPlayer || currentPlayer->GetType() != kActorChaser || !CanDodge())
        return false;
    currentPlayer->SetKind(2);
    dragTime = 0.0f;
    if (opponent)
        opponent->dragTime = 0.0f;
    mode->SetMoveMeter(index == 1 ? 1 : 0, 0, 0.0f);
    QueueSpecialMove(currentPlayer, code, AttackDirection(), input.move);
    if (code == 9)
        specialMoveActive = 1;
    return true;
}

// Returns false, changing nothing, until the player is rewound and the combo record is no longer
// active, so a caller can simply ask again on a later tick.
bool CTeam::EndSpecialMove()
{
    if (!IsRewound(currentPlayer) || comboRecord.active)
        return false;
    currentPlayer->SetKind(0);
    specialMoveActive = 0;
    return true;
}

void CTeam::OnRobbed()
{
    const std::int32_t t = index == 1 ? 1 : 0;
    if (!g_MatchRules.ChallengeOn && mode)
    {
        // The loss is capped at what the bar holds: with 10 left and a penalty of 25, only 10 is
        // taken.
        const float penalty = std::min(mode->GetBarValue(t, 4), TacklePenalty);
        mode->AddToBar(t, -penalty, 0);
    }
    CPlayerController* opp = opponent ? opponent->currentPlayer : nullptr;
    if (!currentPlayer || !opp)
        return;
    const Matrix44& a = currentPlayer->placement.matrix;
    const Matrix44& b = opp->placement.matrix;
    Vec4 away{a.m[3][0] - b.m[3][0], 0.0f, a.m[3][2] - b.m[3][2], 0.0f};
    // When the two players nearly coincide there is no usable direction between them, so a
    // horizontal one at right angles to the player's third matrix row is used instead.
    if (Vec3_LengthSq(away) < 0.1f)
        away = Vec4{a.m[2][2], 0.0f, -a.m[2][0], 0.0f};
    Vec3_NormaliseInPlace(away);
    // An offset of (3, 0, 4) becomes (0.6, 0, 0.8) and then an impulse of (7.2, 0, 9.6), so the
    // push has the same strength at any distance.
    impulse = Vec4{away.x * 12.0f, 0.0f, away.z * 12.0f, 0.0f};
    actionLockTicks = 25;
}
