/*
 * Turns match, animation and render-state events into named on/off triggers that effects can
 * follow. Subscribe takes the global, ball and hoop triggers, and each player's spawn takes a set
 * for its display id. Handlers write most states directly; Update then derives the ones that
 * depend on time or on several others: gusts, breath, NORMAL and the highlights. Update also sets
 * the time with which later writes are stamped. Set leaves the start time of a running trigger
 * alone, while Restart renews it, which suits short events such as hits and attacks.
 */
#include "GameRender/Common/ParticleSystem/FxTriggerManager.h"

#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxLocatorManager.h"
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Platform/DebugPrint.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr std::uint32_t kNameBytes = 128;
constexpr int kRamballGroup = 1;
constexpr int kHoopGroup = 2;
// The names stand in the order of the node indices used with m_balls; a changed order would bind
// states to the wrong names.
const char* const kBallNodeNames[FxTriggerManager::kBallNodes] = {"ATTACKING", "NORMAL", "HIT_BAT",
                                                                  "HIT_PLAYER", "TRAIL_CUT"};
const char* const kHoopNodeNames[FxTriggerManager::kHoopNodes] = {"GLOW", "GOAL", "TARGET"};

// The generator of the gusts and the breath: g·69069 + 41, and U = (g mod 65536) / 65535.
std::uint32_t Step(std::uint32_t g)
{
    // Unsigned arithmetic wraps at 2^32, so the sequence is the same on each platform.
    return g * 69069u + 41u;
}
float Uniform(std::uint32_t g)
{
    // Dividing by 65535 makes both 0 and 1 possible results.
    return static_cast<float>(g & 0xFFFFu) / 65535.0f;
}

// Gives -1 for a null actor and for an id outside the tables, which Player then turns into a null
// trigger.
int IdOf(const EventActor* actor)
{
    return actor && actor->displayId >= 0 && actor->displayId < FxTriggerManager::kIds ? actor->displayId
                                                                                       : -1;
}

} // namespace

// In the order of the global indices, since Subscribe fills m_globals[i] from name i.
const char* const FxTriggerManager::kGlobalNames[kGlobals] = {
    "ALWAYS_ON",
    "GOAL_SCORED",
    "NEVER",
    "GUST",
    "IN_CUTSCENE",
    "LOBBET_NORMALTRAIL",
    "LOBBET_SUPERTRAIL",
    "LOBBET_TRAIL_CUT",
    "LOBBET_KICKED_OFF",
    "GLINTET_TRAIL",
    "GLINTET_TRAIL_CUT",
    "GLINTET_NORMAL",
    "GLINTET_SEEKING",
};

// In the order of the node indices. The six ATTACK_ names must stay together as left and right
// pairs, because OnAttack computes its index from the kind and the side.
const char* const FxTriggerManager::kNodeNames[kNodes] = {
    "ACTIVE",
    "ATTACKED",
    "ATTACK_ELBOW_LEFT",
    "ATTACK_ELBOW_RIGHT",
    "ATTACK_KICK_LEFT",
    "ATTACK_KICK_RIGHT",
    "ATTACK_SWIPE_LEFT",
    "ATTACK_SWIPE_RIGHT",
    "BARGED",
    "BARGE_SHOULDER_LEFT",
    "BARGE_SHOULDER_RIGHT",
    "BOOST",
    "BOOST_CHARGING",
    "BOOST_TACKLING",
    "BREATH",
    "HIGHLIGHT_ACTIVE",
    "HIGHLIGHT_POSSESSION",
    "HIGHLIGHT_IN_GOAL_AREA",
    "IN_GOAL_AREA",
    "NORMAL",
    "PASS_TARGET",
    "POSSESSION",
    "SEEKING",
    "SEEK_CHARGING",
    "SEEK_FALLING",
    "STATE_TRANSITION",
    "SUPERBOOST",
    "TELEPORT",
    "TRAIL_CUT",
    "STATE_TRANSITION_DEFENSE",
};

