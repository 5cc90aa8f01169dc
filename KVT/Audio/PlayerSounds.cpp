/*
 * Four singletons turn match and render events into cue playback. Start binds the cues to map
 * slots before it hooks the handlers, so no event reaches an unbound cue. Handlers either play a
 * cue at once or store state, such as the listened flyer or the boost flag, that later render
 * events and Update work from. Update has to keep running, because it carries fades and volume
 * changes on to the engine through SoundCue::Update. A muted flag closes the chaser, beater and
 * ambience objects after a match; the seeker object has none and simply stops its cues.
 */
#include "Audio/PlayerSounds.h"

#include "Audio/SoundObjects_local.h"
#include "Common/Random.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"

#include <cmath>

using namespace audio_local;

namespace
{

// Sound ids of the players' maps.
enum : std::uint32_t
{
    kBoost = 5,
    kImpact = 8,
    kCatch = 7,
    kHit = 9,
    kThrowShort = 10,
    kTurn = 12,
    kFlying = 14,
    kDive = 22,
    kStart = 28,
    kReboost = 35,
    kNeutral = 49,
    kEmote = 59,
    kDodge = 60,
    kWhoosh = 66,
    kHands = 67,
    kFail = 77,
    kAmbience = 2
};

// Chaser, beater and ambience cues are played and updated at this one point; only the seeker cues
// follow a rider.
const TbVector3 kOrigin{};

// Starts a cue at full volume. Going through PlayAt also cancels a fade still running on the cue,
// so a reused cue does not stay half faded.
void Play(SoundCue& cue, std::uint32_t sound, const TbVector3& at = TbVector3{})
{
    cue.PlayAt(1.0f, sound, at);
}

TbVector3 ToTb(const Vec4& v)
{
    return TbVector3{v.x, v.y, v.z};
}

// Gives null for an id outside the record table, so callers must test the result before reading
// it. The compare is unsigned, which also turns away a negative id stored as a large number.
const FlyerRenderRecord* Listened(const FlyerRenderStateEvent* e, std::uint32_t flyer)
{
    return flyer < static_cast<std::uint32_t>(FlyerRenderStateEvent::kFlyers) ? &e->records[flyer] : nullptr;
}

} // namespace

float BroomLoopVolume(float vx, float vy, float vz)
{
    const float squared = vx * vx + vy * vy + vz * vz;
    // Testing the sum catches a NaN or infinite component and also squares that overflow, so
    // neither reaches the fader.
    if (!std::isfinite(squared))
        return 0.0f;
    const float scaled = squared * 10000.0f;
    return (scaled < 25.0f ? scaled : 25.0f) * 0.04f;
}

ChaserSounds& ChaserSounds::Get()
{
    static ChaserSounds sounds;
    return sounds;
}

// Resets the state, binds the cues to their slots and hooks the events last.
void ChaserSounds::Start()
{
    emoteTimer = 5.0f;
    muted = 0;
    flyer = 0;
    loopFlyer = -1;
    quiet = 0;
    flyerFlag = boosting = 0;
    Bind(boostCharge, "ACBoostCharge", "Chaser", 23);
    Bind(dodge, "ACDodge", "Chaser", 23);
    Bind(reboost, "ACReBoost", "Chaser", 23);
    Bind(broomTurn, "BroomTurn", "Chaser", 23);
    Bind(lobbetCatch, "ACLobbetPT", "Chaser", 20);
    Bind(lobbetStart, "LobbetStart", "Chaser", 20);
    Bind(moveFailed, "MoveFailed", "Chaser", 25);
    for (SoundCue& c : impact1)
        Bind(c, "Impact1", "Chaser", 17);
    for (SoundCue& c : impact2)
        Bind(c, "Impact2", "Chaser", 18);
    Bind(emoteM, "ACEmoteM", "Chaser", 11);
    Bind(emoteF, "ACEmoteF", "Chaser", 13);
    Bind(emote2M, "ACEmote2M", "Chaser", 12);
    Bind(emote2F, "ACEmote2F", "Chaser", 14);
    Bind(ramball, "ACRamball", "Chaser", 4);
    // Dropping the handlers first keeps a second Start without a Stop between from hooking them
    // twice.
    Subscribe(false);
    Subscribe(true);
}

void ChaserSounds::Stop()
{
    StopAll();
    muted = 1;
    Subscribe(false);
}

