// Touches, catches, interceptions and possession: every rider tested against the scoring ball
// once per tick, and the bookkeeping of who holds a ball.
#include "Gameplay/Match/MatchMode.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "Gameplay/Team/Team.h"

#include <cmath>

namespace
{

// Ticks for which both riders of a tackle have their touches ignored. kPossessionCountdown gives
// 12 ticks as half a second, so 24 is one second.
constexpr std::int32_t kTackleLatchTicks = 24;
constexpr float kInterceptLeadDivisor = 35.0f;
constexpr std::int32_t kPossessionCountdown = 12; // half a second

// Ball states of the controllers.
constexpr std::int32_t kBallFree = 0;
constexpr std::int32_t kBallCarried = 3;
constexpr std::int32_t kPassInFlight = 6;
constexpr std::int32_t kShotInFlight = 9;

// One record per entity slot. EventActorOf refreshes it and hands out its address, so a kept
// pointer stays valid but its contents change at the next call for that slot.
EventActor g_eventActors[kEntitySlots];

// Gives the address of the ball's holder field, so callers can read the holder and also replace
// it. Any controller other than the two ball types gives null.
CActorController** HolderSlot(CActorController* ball)
{
    if (!ball)
        return nullptr;
    if (ball->GetType() == kActorLobbet)
        return &static_cast<CLobbetController*>(ball)->holder;
    if (ball->GetType() == kActorGlintet)
        return &static_cast<CGlintetController*>(ball)->holder;
    return nullptr;
}

CPlayerController* AsPlayer(CActorController* c)
{
    return c && c->IsPlayer() ? static_cast<CPlayerController*>(c) : nullptr;
}

Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

// Works on its own copy, so the tackle code can still measure speeds from the velocities it passed
// in.
Vec4 Normalised(Vec4 v)
{
    v.w = 0.0f;
    return Vec3_NormaliseInPlace(v);
}

// Clears the rider's held ball (and its hold pose).
void DropHeldBall(CActorController* rider)
{
    if (rider)
        rider->SetHeldBall(nullptr);
}

std::uint32_t DescriptionOf(const CActorController* c)
{
    const CEntityDesc* d = c ? CActor::GetDescription(c->actor) : nullptr;
    return d ? static_cast<std::uint32_t>(d->slot) : 0;
}

} // namespace

// Refreshes the slot's shared record on every call. The side is 0 for a non-player, and
// playerIndex is the pad number only when the team is not AI-controlled, otherwise -1.
const EventActor* EventActorOf(const CActorController* c)
{
    if (!c || c->slotIndex < 0 || c->slotIndex >= kEntitySlots)
        return nullptr;
    EventActor& a = g_eventActors[c->slotIndex];
    const CPlayerController* p = c->IsPlayer() ? static_cast<const CPlayerController*>(c) : nullptr;
    const CTeam* team = p ? p->team : nullptr;
    a.side = p ? p->TeamIndex() : 0;
    a.playerIndex = team && !team->IsAIControlled() ? team->padNumber : -1;
    return &a;
}

// The latches advance before any rider is tested, so this tick's contacts meet up-to-date
// countdowns. They advance even when there is no ball.
void CMatchMode::TouchChecks()
{
    TickTouchLatches(TouchLatches);
    CActorController* ball = GetLobbet();
    if (!ball)
        return;
    const std::int32_t n = CountPlayers();
    for (std::int32_t i = 0; i < n; ++i)
        if (CActorController* player = GetPlayer(i))
            ball->TestTouch(player);
}

// Filters raw contacts before OnBallTouched acts on them. The slot check also protects that
// method's own use of TouchLatches, which does not repeat it.
void CMatchMode::OnTouchEvent(TouchEvent* event)
{
    CPlayerController* rider = event ? AsPlayer(event->touched) : nullptr;
    if (!rider || rider->slotIndex < 0 || rider->slotIndex >= kEntitySlots)
        return;
    TouchLatch& latch = TouchLatches[rider->slotIndex];
    if (latch.countdown > 0)
        return;
    // A contact counts as new only if the latch was released before it. The release is used up
    // here and changed is raised, which the tackle branch requires, so a lasting contact does not
    // pass as a new one.
    if (latch.released)
    {
        latch.changed = 1;
        latch.released = 0;
    }
    latch.current = 1;
    OnBallTouched(rider, event->touching);
}