FxTriggerEntry* FxTriggerManager::Take(const char* name) const
{
    FxTriggerEntry* t = m_system->Triggers().FindOrAdd(name);
    if (!t)
        DebugPrint("FxTriggerManager: no memory for the trigger %s\n", name);
    return t;
}

// Ignores null, so handlers may pass entries of ids without triggers. The stamp is the time of the
// latest Update, not the moment of the event.
void FxTriggerManager::Set(FxTriggerEntry* t, std::uint32_t value) const
{
    if (t)
        FxTrigger_Set(t->payload, value, m_time);
}

void FxTriggerManager::Restart(FxTriggerEntry* t) const
{
    if (t)
        FxTrigger_Restart(t->payload, m_time);
}

FxTriggerEntry* FxTriggerManager::Player(int id, int node) const
{
    return id >= 0 && id < kIds && node >= 0 && node < kNodes ? m_players[id][node] : nullptr;
}

FxTriggerEntry* FxTriggerManager::PlayerOf(const EventActor* actor, int node) const
{
    return Player(IdOf(actor), node);
}

const char* FxTriggerManager::SlotName(int id) const
{
    return id >= 0 && id < kIds ? m_slots[id].name : "";
}

bool FxTriggerManager::SlotInUse(int id) const
{
    return id >= 0 && id < kIds && m_slots[id].inUse != 0;
}

// Reads the entity table afresh on each call. An empty slot returns the default description, so
// callers test inUse and player before they use the team.
FxTriggerManager::Description FxTriggerManager::DescriptionOf(int id)
{
    Description d;
    const CEntityDesc* e = GetEntityDescTable().Slot(id);
    if (!e)
        return d;
    d.inUse = e->active != 0;
    d.player = e->IsPlayer();
    // The cast holds only for a player's entry, hence the test before it.
    if (d.player)
        d.team = static_cast<const CPlayerDesc*>(e)->teamIndex;
    return d;
}

// Sets a trigger that may have no place in the tables. The reference is held just for the write
// and then given back.
void FxTriggerManager::SetByName(const char* name, std::uint32_t value)
{
    if (!m_system || !name)
        return;
    FxTriggerEntry* t = Take(name);
    if (!t)
        return;
    Set(t, value);
    m_system->ReleaseTrigger(t);
}

// Looks the name up without creating it and returns whether the trigger exists.
bool FxTriggerManager::Restart(const char* name)
{
    FxTriggerEntry* t = m_system && name ? m_system->Triggers().Find(name) : nullptr;
    Restart(t);
    return t != nullptr;
}

// Puts the hoops into their resting state, with GLOW on and GOAL and TARGET off. A hoop that was
// already glowing keeps its start time.
void FxTriggerManager::HoopReset()
{
    for (FxTriggerEntry*(&h)[kHoopNodes] : m_hoops)
    {
        Set(h[kHoopGlow], 1);
        Set(h[kHoopGoal], 0);
        Set(h[kHoopTarget], 0);
    }
}

// Turns off the player and ball triggers and GOAL_SCORED and returns the hoops to rest.
// IN_CUTSCENE is left alone, and OnCutScene sets it after this call.
void FxTriggerManager::MatchReset()
{
    for (FxTriggerEntry*(&p)[kNodes] : m_players)
        for (FxTriggerEntry* t : p)
            Set(t, 0);
    for (FxTriggerEntry*(&b)[kBallNodes] : m_balls)
        for (FxTriggerEntry* t : b)
            Set(t, 0);
    Set(m_globals[kGoalScored], 0);
    // Clearing both keeps the next Update from seeing a kick-off that belongs to the time before
    // the reset.
    m_kickOff = m_kickOffBefore = 0;
    HoopReset();
}

void FxTriggerManager::Init(ParticleSystem* system)
{
    m_system = system;
    m_time = 0;
    for (Slot& s : m_slots)
        s = Slot{};
    // A fixed start makes the gusts repeat from run to run. With length and pause at 0, the first
    // Update at a time above 0 begins a gust.
    m_gustRandom = 0;
    m_gustLength = m_gustPause = 0.0f;
}