// Silences all chaser cues at once, without fades.
void ChaserSounds::StopAll()
{
    for (SoundCue* c : {&boostCharge, &dodge, &reboost, &broomTurn, &lobbetCatch, &lobbetStart, &moveFailed,
                        &emoteM, &emoteF, &emote2M, &emote2F, &ramball})
        c->Stop();
    for (int i = 0; i < 3; ++i)
    {
        impact1[i].Stop();
        impact2[i].Stop();
    }
    // Forgetting the loop's flyer makes the next valid render event count as a change of flyer, so
    // the broom loop goes through its quiet spell again.
    loopFlyer = -1;
}

// Adding and removing share this one list, so a handler entered here is also dropped by Stop.
void ChaserSounds::Subscribe(bool on)
{
    Hook<CutSceneFlagEvent>(on, this, &ChaserSounds::OnPlayStart);
    Hook<CatchEvent>(on, this, &ChaserSounds::OnBallTouch);
    Hook<LobbetTakenEvent>(on, this, &ChaserSounds::OnCatch);
    Hook<TackleEvent>(on, this, &ChaserSounds::OnTackle);
    Hook<RamballHitEvent>(on, this, &ChaserSounds::OnRamballHit);
    Hook<DodgeEvent>(on, this, &ChaserSounds::OnDodge);
    Hook<MoveFailedEvent>(on, this, &ChaserSounds::OnMoveFailed);
    Hook<KickOffCueEvent>(on, this, &ChaserSounds::OnKickOff);
    Hook<PlayerMoveEvent>(on, this, &ChaserSounds::OnThrow);
    Hook<SelectedPlayerEvent>(on, this, &ChaserSounds::OnCarrier);
    Hook<FlyerRenderStateEvent>(on, this, &ChaserSounds::OnFlyers);
    Hook<MatchEndEvent>(on, this, &ChaserSounds::OnMatchEnd);
    Hook<BarChangeEvent>(on, this, &ChaserSounds::OnMatchProgress);
}

// Each team has three cues so that close impacts can overlap. The first idle one is taken; team 1
// uses the second bank and any other value the first.
void ChaserSounds::PlayImpact(std::int32_t team, std::uint32_t id)
{
    SoundCue* cues = team == 1 ? impact2 : impact1;
    for (int i = 0; i < 3; ++i)
        if (!cues[i].Playing())
        {
            Play(cues[i], id);
            return;
        }
    // With all three busy the first cue is cut, whichever of them started earliest, so a fourth
    // impact is still heard.
    cues[0].Stop();
    Play(cues[0], id);
}

// Picks the voice by team and gender. For team 1 it also sets the timer that Update counts down,
// so an emote caused by a catch or tackle puts off the next timed one.
void ChaserSounds::Emote(std::int32_t team, bool female)
{
    if (team == 1)
    {
        // Two seconds plus a random part: a draw of 16384 adds one second, which makes 3 seconds
        // or about 180 updates.
        emoteTimer = 2.0f + static_cast<float>(Random_Next()) / 16384.0f;
        Play(female ? emote2F : emote2M, kEmote);
    }
    else
        Play(female ? emoteF : emoteM, kEmote);
}

void ChaserSounds::OnPlayStart(CutSceneFlagEvent*)
{
    muted = 0;
}

void ChaserSounds::OnBallTouch(CatchEvent* e)
{
    if (muted)
        return;
    // The facts give the team that selects both banks; gender 0 selects the female cue.
    const EventActorFacts f = FactsOf(e->catcher);
    Emote(f.team, f.gender == 0);
    PlayImpact(f.team, kImpact);
}

void ChaserSounds::OnCatch(LobbetTakenEvent* e)
{
    if (muted)
        return;
    const EventActorFacts f = FactsOf(e->player);
    // Flag 0 sounds as an impact in the team's bank, while other values use the single catch cue.
    // The emote follows in both cases.
    if (e->flag == 0)
        PlayImpact(f.team, 6);
    else
        Play(lobbetCatch, kCatch);
    Emote(f.team, f.gender == 0);
}

void ChaserSounds::OnTackle(TackleEvent* e)
{
    if (muted)
        return;
    const EventActorFacts f = FactsOf(e->player);
    Emote(f.team, f.gender == 0);
    PlayImpact(f.team, e->flag ? kHands : kImpact);
}