// Turns a contact into queued commands. A free or flying ball leads to a catch if QueryB agrees; a
// carried one leads to a tackle if the contact is new, the holder is a player and QueryA agrees.
// Ball states other than these four are ignored.
void CMatchMode::OnBallTouched(CPlayerController* rider, CActorController* ball)
{
    if (!rider || !ball || !ball->actor || !rider->actor || !Gameplay)
        return;
    const std::int32_t type = rider->GetType();
    if ((type != kActorChaser && type != kActorKeeper) || rider->stateWord == 1)
        return;
    CEntityRecord* records = Gameplay->Records;
    const std::int32_t now = Gameplay->StepCounter;
    const std::int32_t state = ball->stateWord;
    CTeam* riderTeam = rider->team;
    const std::int32_t teamIndex = rider->TeamIndex();
    CTeam* opposing = teamIndex == 0 || teamIndex == 1 ? GetTeam(1 - teamIndex) : nullptr;
    // True for a keeper that is not its team's current player, or that has no team.
    const bool isKeeperOffControl = type == kActorKeeper && (!riderTeam || riderTeam->currentPlayer != rider);

    if (state == kBallFree || state == kPassInFlight || state == kShotInFlight)
    {
        if (!rider->QueryB(ball))
            return;
        QueueReleaseCommand(ball);
        // The catch takes at least one tick: at step 100 a reach time of 0 still ends at 101, so
        // the attach command never gets an empty interval.
        std::int32_t end = now + rider->FramesToReach(ball->placement);
        if (end < now + 1)
            end = now + 1;
        // Uses the state read on entry, before the release was queued, so the queueing cannot hide
        // that this was a shot.
        const bool wasShot = state == kShotInFlight;
        if (opposing)
            opposing->BreakPassCombo();
        const Transform placement = ball->placement;
        QueueCatchAttach(records, ball, rider, placement, 0, now, end, 0);
        if (opposing && opposing->playRequest)
            opposing->playRequest = 0;
        if (wasShot && isKeeperOffControl)
            QueueCatchAnimation(records, ball, rider, end, end + 1);
        if (wasShot || ball->stateWord == kShotInFlight)
        {
            CatchEvent e;
            e.catcher = EventActorOf(rider);
            e.interception = 0;
            Router::Raise(e);
        }
        return;
    }
    if (state != kBallCarried)
        return;

    TouchLatch& latch = TouchLatches[rider->slotIndex];
    if (!latch.changed)
        return;
    // Both countdowns start before QueryA is asked, so a refused tackle also keeps the two riders'
    // touches out until they run down.
    latch.countdown = kTackleLatchTicks;
    CActorController** slot = HolderSlot(ball);
    CPlayerController* holder = slot ? AsPlayer(*slot) : nullptr;
    if (holder && holder->slotIndex >= 0 && holder->slotIndex < kEntitySlots)
        TouchLatches[holder->slotIndex].countdown = kTackleLatchTicks;
    if (!holder || !rider->QueryA(ball))
        return;

    const Vec4 vR = rider->placement.vector;
    const Vec4 vH = holder->placement.vector;
    const Vec4 pR = PositionOf(rider);
    const Vec4 pH = PositionOf(holder);
    const Vec4 nR = Normalised(vR);
    const Vec4 nH = Normalised(vH);
    const float dot = nR.x * nH.x + nR.y * nH.y + nR.z * nH.z;
    const float speedR = Vec3_Length(vR);
    const float speedH = Vec3_Length(vH);
    Vec4 aim = pH;
    // Directions that agree mean a chase: the aim lies ahead of the holder, further the more the
    // velocities differ. With the holder at 10 along x and the rider at 17, the difference is 7, s
    // is 0.2 and the aim is 2 units ahead. Height stays the holder's.
    if (dot >= 0.0f)
    {
        const Vec4 rel{vH.x - vR.x, vH.y - vR.y, vH.z - vR.z, 0.0f};
        const float s = Vec3_Length(rel) / kInterceptLeadDivisor;
        aim.x = pH.x + vH.x * s;
        aim.z = pH.z + vH.z * s;
    }
    else
    {
        // Riders heading towards each other meet in proportion to their speeds. With the holder at
        // 10 and the rider at 30, r is 0.25, so the aim is a quarter of the way from holder to
        // rider. Two standing riders give r = 0 instead of a division by zero.
        const float sum = speedR + speedH;
        const float r = sum > 0.0f ? speedH / sum : 0.0f;
        aim.x = pH.x + (pR.x - pH.x) * r;
        aim.y = pH.y + (pR.y - pH.y) * r;
        aim.z = pH.z + (pR.z - pH.z) * r;
    }
    const Vec4 delta{aim.x - pH.x, aim.y - pH.y, aim.z - pH.z, 0.0f};
    // Time the holder needs to reach the aim, at 24 ticks a second: 2 units at speed 10 give 4.8,
    // cut to 4 before clamping. The speed floor of 1 keeps a standing holder from dividing by
    // zero.
    const float frameCount = Vec3_Length(delta) / (speedH > 1.0f ? speedH : 1.0f) * 24.0f;
    // Converting a non-finite or out-of-range float to an integer is undefined in C++, so such
    // values take the maximum instead.
    std::int32_t frames = std::isfinite(frameCount) && frameCount < 1e6f
                              ? static_cast<std::int32_t>(frameCount)
                              : Tweaks::Tackle.MaxTackleFrames;
    if (frames < Tweaks::Tackle.MinTackleFrames)
        frames = Tweaks::Tackle.MinTackleFrames;
    if (frames > Tweaks::Tackle.MaxTackleFrames)
        frames = Tweaks::Tackle.MaxTackleFrames;
    const std::int32_t end = now + frames;
    Vec4 finish, further;
    QueueInterceptSequence(records, ball, holder, rider, aim, &finish, &further, now, end);

    // An optional follow-up that starts when the intercept ends; a tweak of 0 or less turns it
    // off.
    if (Tweaks::Tackle.PivotTackleFrames > 0)
    {
        const Vec4 v{finish.x - aim.x, finish.y - aim.y, finish.z - aim.z, 0.0f};
        const Matrix44& hm = holder->placement.matrix;
        const Vec4 f{hm.m[2][0], hm.m[2][1], hm.m[2][2], 0.0f};
        // The sign of the horizontal cross product tells on which side of the holder's forward
        // axis the finish lies. Forward (1, 0, 0) with v = (0, 0, 2) gives 2, so side is 1; a zero
        // product counts as -1. Both riders turn by the same signed angle.
        const float side = v.z * f.x - v.x * f.z > 0.0f ? 1.0f : -1.0f;
        const float angle = side * Tweaks::Tackle.PivotSizeAngle;
        const std::int32_t pivotEnd = end + Tweaks::Tackle.PivotTackleFrames;
        QueueMoveAlongPoints(rider, Vec4{finish.x + v.x, finish.y + v.y, aim.z, 0.0f}, angle, end, pivotEnd);
        QueueMoveAlongPoints(holder, Vec4{aim.x, aim.y, aim.z, 0.0f}, angle, end, pivotEnd);
    }
    if (isKeeperOffControl)
    {
        QueueCatchAnimation(records, ball, rider, end, end + 1);
        CatchEvent e;
        e.catcher = EventActorOf(rider);
        e.interception = 1;
        Router::Raise(e);
    }
}