void FxTriggerManager::Subscribe()
{
    m_highlightMode = 1;
    m_gustStart = 0;
    for (int i = 0; i < kGlobals; ++i)
        m_globals[i] = Take(kGlobalNames[i]);
    // Player triggers exist only from a spawn on; null marks an id without them.
    std::memset(m_players, 0, sizeof m_players);
    char name[kNameBytes];
    for (int b = 0; b < 2; ++b)
        for (int n = 0; n < kBallNodes; ++n)
            m_balls[b][n] =
                FxJoinName(name, sizeof name, FxScopeGroup_Member(kRamballGroup, b), kBallNodeNames[n])
                    ? Take(name)
                    : nullptr;
    for (int h = 0; h < 6; ++h)
        for (int n = 0; n < kHoopNodes; ++n)
            m_hoops[h][n] =
                FxJoinName(name, sizeof name, FxScopeGroup_Member(kHoopGroup, h), kHoopNodeNames[n])
                    ? Take(name)
                    : nullptr;
    m_always = Take("ALWAYS");
    m_active = Take("ACTIVE");
    // Written directly, since Set would stamp the start with the current time. The start stays at
    // 0 afterwards, because Update sets a trigger that is already on.
    if (FxTriggerEntry* on = m_globals[kAlwaysOn])
    {
        on->payload.state = 1;
        on->payload.startTime = 0;
        on->payload.lastOn = 0;
    }
    for (int g : {kNever, kGust, kGlintetTrail, kGoalScored})
        Set(m_globals[g], 0);
    for (FxTriggerEntry*(&b)[kBallNodes] : m_balls)
        for (FxTriggerEntry* t : b)
            Set(t, 0);
    m_kickOff = m_kickOffBefore = 0;
    HoopReset();

    // The two events this manager raises itself.
    Router::RegisterEventType<GoalHoopEvent>();
    // Both types must be known to the Router before OnParticleTrigger raises them.
    Router::RegisterEventType<HoopGoalAnimEvent>();
    Router::Subscribe<EntityLoadEvent>(this, &FxTriggerManager::OnSpawn);
    Router::Subscribe<EntityUnloadEvent>(this, &FxTriggerManager::OnRemove);
    Router::Subscribe<RamballBatHitEvent>(this, &FxTriggerManager::OnRamballBatHit);
    Router::Subscribe<RamballPlayerHitEvent>(this, &FxTriggerManager::OnRamballPlayerHit);
    Router::Subscribe<PlayResumeEvent>(this, &FxTriggerManager::OnPlayResume);
    Router::Subscribe<MatchStartEvent>(this, &FxTriggerManager::OnMatchStart);
    Router::Subscribe<CutSceneEvent>(this, &FxTriggerManager::OnCutScene);
    Router::Subscribe<BallRenderStateEvent>(this, &FxTriggerManager::OnBall);
    Router::Subscribe<FlyerRenderStateEvent>(this, &FxTriggerManager::OnFlyers);
    Router::Subscribe<BallCarrierEvent>(this, &FxTriggerManager::OnBallCarrier);
    Router::Subscribe<PossessionEvent>(this, &FxTriggerManager::OnPossession);
    Router::Subscribe<PassTargetEvent>(this, &FxTriggerManager::OnPassTarget);
    Router::Subscribe<BargeEvent>(this, &FxTriggerManager::OnBarge);
    Router::Subscribe<AttackEvent>(this, &FxTriggerManager::OnAttack);
    Router::Subscribe<SeekerChargeEvent>(this, &FxTriggerManager::OnSeekerCharge);
    Router::Subscribe<SeekerChaseEvent>(this, &FxTriggerManager::OnSeekerChase);
    Router::Subscribe<KickOffEvent>(this, &FxTriggerManager::OnKickOff);
    Router::Subscribe<HighlightModeEvent>(this, &FxTriggerManager::OnHighlightMode);
    Router::Subscribe<AttackingTeamEvent>(this, &FxTriggerManager::OnTargetHoop);
    Router::Subscribe<GoalHoopEvent>(this, &FxTriggerManager::OnGoalHoop);
    Router::Subscribe<HoopEffectTriggerEvent>(this, &FxTriggerManager::OnHoopEffect);
    Router::Subscribe<AnimParticleTriggerEvent>(this, &FxTriggerManager::OnParticleTrigger);
}