void ChaserSounds::OnRamballHit(RamballHitEvent* e)
{
    // Only a hit on an actor with control 1 sounds here; BeaterSounds answers the same event for
    // control 2, so one hit never triggers both.
    if (!muted && FactsOf(e->player).control == 1)
        Play(ramball, kHit);
}

void ChaserSounds::OnDodge(DodgeEvent*)
{
    if (!muted)
        Play(dodge, kDodge);
}

void ChaserSounds::OnMoveFailed(MoveFailedEvent* e)
{
    // A failure reported again while the cue still sounds is ignored, so repeated attempts do not
    // restart it.
    if (!muted && e->flag == 0 && !moveFailed.Playing())
        Play(moveFailed, kFail);
}

// Reopens the sounds after a match end. The negative timer switches timed emotes off until an
// emote or throw of team 1 sets it again.
void ChaserSounds::OnKickOff(KickOffCueEvent* e)
{
    muted = 0;
    emoteTimer = -1.0f;
    if (e->closing == 0 && e->second == 0 && !lobbetStart.Playing())
        Play(lobbetStart, kStart);
}

void ChaserSounds::OnThrow(PlayerMoveEvent* e)
{
    // Only move codes 0 and 2 make a sound; the rest leave cues and timer alone.
    if (muted || (e->moveCode != 0 && e->moveCode != 2))
        return;
    // The record names the thrower by its global number, team x 7 + position.
    const std::int32_t team = e->player >= 7 && e->player < 14 ? 1 : 0;
    // Code 0 plays the short throw and code 2 the neutral sound. Both borrow an emote cue, so a
    // throw and an emote on that cue share one handle. Player 9, for example, is position 2 of
    // team 1 and uses emote2F.
    const std::uint32_t sound = e->moveCode == 0 ? kThrowShort : kNeutral;
    if (team == 1)
    {
        emoteTimer = 2.0f + static_cast<float>(Random_Next()) / 16384.0f;
        Play(emote2F, sound);
    }
    else
        Play(emoteF, sound);
}

// Only stores the id; OnFlyers notices the change against loopFlyer and restarts the quiet spell.
void ChaserSounds::OnCarrier(SelectedPlayerEvent* e)
{
    if (e->team == 0)
        flyer = e->third;
}

// Drives the broom loop from the listened rider's record and notes for Update whether that rider
// is boosting.
void ChaserSounds::OnFlyers(FlyerRenderStateEvent* e)
{
    if (muted)
        return;
    const FlyerRenderRecord* r = Listened(e, flyer);
    // The loop stops when the record is missing, invalid or of another role. loopFlyer is kept, so
    // the same rider coming back is heard without a new quiet spell.
    if (r == nullptr || !r->valid || r->role != 0)
    {
        broomTurn.Stop();
        return;
    }
    // A new rider silences the loop for ten render events, this one included: quiet goes from 10
    // to 9 here, reaches 0 on the tenth, and the eleventh sets the volume.
    if (static_cast<std::int32_t>(flyer) != loopFlyer)
    {
        loopFlyer = static_cast<std::int32_t>(flyer);
        quiet = kQuietEvents;
        broomTurn.SetVolume(0.0f);
    }
    if (quiet > 0)
    {
        --quiet;
        return;
    }
    // Starts at zero because the real level is set from the speed a few lines below.
    if (!broomTurn.Playing())
        broomTurn.PlayAt(0.0f, kTurn, kOrigin);
    flyerFlag = r->commandKind1;
    boosting = r->commandValue != 0.0f ? 1 : 0;
    broomTurn.SetVolume(BroomLoopVolume(r->velocity.x, r->velocity.y, r->velocity.z));
}