// Moves the ball between holders, then updates both teams and raises the events. A null holder
// only clears the link: no event is raised and PossessingTeam keeps the last team.
void CMatchMode::SetBallHolder(CActorController* ball, CActorController* holder, std::int32_t how)
{
    CActorController** slot = HolderSlot(ball);
    if (!slot)
        return;
    CActorController* old = *slot;
    if (!holder)
    {
        DropHeldBall(old);
        *slot = nullptr;
        return;
    }
    // The old holder lets go first; if it is also the new holder, the reverse order would leave it
    // without the ball.
    DropHeldBall(old);
    holder->SetHeldBall(ball);
    *slot = holder;

    // Asked before ReleaseBall runs on the teams, so it reflects who held the ball before this
    // change.
    std::int32_t previous = -1;
    for (std::int32_t t = 0; t < 2 && previous < 0; ++t)
        if (const CTeam* team = GetTeam(t); team && team->HoldsBall(ball))
            previous = t;
    CPlayerController* player = AsPlayer(holder);
    CTeam* holderTeam = player ? player->team : nullptr;
    std::int32_t newTeam = -1;
    for (std::int32_t t = 0; t < 2; ++t)
    {
        CTeam* team = GetTeam(t);
        if (!team)
            continue;
        if (team == holderTeam)
        {
            // A change between teams starts the countdown on both: with previous 0 and a holder
            // from team 1, team 0 gets it in the other branch and team 1 here. A ball that no team
            // held starts none.
            if (previous != t && previous != -1)
                team->possessionCountdown = kPossessionCountdown;
            team->ReleaseBall(ball, true);
            newTeam = t;
        }
        else
        {
            if (previous == t)
                team->possessionCountdown = kPossessionCountdown;
            team->ReleaseBall(ball, false);
        }
    }
    PossessionEvent e;
    // Compared with PossessingTeam, not previous, so a team that regains its own loose ball does
    // not count as a change.
    if (newTeam != PossessingTeam)
    {
        e.changed = 1;
        e.wonInPlay = how == 0 ? 1 : 0;
        if (CTeam* losing = PossessingTeam == 0 || PossessingTeam == 1 ? GetTeam(PossessingTeam) : nullptr)
            losing->BreakPassCombo();
    }
    e.holder = EventActorOf(holder);
    // The value sent is the holder's team index; a holder that is not a player gives -1, which
    // becomes 0xFFFFFFFF.
    e.playerIndex = static_cast<std::uint32_t>(player ? player->TeamIndex() : -1);
    Router::Raise(e);
    Router::Raise(BallTargetEvent{});
    if (holderTeam && holder->GetType() == kActorKeeper)
        holderTeam->EndRamballFlight();
    // Written last because the comparison and the search for the losing team need the old value.
    PossessingTeam = newTeam;
    SyncHeightGraphPhase(PositionOf(ball));
}

// Applies the hand-over first, then announces it for the scoring ball when there is a holder and
// the kind is not 2. The type test on entry is what makes the cast to BallHolderCommand valid.
void CMatchMode::OnPossessionCommand(CActionCommand* command)
{
    if (!command || command->GetType() != 9)
        return;
    auto* c = static_cast<BallHolderCommand*>(command);
    SetBallHolder(c->ball, c->holder, c->kind);
    if (!c->holder || !c->ball || c->ball->GetType() != kActorLobbet || c->kind == 2)
        return;
    LobbetTakenEvent e;
    e.player = EventActorOf(c->holder);
    e.flag = c->kind == 0 ? 1 : 0;
    e.other = c->kind == 0 && c->passer ? DescriptionOf(c->passer) : 0;
    Router::Raise(e);
}