void FxTriggerManager::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
}

void FxTriggerManager::Update(std::uint64_t now)
{
    // Must come first, since each Set and Restart below stamps this time.
    m_time = now;
    // Renews the last-on time and leaves the start alone.
    Set(m_globals[kAlwaysOn], 1);

    // Gusts.
    float elapsed = static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                                 static_cast<std::uint32_t>(m_gustStart))) /
                    1000.0f;
    // A negative value means that the clock went back; a new gust then begins instead of waiting
    // for the old start to come round.
    if (elapsed < 0.0f || elapsed > m_gustLength + m_gustPause)
    {
        m_gustStart = now;
        m_gustRandom = Step(m_gustRandom);
        // Gusts last 2 to 12 s and pauses 4 to 10 s. From a generator at 0, the first draw is
        // 41/65535, a gust of about 2.01 s, and the second 13822/65535, a pause of about 5.27 s.
        m_gustLength = 2.0f + Uniform(m_gustRandom) * 10.0f;
        m_gustRandom = Step(m_gustRandom);
        m_gustPause = 4.0f + Uniform(m_gustRandom) * 6.0f;
        elapsed = 0.0f;
    }
    Set(m_globals[kGust], elapsed < m_gustLength ? 1 : 0);

    // NORMAL, and the team of the last highlighted possessor.
    std::int32_t possessingTeam = -1;
    for (int id = 0; id < kIds; ++id)
    {
        FxTriggerEntry* const* p = m_players[id];
        // A null SEEKING entry stands for an id that has no player triggers.
        if (!p[kSeeking])
            continue;
        // NORMAL is what remains when none of these five states is on.
        const bool busy = State(p[kSeeking]) || State(p[kActive]) || State(p[kBoost]) ||
                          State(p[kTeleport]) || State(p[kTrailCut]);
        Set(p[kNormal], busy ? 0 : 1);
        // The highlights are renewed further down, so this reads what the Update before left. If
        // several ids have it, the highest one decides; if none has, the team stays -1.
        if (State(p[kHighlightPossession]))
        {
            const Description d = DescriptionOf(id);
            if (d.inUse && d.player)
                possessingTeam = d.team;
        }
    }

    // Highlights.
    const bool kickedOff = m_kickOff != 0 && m_kickOffBefore == 0;
    // One attacking RAMBALL is enough to suppress plain highlights below.
    const bool ramballAttacking = State(m_balls[0][kBallAttacking]) || State(m_balls[1][kBallAttacking]);
    for (int id = 0; id < kIds; ++id)
    {
        FxTriggerEntry* const* p = m_players[id];
        // In a cut scene, or for a player who isn't active, the highlights and the transition go
        // off, so the player starts from a clean state when active again.
        if (State(m_globals[kInCutscene]) || !State(p[kActive]))
        {
            for (int n : {kHighlightActive, kHighlightPossession, kHighlightInGoalArea, kStateTransition})
                Set(p[n], 0);
            continue;
        }
        // x, y and z are the highlights as they were last set. Comparing them with the present
        // possession and goal area shows what has changed.
        const bool x = State(p[kHighlightActive]), y = State(p[kHighlightPossession]),
                   z = State(p[kHighlightInGoalArea]);
        const bool possession = State(p[kPossession]), inGoal = State(p[kInGoalArea]);
        // A carrier who enters the goal area has y on and z off, and the second test restarts the
        // transition. In the next Update z is on and y off; without !z the first test would
        // restart it again.
        if ((possession != y && !z) || (inGoal != z && possession) || kickedOff)
            Restart(p[kStateTransition]);
        // ACTIVE is known to be on here, so this asks whether its highlight was still off for a
        // player who neither has the ball nor was highlighted for having it.
        if (x != State(p[kActive]) && !possession && !y)
        {
            const Description d = DescriptionOf(id);
            // Meant for the side without the ball; with no known possessor the team is -1, and any
            // player's team that differs from it qualifies.
            if (d.inUse && d.player && d.team != possessingTeam)
                Restart(p[kStateTransitionDefense]);
        }
        int chosen = possession ? (inGoal ? kHighlightInGoalArea : kHighlightPossession) : kHighlightActive;
        // No node has index -1, so the loop below turns all three highlights off.
        if (!possession && m_highlightMode && ramballAttacking)
            chosen = -1;
        // At most one of the three is on after this loop.
        for (int n : {kHighlightInGoalArea, kHighlightActive, kHighlightPossession})
            Set(p[n], n == chosen ? 1 : 0);
    }

    // Breath: each player breathes for half of a period of 3 to 6 s, in a phase of its own.
    const float t = static_cast<float>(now) / 1000.0f;
    // The same seed in each Update gives an id the same period and phase again, so neither has to
    // be stored.
    std::uint32_t g = 0x1234567u;
    for (int id = 0; id < kIds; ++id)
    {
        if (FxTriggerEntry* breath = m_players[id][kBreath])
        {
            const float u1 = Uniform(g);
            // An id with a breath trigger uses two steps and any other id one. A player's phase
            // thus depends on which lower ids have triggers, and a first spawn below it shifts the
            // phase.
            g = Step(g);
            const float period = 3.0f + 3.0f * u1;
            const float u2 = Uniform(g);
            // The phase shifts the clock by a part of the period. With u1 = 0.5 and u2 = 0.2 the
            // period is 4.5 s; at 10 s x is 10.9, reduced to 1.9, which is below 2.25, so the
            // breath is on.
            float x = t + u2 * period;
            if (period != 0.0f)
                x -= period * std::trunc(x / period);
            Set(breath, x < 0.5f * period ? 1 : 0);
        }
        g = Step(g);
    }

    // Stored after the highlights have used it, so a kick-off counts as new for a single Update.
    m_kickOffBefore = m_kickOff;
    // A cut overrides both trails, whatever OnBall set before the cut came.
    if (State(m_globals[kLobbetTrailCut]))
    {
        Set(m_globals[kLobbetNormalTrail], 0);
        Set(m_globals[kLobbetSuperTrail], 0);
    }
}