// Nothing is updated while muted, so whatever sets muted must stop the cues outright; a fade would
// never finish.
void ChaserSounds::Update()
{
    if (muted)
        return;
    // The boost cue is kept sounding while the flag is set and played again if it ends.
    if (boosting && !boostCharge.Playing())
        Play(boostCharge, kBoost);
    else if (!boosting && boostCharge.Playing() && !boostCharge.FadingOut())
    {
        // When the boost ends the sound starts afresh and fades over half a second. Play comes
        // first because it clears fadingOut, which FadeOut then sets; the FadingOut test keeps
        // this branch from repeating every frame.
        Play(boostCharge, kBoost);
        boostCharge.FadeOut(500.0f);
    }
    for (SoundCue* c : {&boostCharge, &dodge, &reboost, &broomTurn, &lobbetCatch, &lobbetStart, &moveFailed,
                        &emoteM, &emoteF, &emote2M, &emote2F, &ramball})
        c->Update(kOrigin);
    for (int i = 0; i < 3; ++i)
    {
        impact1[i].Update(kOrigin);
        impact2[i].Update(kOrigin);
    }
    const std::int32_t kind = ChallengeKind();
    // Timed emotes run only in challenge kinds 2 and 5, and only while the timer is above zero.
    if ((kind == 2 || kind == 5) && emoteTimer > 0.0f)
    {
        // Each update counts as a sixtieth of a second, so the delay is right only at 60 updates a
        // second. When it runs out, Emote sets the timer again and so keeps the cycle going.
        emoteTimer -= 1.0f / 60.0f;
        if (emoteTimer <= 0.0f)
            Emote(1, true);
    }
}

// Closes the sounds until a play start or kick-off. The ten seconds hold only if play resumes
// through OnPlayStart, since OnKickOff overwrites them with -1.
void ChaserSounds::OnMatchEnd(MatchEndEvent*)
{
    emoteTimer = 10.0f;
    StopAll();
    muted = 1;
}

void ChaserSounds::OnMatchProgress(BarChangeEvent*)
{
    StopAll();
    muted = 1;
}

BeaterSounds& BeaterSounds::Get()
{
    static BeaterSounds sounds;
    return sounds;
}

void BeaterSounds::Start()
{
    muted = 0;
    flyer = 0;
    // Slot 3 has no map in any data set: the beater cues stay silent.
    Bind(hitByRamball, "ABHitByRamball", "Beater", 3);
    Bind(broomFalling, "ABBroomFalling", "Beater", 3);
    Subscribe(false);
    Subscribe(true);
}

void BeaterSounds::Stop()
{
    hitByRamball.Stop();
    broomFalling.Stop();
    muted = 1;
    Subscribe(false);
}

// Runs even when muted, which costs little because SoundCue::Update returns at once for a cue
// without a handle.
void BeaterSounds::Update()
{
    hitByRamball.Update(kOrigin);
    broomFalling.Update(kOrigin);
}

void BeaterSounds::Subscribe(bool on)
{
    Hook<RamballHitEvent>(on, this, &BeaterSounds::OnRamballHit);
    Hook<SelectedPlayerEvent>(on, this, &BeaterSounds::OnCarrier);
    Hook<MatchEndEvent>(on, this, &BeaterSounds::OnMatchEnd);
    Hook<BarChangeEvent>(on, this, &BeaterSounds::OnMatchProgress);
}

void BeaterSounds::OnRamballHit(RamballHitEvent* e)
{
    if (muted || FactsOf(e->player).control != 2)
        return;
    Play(hitByRamball, kHit);
    Play(broomFalling, kDive);
}

// Keeps the id of the rider selected for team 0; selections of other teams are ignored.
void BeaterSounds::OnCarrier(SelectedPlayerEvent* e)
{
    if (e->team == 0)
        flyer = e->third;
}

void BeaterSounds::OnMatchEnd(MatchEndEvent*)
{
    hitByRamball.Stop();
    broomFalling.Stop();
    muted = 1;
}

void BeaterSounds::OnMatchProgress(BarChangeEvent*)
{
    // Null will do because OnMatchEnd does not read its event. If it ever does, this call must
    // change with it.
    OnMatchEnd(nullptr);
}

namespace
{

// Index into cues, kSeekerNames and kSeekerSounds alike, so the order here must match both tables.
// A new cue needs an entry in each and a higher kCues.
enum Seeker
{
    kSwoop,
    kFly,
    kBarrelRoll,
    kBoost1Start,
    kBoost1Loop,
    kBoost2Start,
    kBoost2Loop,
    kSlipLoop,
    kSlipOneShot,
    kReboostCue,
    kBroomHigh,
    kBroomLow,
    kCloak
};
// The array size is fixed by kCues, so a forgotten name would compile as a null pointer.
const char* const kSeekerNames[SeekerSounds::kCues] = {
    "ASSwoop",      "ASFly",        "ASBarrelRoll", "AS1BoostSt", "AS1BoostLp", "AS2SBoostSt", "AS2BoostLp",
    "ASSlipStrmLp", "ASSlipStrmOs", "ASReboost",    "BrmHigh",    "BrmLow",     "Cloak"};
// Several cues share one sound id: the four boost cues all use kBoost. They remain separate cues
// with their own names and handles.
const std::uint32_t kSeekerSounds[SeekerSounds::kCues] = {
    kWhoosh, kFlying, 76, kBoost, kBoost, kBoost, kBoost, 73, 73, kReboost, 20, 18, 58};

} // namespace

