/*
 * Plays the sounds of the attacking balls and of the small ball, with one sound object for each.
 * Events start sounds at once and record where a ball is, and Update moves the cues along with it.
 * For the attacking balls Update also starts and fades the flight sound by the state the events
 * left; the small ball's flight starts directly from its event. Both bind their cues before
 * hooking the events, so no handler meets an unbound cue.
 */
#include "Audio/BallSounds.h"

#include "Audio/SoundObjects_local.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"

using namespace audio_local;

namespace
{

enum : std::uint32_t
{
    kHit = 9,
    kTurn = 12,
    kFlying = 14,
    kFlyBy = 26,
    kSuck = 72,
    kBang = 74,
    kMissile = 75
};

// Frames between two turns of the small ball at the least.
constexpr std::int32_t kTurnFrames = 25;

void Play(SoundCue& cue, std::uint32_t sound, const TbVector3& at = TbVector3{})
{
    cue.PlayAt(1.0f, sound, at);
}

} // namespace

AttackingBallSounds& AttackingBallSounds::Get()
{
    static AttackingBallSounds sounds;
    return sounds;
}

void AttackingBallSounds::Start()
{
    muted = paused = 0;
    active[0] = active[1] = 0;
    position = TbVector3{};
    Bind(hit, "RamballHit", "SFX", 4);
    Bind(fly, "RamballFly", "SFX", 4);
    Bind(flyBy, "RamballFlyBy", "SFX", 4);
    Bind(summon, "RamballSummon", "SFX", 24);
    Subscribe(false);
    Subscribe(true);
}

void AttackingBallSounds::Stop()
{
    StopAll();
    Subscribe(false);
}

void AttackingBallSounds::StopAll()
{
    for (SoundCue* c : {&hit, &fly, &flyBy, &summon})
        c->Stop();
}

void AttackingBallSounds::Subscribe(bool on)
{
    Hook<RamballHitEvent>(on, this, &AttackingBallSounds::OnHit);
    Hook<RamballLaunchEvent>(on, this, &AttackingBallSounds::OnLaunch);
    Hook<RamballStrikeEvent>(on, this, &AttackingBallSounds::OnContact);
    Hook<BallRenderStateEvent>(on, this, &AttackingBallSounds::OnBall);
    Hook<CutSceneEvent>(on, this, &AttackingBallSounds::OnCutscene);
    Hook<MatchEndEvent>(on, this, &AttackingBallSounds::OnMatchEnd);
}

void AttackingBallSounds::Update()
{
    if (muted)
        return;
    // One cue serves both balls: it is started again whenever it has run out while either is
    // active, and faded when neither is. The FadingOut test keeps the fade from starting anew on
    // every call.
    const bool any = active[0] || active[1];
    if (any && !fly.Playing())
        Play(fly, kFlying, position);
    else if (!any && fly.Playing() && !fly.FadingOut())
        fly.FadeOut(2000.0f);
    hit.Update(TbVector3{});
    fly.Update(position);
    flyBy.Update(TbVector3{});
    summon.Update(TbVector3{});
}

void AttackingBallSounds::OnHit(RamballHitEvent*)
{
    if (!muted)
        Play(summon, kMissile);
}

void AttackingBallSounds::OnLaunch(RamballLaunchEvent*)
{
    if (!muted)
        Play(summon, kMissile);
}

void AttackingBallSounds::OnContact(RamballStrikeEvent* e)
{
    if (muted)
        return;
    // A strike with command set plays the fly-by as well as the hit.
    if (e->command)
        Play(flyBy, kFlyBy);
    Play(hit, kHit);
}

void AttackingBallSounds::OnBall(BallRenderStateEvent* e)
{
    if (e->ballKind != 1)
        return;
    const std::uint8_t on = e->stateFlag == 1 ? 1 : 0;
    // The mask keeps the index at 0 or 1. Both balls share one position, so the last active ball
    // to report places the flight sound.
    active[e->ballIndex & 1] = on;
    if (on)
    {
        // A live ball lifts the mute that OnMatchEnd sets, so play can go on without a new Start.
        muted = 0;
        position = TbVector3{e->displayPosition.x, e->displayPosition.y, e->displayPosition.z};
    }
}

void AttackingBallSounds::OnCutscene(CutSceneEvent* e)
{
    paused = e->state != 1 ? 1 : 0;
}

void AttackingBallSounds::OnMatchEnd(MatchEndEvent*)
{
    StopAll();
    // Cleared along with the cues, or a stale flag would keep the flight sound going once the mute
    // is lifted.
    active[0] = active[1] = 0;
    muted = 1;
}

SmallBallSounds& SmallBallSounds::Get()
{
    static SmallBallSounds sounds;
    return sounds;
}

void SmallBallSounds::Start()
{
    position = TbVector3{};
    countdown = kTurnFrames;
    Bind(fly, "GlintetFly", "SFX", 22);
    Bind(explosion, "GlintetExpl", "SFX", 22);
    Bind(turn, "GlintetTurn", "SFX", 22);
    Bind(burn, "GlintetBBurn", "SFX", 9);
    Subscribe(false);
    Subscribe(true);
}

void SmallBallSounds::Stop()
{
    StopAll();
    Subscribe(false);
}

void SmallBallSounds::StopAll()
{
    for (SoundCue* c : {&fly, &explosion, &turn, &burn})
        c->Stop();
}

void SmallBallSounds::Subscribe(bool on)
{
    Hook<BallRenderStateEvent>(on, this, &SmallBallSounds::OnBall);
    Hook<GlintetEvent>(on, this, &SmallBallSounds::OnGlintet);
    Hook<MatchEndEvent>(on, this, &SmallBallSounds::OnMatchEnd);
}

void SmallBallSounds::Update()
{
    for (SoundCue* c : {&fly, &explosion, &turn, &burn})
        c->Update(position);
    // The countdown also runs while nothing flies and then waits at 0, so a flight that begins
    // after that gets its first turn at the next Update.
    if (fly.Playing() && countdown <= 0)
    {
        // A turn now and then, at a drawn interval.
        countdown = kTurnFrames + static_cast<std::int32_t>(AudioRandom::Next() >> 16) % kTurnFrames;
        // A turn that is still sounding is left alone, though the next interval is already drawn.
        // The remainder is below 25: a remainder of 10 gives 35 updates.
        if (!turn.Playing())
            Play(turn, kTurn, position);
    }
    else if (countdown > 0)
        --countdown;
}

void SmallBallSounds::OnBall(BallRenderStateEvent* e)
{
    // While the flight sound is silent the position keeps its last value, and the next flight
    // sound starts from there.
    if (e->ballKind == 2 && fly.Playing())
        position = TbVector3{e->displayPosition.x, e->displayPosition.y, e->displayPosition.z};
}

void SmallBallSounds::OnGlintet(GlintetEvent* e)
{
    // Codes 1 and 9 start the flight sound, even if it is already playing. Code 8 silences all
    // four cues, not just the flight.
    if (e->code == 1 || e->code == 9)
        Play(fly, kFlying, position);
    else if (e->code == 8)
        StopAll();
}

void SmallBallSounds::OnMatchEnd(MatchEndEvent*)
{
    // The hooks remain, so a later event can start the flight sound again.
    StopAll();
}