// Names the slot for an entity of any kind, so that animation cues can address it, but takes node
// triggers only for players.
void FxTriggerManager::OnSpawn(EntityLoadEvent* e)
{
    if (!e || e->descIndex >= static_cast<std::uint32_t>(kIds))
        return;
    const int id = static_cast<int>(e->descIndex);
    Slot& s = m_slots[id];
    s.inUse = 1;
    // Props are named by number here, "CSPROP_3" for example, and not by the "PROP_" form of
    // FxEntityName.
    const bool named = e->actorKind == 11 ? std::snprintf(s.name, sizeof s.name, "CSPROP_%u", e->number) > 0
                                          : FxEntityName(s.name, sizeof s.name, e->actorKind, e->descWord,
                                                         e->number, nullptr);
    // Kinds 0 to 3 are the keeper, chaser, beater and seeker.
    if (!named || e->actorKind > 3)
        return;
    char name[kNameBytes];
    for (int n = 0; n < kNodes; ++n)
        // A respawn takes further references; none is dropped before shutdown.
        m_players[id][n] = FxJoinName(name, sizeof name, s.name, kNodeNames[n]) ? Take(name) : nullptr;
}

void FxTriggerManager::OnRemove(EntityUnloadEvent* e)
{
    if (!e || e->descIndex >= static_cast<std::uint32_t>(kIds))
        return;
    // The name and the trigger pointers remain; the cleared flag is what stops cues to this slot.
    m_slots[e->descIndex].inUse = 0;
    for (FxTriggerEntry* t : m_players[e->descIndex])
        Set(t, 0);
}

void FxTriggerManager::OnRamballBatHit(RamballBatHitEvent* e)
{
    // A restart makes a second hit begin anew while the trigger is still on. It goes off at the
    // next play resume or match reset.
    if (e && e->ball >= 0 && e->ball < 2)
        Restart(m_balls[e->ball][kBallHitBat]);
}