SeekerSounds& SeekerSounds::Get()
{
    static SeekerSounds sounds;
    return sounds;
}

void SeekerSounds::Start()
{
    duel = active = slip = 0;
    flyer = 0;
    position = TbVector3{};
    // The swoop cue takes its sound from slot 9, all the others from slot 21.
    for (int i = 0; i < kCues; ++i)
        Bind(cues[i], kSeekerNames[i], "Seeker", i == kSwoop ? 9 : 21);
    Subscribe(false);
    Subscribe(true);
}

void SeekerSounds::Stop()
{
    StopAll();
    Subscribe(false);
}

void SeekerSounds::StopAll()
{
    for (SoundCue& c : cues)
        c.Stop();
}

// Moves all cues to the last known position, which OnFlyers keeps up to date.
void SeekerSounds::Update()
{
    for (SoundCue& c : cues)
        c.Update(position);
}

void SeekerSounds::Subscribe(bool on)
{
    Hook<GlintetEvent>(on, this, &SeekerSounds::OnGlintet);
    Hook<PowerUpPickupEvent>(on, this, &SeekerSounds::OnPowerUp);
    Hook<SelectedPlayerEvent>(on, this, &SeekerSounds::OnCarrier);
    Hook<FlyerRenderStateEvent>(on, this, &SeekerSounds::OnFlyers);
    Hook<MatchEndEvent>(on, this, &SeekerSounds::OnMatchEnd);
    Hook<ChallengeOverEvent>(on, this, &SeekerSounds::OnResult);
}

// Call after changing duel or slip. With duel 1 and slip 0 the volumes are high 1, low 0 and
// stream 0.
void SeekerSounds::Layers()
{
    // The high broom loop carries the duel, the low one the chase outside it, the slip-stream its own.
    const float high = duel ? 1.0f : 0.0f, low = duel ? 0.0f : 1.0f, stream = slip ? 1.0f : 0.0f;
    for (const auto& [cue, volume] : {std::pair{kBroomHigh, high}, {kBroomLow, low}, {kSlipLoop, stream}})
    {
        SoundCue& c = cues[cue];
        // Only an audible layer is started. One turned down to zero keeps running, because
        // SetVolume clears fadingOut, and so comes back without starting over.
        if (volume > 0.0f && !c.Playing())
            c.PlayAt(volume, kSeekerSounds[cue], position);
        else
            c.SetVolume(volume);
    }
}

// Codes 4, 5, 18, 19 and 25 count only for an actor of team 0; codes 8 and 9 act for either team.
void SeekerSounds::OnGlintet(GlintetEvent* e)
{
    const bool ours = FactsOf(e->actor).team == 0;
    switch (e->code)
    {
        case 4:
            if (!ours)
                break;
            duel = 1;
            Layers();
            // The flying loop begins anew and rises over half a second. FadeTo must come after
            // PlayAt, which sets the fader outright.
            cues[kFly].Stop();
            cues[kFly].PlayAt(0.0f, kFlying, position);
            cues[kFly].FadeTo(1.0f, 500.0f);
            break;
        case 5:
            if (!ours)
                break;
            duel = 0;
            Layers();
            // The fades follow Layers because its SetVolume clears fadingOut; with the flag set
            // again, the high loop is stopped once its volume is zero.
            cues[kFly].FadeOut(500.0f);
            cues[kBroomHigh].FadeOut(500.0f);
            break;
        case 8:
            StopAll();
            break;
        case 9:
            active = 1;
            break;
        case 18:
        case 19:
        {
            const std::uint8_t on = e->code == 18 ? 1 : 0;
            // Only a change counts: a second 18 in a row neither resets the layers nor repeats the
            // reboost sound.
            if (!ours || slip == on)
                break;
            slip = on;
            Layers();
            if (!duel)
                Play(cues[kReboostCue], kReboost, position);
            break;
        }
        case 25:
            if (ours)
                Play(cues[kReboostCue], kReboost, position);
            break;
        default:
            break;
    }
}