void FxTriggerManager::OnRamballPlayerHit(RamballPlayerHitEvent* e)
{
    if (e && e->ball >= 0 && e->ball < 2)
        Restart(m_balls[e->ball][kBallHitPlayer]);
}

// Resets the goal, ball and hoop triggers for the next play. Unlike MatchReset it leaves the
// players' triggers as they are.
void FxTriggerManager::OnPlayResume(PlayResumeEvent*)
{
    Set(m_globals[kGoalScored], 0);
    m_kickOff = m_kickOffBefore = 0;
    for (FxTriggerEntry*(&b)[kBallNodes] : m_balls)
        for (FxTriggerEntry* t : b)
            Set(t, 0);
    HoopReset();
}

void FxTriggerManager::OnMatchStart(MatchStartEvent*)
{
    MatchReset();
}

void FxTriggerManager::OnCutScene(CutSceneEvent* e)
{
    if (!e)
        return;
    MatchReset();
    // State 0 turns IN_CUTSCENE on and any other state turns it off; the reset above runs in both
    // cases.
    Set(m_globals[kInCutscene], e->state == 0 ? 1 : 0);
}

void FxTriggerManager::OnBall(BallRenderStateEvent* e)
{
    if (!e)
        return;
    if (e->ballKind == 0)
    {
        const bool cut = State(m_globals[kLobbetTrailCut]);
        // The super trail needs a visible ball that nobody holds and a level other than 0.
        // Otherwise the normal trail is on, even for a held ball, unless the trail is cut.
        const bool super = !cut && e->visible && !e->held && e->secondLevel != 0.0f;
        Set(m_globals[kLobbetSuperTrail], super ? 1 : 0);
        Set(m_globals[kLobbetNormalTrail], !cut && !super ? 1 : 0);
    }
    else if (e->ballKind == 1 && e->ballKey < 2)
    {
        FxTriggerEntry* const* b = m_balls[e->ballKey];
        // While the trail is cut, or for a stateFlag other than 0 and 1, neither ATTACKING nor
        // NORMAL is on.
        const bool cut = State(b[kBallTrailCut]);
        Set(b[kBallAttacking], !cut && e->stateFlag == 1 ? 1 : 0);
        Set(b[kBallNormal], !cut && e->stateFlag == 0 ? 1 : 0);
    }
    else if (e->ballKind == 2)
        Set(m_globals[kGlintetTrail], e->cutsceneMark || !State(m_globals[kGlintetSeeking]) ? 0 : 1);
}

void FxTriggerManager::OnFlyers(FlyerRenderStateEvent* e)
{
    if (!e)
        return;
    for (const FlyerRenderRecord& r : e->records)
    {
        if (r.displayId >= static_cast<std::uint32_t>(kIds))
            continue;
        FxTriggerEntry* const* p = m_players[r.displayId];
        const float v = r.commandValue;
        // A trigger value is a whole number, so 2.7 becomes 2, and anything below 1, or not a
        // number, becomes 0. 4294967040 is the largest float below 2^32; converting a larger one
        // would be undefined.
        const std::uint32_t charging = v >= 4294967040.0f ? 4294967040u
                                       : v >= 1.0f        ? static_cast<std::uint32_t>(v)
                                                          : 0u;
        Set(p[kBoost], r.commandKind1);
        Set(p[kBoostTackling], r.commandKind2);
        Set(p[kSuperBoost], r.commandFlagA);
        Set(p[kBoostCharging], charging);
        Set(p[kTeleport], r.commandFlagB);
    }
}

void FxTriggerManager::OnBallCarrier(BallCarrierEvent* e)
{
    if (!e)
        return;
    for (int id = 0; id < kIds; ++id)
    {
        FxTriggerEntry* const* p = m_players[id];
        if (!p[kActive])
            continue;
        // A carrier who is teleporting falls through to the team test below and can be switched
        // off there like a teammate.
        if (static_cast<std::uint32_t>(id) == e->carrier && !State(p[kTeleport]))
        {
            Set(p[kActive], 1);
            Set(p[kInGoalArea], e->inGoalArea);
            continue;
        }
        const Description d = DescriptionOf(id);
        // Only the event's own team is cleared, so the other side keeps its active player.
        if (d.inUse && d.player && d.team == static_cast<std::int32_t>(e->team))
        {
            Set(p[kActive], 0);
            Set(p[kInGoalArea], 0);
        }
    }
}

void FxTriggerManager::OnPossession(PossessionEvent* e)
{
    if (!e)
        return;
    // A null holder gives -1, which no id equals, so the loop takes possession from everyone.
    const int holder = IdOf(e->holder);
    if (e->holder && holder < 0)
        return; // an entity without a display id
    for (int id = 0; id < kIds; ++id)
        Set(m_players[id][kPossession], id == holder ? 1 : 0);
}

void FxTriggerManager::OnPassTarget(PassTargetEvent* e)
{
    if (!e)
        return;
    const int target = IdOf(e->target);
    if (e->target && target < 0)
        return;
    // With on at 0, or with a null target, PASS_TARGET goes off for all ids.
    for (int id = 0; id < kIds; ++id)
        Set(m_players[id][kPassTarget], id == target && e->on ? 1 : 0);
}

void FxTriggerManager::OnBarge(BargeEvent* e)
{
    if (!e)
        return;
    // A side of 0 or less counts as left. OnAttack differs: there 0 counts as right.
    Restart(PlayerOf(e->barger, e->side < 1 ? kBargeShoulderLeft : kBargeShoulderRight));
    Restart(PlayerOf(e->barged, kBarged));
}

void FxTriggerManager::OnAttack(AttackEvent* e)
{
    if (!e)
        return;
    const bool known = e->kind >= 0 && e->kind <= 2;
    // An attacker with an unknown kind drops the whole event. Without an attacker the victim is
    // still marked as attacked.
    if (e->attacker && !known)
        return;
    // Each kind takes two nodes, left then right. Kind 1 with side 1 adds 3 to ATTACK_ELBOW_LEFT
    // and gives ATTACK_KICK_RIGHT.
    if (known)
        Restart(PlayerOf(e->attacker, kAttackElbowLeft + 2 * e->kind + (e->side < 0 ? 0 : 1)));
    Restart(PlayerOf(e->victim, kAttacked));
}

void FxTriggerManager::OnSeekerCharge(SeekerChargeEvent* e)
{
    if (!e)
        return;
    // The sign is dropped. A level of 0.3 or -0.3 means charging, one above 0.99 falling, and
    // anything from 0.5 to 0.99 neither.
    const float level = std::fabs(e->level);
    Set(PlayerOf(e->seeker, kSeekCharging), level < 0.5f ? 1 : 0);
    Set(PlayerOf(e->seeker, kSeekFalling), level > 0.99f ? 1 : 0);
}

void FxTriggerManager::OnSeekerChase(SeekerChaseEvent* e)
{
    if (!e)
        return;
    // Phase 2 starts seeking for each player with triggers and phase 4 ends it. Phase 3 leaves
    // SEEKING as it is and turns on GLINTET_SEEKING, which any other phase turns off.
    for (FxTriggerEntry*(&p)[kNodes] : m_players)
        if (e->phase == 2)
        {
            Set(p[kSeeking], 1);
            Set(p[kNormal], 0);
            Set(p[kActive], 0);
        }
        else if (e->phase == 4)
            Set(p[kSeeking], 0);
    Set(m_globals[kGlintetSeeking], e->phase == 3 ? 1 : 0);
}

void FxTriggerManager::OnKickOff(KickOffEvent* e)
{
    if (!e)
        return;
    Set(m_globals[kLobbetKickedOff], e->on);
    // Only stored here; Update compares it with the value before to find the moment of the
    // kick-off.
    m_kickOff = e->flag;
}

void FxTriggerManager::OnHighlightMode(HighlightModeEvent* e)
{
    if (e)
        m_highlightMode = e->mode;
}