void SeekerSounds::OnPowerUp(PowerUpPickupEvent*)
{
    Play(cues[kReboostCue], kReboost, position);
}

void SeekerSounds::OnCarrier(SelectedPlayerEvent* e)
{
    if (e->team == 0)
        flyer = e->third;
}

// Without a valid record of role 2 the last position stays, so sounding cues hold their place.
void SeekerSounds::OnFlyers(FlyerRenderStateEvent* e)
{
    const FlyerRenderRecord* r = Listened(e, flyer);
    if (r && r->valid && r->role == 2)
        position = ToTb(r->displayPosition);
}

void SeekerSounds::OnMatchEnd(MatchEndEvent*)
{
    StopAll();
    duel = active = 0;
}

void SeekerSounds::OnResult(ChallengeOverEvent*)
{
    StopAll();
    duel = active = 0;
}

BroomAmbience& BroomAmbience::Get()
{
    static BroomAmbience sounds;
    return sounds;
}

void BroomAmbience::Start()
{
    muted = 0;
    flyer = 0;
    events = 0;
    level = 0.0f;
    Bind(ambience, "BrmAmbience", "Chaser", 23);
    Bind(start, "BrmStart", "Chaser", 23);
    Subscribe(false);
    Subscribe(true);
}

void BroomAmbience::Stop()
{
    ambience.Stop();
    start.Stop();
    muted = 1;
    Subscribe(false);
}

void BroomAmbience::Update()
{
    ambience.Update(kOrigin);
    start.Update(kOrigin);
}

void BroomAmbience::Subscribe(bool on)
{
    Hook<CutSceneFlagEvent>(on, this, &BroomAmbience::OnPlayStart);
    Hook<FlyerRenderStateEvent>(on, this, &BroomAmbience::OnFlyers);
    Hook<SelectedPlayerEvent>(on, this, &BroomAmbience::OnCarrier);
    Hook<MatchEndEvent>(on, this, &BroomAmbience::OnMatchEnd);
    Hook<BarChangeEvent>(on, this, &BroomAmbience::OnMatchProgress);
}

// Opens the ambience again after a match end and plays the start sound.
void BroomAmbience::OnPlayStart(CutSceneFlagEvent*)
{
    muted = 0;
    Play(start, kStart);
}

// Sets the ambience level by how many other riders are close to the listened one.
void BroomAmbience::OnFlyers(FlyerRenderStateEvent* e)
{
    // The count is taken on the first unmuted event and then on every eleventh (0, 11, 22). Muted
    // events are not counted, as the test ends before the increment.
    if (muted || events++ % 11 != 0)
        return;
    const FlyerRenderRecord* me = Listened(e, flyer);
    if (me == nullptr || !me->valid)
        return;
    int near = 0;
    for (int i = 0; i < FlyerRenderStateEvent::kFlyers; ++i)
    {
        const FlyerRenderRecord& r = e->records[i];
        // The listened rider, invalid records and role 1 do not add to the crowd.
        if (static_cast<std::uint32_t>(i) == flyer || !r.valid || r.role == 1)
            continue;
        const float dx = r.displayPosition.x - me->displayPosition.x,
                    dy = r.displayPosition.y - me->displayPosition.y,
                    dz = r.displayPosition.z - me->displayPosition.z;
        // Compares squared distances, so 400 means a radius of 20 units and no square root is
        // needed.
        if (dx * dx + dy * dy + dz * dz < 400.0f)
            ++near;
    }
    // Each nearby rider adds a tenth, up to full volume.
    level = near * 0.1f > 1.0f ? 1.0f : near * 0.1f;
    // Three riders give 0.3 and twelve are capped at 1. With nobody near, a running loop goes to
    // zero but is not stopped, so it can rise again without a restart.
    if (level > 0.0f && !ambience.Playing())
        ambience.PlayAt(level, kAmbience, kOrigin);
    else
        ambience.SetVolume(level);
}

void BroomAmbience::OnCarrier(SelectedPlayerEvent* e)
{
    if (e->team == 0)
        flyer = e->third;
}

void BroomAmbience::OnMatchEnd(MatchEndEvent*)
{
    ambience.Stop();
    start.Stop();
    muted = 1;
}

void BroomAmbience::OnMatchProgress(BarChangeEvent*)
{
    OnMatchEnd(nullptr);
}