void FxTriggerManager::OnTargetHoop(AttackingTeamEvent* e)
{
    if (!e || e->value >= 6)
        return;
    // The new target loses GLOW and GOAL, and the former target glows again. Hoops that were
    // neither keep their state.
    for (int h = 0; h < 6; ++h)
        if (h == e->value)
        {
            Set(m_hoops[h][kHoopTarget], 1);
            Set(m_hoops[h][kHoopGlow], 0);
            Set(m_hoops[h][kHoopGoal], 0);
        }
        else if (State(m_hoops[h][kHoopTarget]))
        {
            Set(m_hoops[h][kHoopTarget], 0);
            Set(m_hoops[h][kHoopGlow], 1);
        }
}

void FxTriggerManager::OnGoalHoop(GoalHoopEvent* e)
{
    if (!e || e->hoop < 0 || e->hoop >= 6)
        return;
    Set(m_globals[kGoalScored], 1);
    // The scoring hoop shows GOAL alone. The others lose just GOAL and keep their GLOW and TARGET.
    for (int h = 0; h < 6; ++h)
        if (h == e->hoop)
        {
            Set(m_hoops[h][kHoopGoal], 1);
            Set(m_hoops[h][kHoopGlow], 0);
            Set(m_hoops[h][kHoopTarget], 0);
        }
        else
            Set(m_hoops[h][kHoopGoal], 0);
}

// The node name comes from the event, so this can reach hoop triggers beyond the three kept in
// m_hoops.
void FxTriggerManager::OnHoopEffect(HoopEffectTriggerEvent* e)
{
    char name[kNameBytes];
    if (e && e->node && e->hoop >= 0 && e->hoop < 6 &&
        FxJoinName(name, sizeof name, FxScopeGroup_Member(kHoopGroup, e->hoop), e->node))
        SetByName(name, e->on);
}

// Resolves an animation's cue to a trigger by the part of its name before the first underscore.
// ACTOR becomes the name of the animated entity, HOOP the hoop nearest to the LOBBET, and any
// other prefix is dropped. "ACTOR_BREATH" from a slot named "ACTOR_TEAM0_CHASER_1" sets
// "ACTOR_TEAM0_CHASER_1_BREATH".
void FxTriggerManager::OnParticleTrigger(AnimParticleTriggerEvent* e)
{
    if (!e || !e->name || !m_system)
        return;
    const char* underscore = std::strchr(e->name, '_');
    const std::size_t prefixLength =
        underscore ? static_cast<std::size_t>(underscore - e->name) : std::strlen(e->name);
    const char* tail = underscore ? underscore + 1 : "";
    // Comparing the lengths as well keeps a longer or shorter word from passing as the prefix.
    // Case matters here, unlike in scope patterns.
    const auto prefixIs = [&](const char* word)
    { return prefixLength == std::strlen(word) && std::strncmp(e->name, word, prefixLength) == 0; };
    char name[kNameBytes];
    // Every display id of a slot, 0 included, takes the actor's rule.
    if (e->userId >= 0 && e->userId < kIds && prefixIs("ACTOR"))
    {
        const Slot& s = m_slots[e->userId];
        if (s.inUse && FxJoinName(name, sizeof name, s.name, tail))
            SetByName(name, e->on);
        // An actor's cue ends here even if its slot is not in use, so it can't fall through to the
        // rule for bare names.
        return;
    }
    if (prefixIs("HOOP"))
    {
        const FxLocatorManager& locators = m_system->LocatorManager();
        const int k = locators.NearestHoopToLobbet();
        if (!FxJoinName(name, sizeof name, FxScopeGroup_Member(kHoopGroup, k), tail))
            return;
        if (std::strcmp(tail, "GOAL") == 0 && e->on)
        {
            // Taken before the events are raised, so that without memory no goal is announced.
            FxTriggerEntry* t = Take(name);
            if (!t)
                return;
            Router::Raise(HoopGoalAnimEvent{1});
            // This manager hears the event too: OnGoalHoop sets GOAL_SCORED and updates the hoops'
            // triggers.
            Router::Raise(GoalHoopEvent{locators.NearestHoopToLobbet()});
            Set(t, e->on);
            m_system->ReleaseTrigger(t);
            return;
        }
        // A GOAL cue that switches off comes this way as well, and raises no event.
        SetByName(name, e->on);
        return;
    }
    SetByName(tail, e->on);
}
