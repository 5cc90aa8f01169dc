/*
 * Turns interface, display and challenge events into sounds through three singletons that share
 * the Play and Restart helpers. Start binds the cues and hooks the handlers, a handler picks a cue
 * and a sound id from the event's values, and Update keeps the cues current each frame. Small
 * state fields filter the events, so that repeated or unmatched ones stay silent. Start resets
 * those fields, and must run before events can reach the handlers.
 */
#include "Audio/InterfaceSounds.h"

#include "Audio/SoundObjects_local.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/MatchEvents.h"

using namespace audio_local;

namespace
{

// Plays at the origin, the same position each Update passes, because these sounds have no place in
// the stadium.
void Play(SoundCue& cue, std::uint32_t sound)
{
    cue.PlayAt(1.0f, sound, TbVector3{});
}

// Stops the cue first, so a sound it is still playing is cut off before the new one begins.
void Restart(SoundCue& cue, std::uint32_t sound)
{
    cue.Stop();
    Play(cue, sound);
}

} // namespace

OsdSounds& OsdSounds::Get()
{
    static OsdSounds sounds;
    return sounds;
}

// Unsubscribing before subscribing keeps a second Start without a Stop from hooking the handlers
// twice. The last number given to Bind matches the map slot table: 25 is "osd.map", 8 is
// "stadium.map".
void OsdSounds::Start()
{
    targetActive = ramballReady = 0;
    Bind(target, "SMTarget", "OSD", 25);
    Bind(ramballReadyCue, "RamballReady", "OSD", 25);
    Bind(hudStart, "HudStart", "OSD", 25);
    Bind(hudSparkle, "HudSparkle", "OSD", 25);
    Bind(hudDown, "HudDown", "OSD", 25);
    Bind(hudSpin, "HudSpin", "OSD", 25);
    Bind(hudMoveBar, "HudMoveBar", "OSD", 25);
    Bind(glintetBarFull, "GlintetBarFull", "OSD", 25);
    Bind(hudButton, "HudButton", "OSD", 8);
    Subscribe(false);
    Subscribe(true);
}

void OsdSounds::Stop()
{
    StopAll();
    Subscribe(false);
}

void OsdSounds::StopAll()
{
    for (SoundCue* c : {&target, &ramballReadyCue, &hudStart, &hudSparkle, &hudDown, &hudSpin, &hudMoveBar,
                        &glintetBarFull, &hudButton})
        c->Stop();
}

void OsdSounds::Update()
{
    for (SoundCue* c : {&target, &ramballReadyCue, &hudStart, &hudSparkle, &hudDown, &hudSpin, &hudMoveBar,
                        &glintetBarFull, &hudButton})
        c->Update(TbVector3{});
}

void OsdSounds::Subscribe(bool on)
{
    Hook<SpecialMoveEvent>(on, this, &OsdSounds::OnSpecialMove);
    Hook<RamballReadyEvent>(on, this, &OsdSounds::OnRamballReady);
    Hook<HudSoundEvent>(on, this, &OsdSounds::OnHudSound);
    Hook<BarChangeEvent>(on, this, &OsdSounds::OnMatchProgress);
    Hook<MatchEndEvent>(on, this, &OsdSounds::OnMatchEnd);
}

// Follows one special move through values[2], ignoring events whose values[1] is not 0. Code 0
// opens it, codes 1, 3 and 4 close it with a sound, code 2 closes it without one, and code 5
// sounds but leaves it open. The codes 0, 5, 1, 1 play 79, 13 and 77, and the last 1 is silent
// because targetActive is already 0.
void OsdSounds::OnSpecialMove(SpecialMoveEvent* e)
{
    if (e->values[1] != 0)
        return;
    switch (e->values[2])
    {
        case 0:
            targetActive = 1;
            Restart(target, 79);
            break;
        case 1:
        case 3:
        case 4:
            if (targetActive)
                Restart(target, 77);
            targetActive = 0;
            break;
        case 2:
            targetActive = 0;
            break;
        case 5:
            if (targetActive)
                Restart(target, 13);
            break;
        default:
            break;
    }
}

// Sounds only on the change to ready, and only for team 0. The values 1, 1, 0, 1 play the cue
// twice: at the first 1 and again after the 0 has cleared the flag. A value other than 1 counts as
// not ready.
void OsdSounds::OnRamballReady(RamballReadyEvent* e)
{
    if (e->team != 0)
        return;
    if (e->ready == 1 && ramballReady == 0)
        Restart(ramballReadyCue, 28);
    ramballReady = e->ready == 1 ? 1 : 0;
}

void OsdSounds::OnHudSound(HudSoundEvent* e)
{
    switch (e->code)
    {
        case 1:
            Play(hudStart, 28);
            break;
        case 2:
            Play(hudSpin, 73);
            break;
        case 3:
            Play(hudSparkle, 71);
            break;
        case 4:
            Play(hudDown, 62);
            break;
        case 6:
            Play(hudMoveBar, 66);
            break;
        case 7:
            // Values 1 to 3 select sounds 18 to 20; other values play nothing.
            if (e->value >= 1 && e->value <= 3)
                Play(hudButton, 17 + e->value);
            break;
        case 8:
            // Shares its cue with code 6, so the two sounds are not independent of each other.
            Play(hudMoveBar, 18);
            break;
        default:
            break;
    }
}

void OsdSounds::OnMatchProgress(BarChangeEvent* e)
{
    // A handle of 0 marks an idle cue. A further release while the sound still plays does not
    // start it again.
    if (e->release == 1 && glintetBarFull.Handle() == 0)
        Play(glintetBarFull, 27);
}

// Silences the cues but keeps the handlers hooked, so later events can still play; only Stop
// unsubscribes.
void OsdSounds::OnMatchEnd(MatchEndEvent*)
{
    StopAll();
}

InterfaceSounds& InterfaceSounds::Get()
{
    static InterfaceSounds sounds;
    return sounds;
}

void InterfaceSounds::Start()
{
    // The two counters must differ at the start, or General would take its first call for a second
    // one in the same frame.
    frame = 1;
    genFrame = 0;
    for (SoundCue& c : gen)
        Bind(c, "GenGUI", "GUI", 9);
    Bind(player, "PlayerGUI", "GUI", 9);
    Bind(glintet, "GlintetGUI", "GUI", 9);
    Bind(sparkle, "TxtSparkleGUI", "GUI", 9);
    Bind(card, "SCard", "GUI", 25);
    Hook<AudioNotifyEvent>(false, this, &InterfaceSounds::OnNotify);
    Hook<AudioNotifyEvent>(true, this, &InterfaceSounds::OnNotify);
}

void InterfaceSounds::Stop()
{
    for (SoundCue* c : {&gen[0], &gen[1], &gen[2], &player, &glintet, &sparkle, &card})
        c->Stop();
    Hook<AudioNotifyEvent>(false, this, &InterfaceSounds::OnNotify);
}

void InterfaceSounds::Update()
{
    // Advancing the counter is what lets General play again. Without this call, at most one
    // general sound would be heard.
    ++frame;
    for (SoundCue* c : {&gen[0], &gen[1], &gen[2], &player, &glintet, &sparkle, &card})
        c->Update(TbVector3{});
}

// The first request in a frame wins. If codes 1 and 5 arrive between two updates, 61 plays and 64
// is dropped, not delayed.
void InterfaceSounds::General(std::uint32_t sound)
{
    if (genFrame == frame)
        return;
    genFrame = frame;
    for (SoundCue& c : gen)
        if (c.Handle() == 0)
        {
            Play(c, sound);
            return;
        }
    // Reached when all three cues are busy: the new sound cuts off the one on the first cue.
    Restart(gen[0], sound);
}

// Codes sent to General compete for its one sound a frame. The sparkle, glintet, player and card
// codes have their own cues and bypass that limit. Codes without a case, such as 12, are ignored.
void InterfaceSounds::OnNotify(AudioNotifyEvent* e)
{
    switch (e->code)
    {
        case 1:
        case 2:
        case 3:
        case 4:
            General(61);
            break;
        case 5:
            General(64);
            break;
        case 6:
            General(77);
            break;
        case 7:
            General(63);
            break;
        case 8:
            Play(sparkle, 82);
            break;
        case 9:
            Play(glintet, 26);
            break;
        case 10:
        case 11:
            Play(player, 14);
            break;
        case 13:
            General(80);
            break;
        case 25:
            General(79);
            break;
        case 26:
        case 27:
            Play(card, 71);
            break;
        default:
            break;
    }
}

ChallengeSounds& ChallengeSounds::Get()
{
    static ChallengeSounds sounds;
    return sounds;
}

void ChallengeSounds::Start()
{
    // Both start at 0, so an event carrying 0 before any other value counts as a repeat and plays
    // nothing.
    lastCount = 0;
    lastStateWord = 0;
    Bind(timer, "ChTimer", "OSD", 45);
    Bind(timer2, "ChTimer2", "OSD", 45);
    Bind(countdown1, "ChCountD1", "OSD", 8);
    Bind(countdown2, "ChCountD2", "OSD", 8);
    Bind(pass, "chPass", "OSD", 8);
    Bind(throughHoop, "chThrHoop", "OSD", 8);
    Bind(ambience, "chAmb", "OSD", 43);
    Bind(hitByRamball, "HitByRamball", "SFX", 4);
    Subscribe(false);
    Subscribe(true);
}

void ChallengeSounds::Stop()
{
    StopSeven();
    Subscribe(false);
}

// Leaves timer2 alone, so the sound OnState starts there can play on after the challenge is over.
void ChallengeSounds::StopSeven()
{
    for (SoundCue* c : {&timer, &countdown1, &countdown2, &pass, &throughHoop, &ambience, &hitByRamball})
        c->Stop();
}

void ChallengeSounds::Update()
{
    for (SoundCue* c :
         {&timer, &timer2, &countdown1, &countdown2, &pass, &throughHoop, &ambience, &hitByRamball})
        c->Update(TbVector3{});
}

void ChallengeSounds::Subscribe(bool on)
{
    Hook<ChallengePhaseEvent>(on, this, &ChallengeSounds::OnState);
    Hook<ChallengeProgressEvent>(on, this, &ChallengeSounds::OnProgress);
    Hook<ChallengeRingEvent>(on, this, &ChallengeSounds::OnRing);
    Hook<ChallengeTargetEvent>(on, this, &ChallengeSounds::OnTarget);
    Hook<ChallengeCountdownEvent>(on, this, &ChallengeSounds::OnCountdown);
    Hook<ChallengeOverEvent>(on, this, &ChallengeSounds::OnResult);
}

// The second value selects the meaning: 1 starts the ambience, 0 means the first value holds a
// state word, and others are ignored. The words 15, 15, 1 start the timer once, skip the repeat,
// then stop the timer and play 80 on timer2.
void ChallengeSounds::OnState(ChallengePhaseEvent* e)
{
    if (e->second == 1)
    {
        Play(ambience, 86);
        return;
    }
    if (e->second != 0)
        return;
    const std::int32_t word = static_cast<std::int32_t>(e->first);
    if (word == lastStateWord)
        return;
    // Stored for words without a sound too, so 15, 14, 15 starts the timer twice.
    lastStateWord = word;
    if (word == 15)
        Restart(timer, 71);
    else if (word == 1)
    {
        timer.Stop();
        Play(timer2, 80);
    }
}

void ChallengeSounds::OnProgress(ChallengeProgressEvent* e)
{
    // Entry 0 only fills the table so that values 1 to 3 can index it directly; the range check
    // keeps it from being played.
    static const std::uint32_t kSounds[4] = {0, 77, 66, 27};
    if (e->values[1] >= 1 && e->values[1] <= 3)
        Play(pass, kSounds[e->values[1]]);
}

void ChallengeSounds::OnRing(ChallengeRingEvent* e)
{
    // Runs opposite to the table in OnProgress: 0 gives 27, 1 gives 66 and 2 gives 77.
    static const std::uint32_t kSounds[3] = {27, 66, 77};
    if (e->value <= 2)
        Play(throughHoop, kSounds[e->value]);
}

void ChallengeSounds::OnTarget(ChallengeTargetEvent*)
{
    Play(hitByRamball, 26);
}

// Sounds once per change of number, however often the event repeats. A count of 3, 3, 2, 1, 0
// plays 71 three times, then 85 and 28 together at 0.
void ChallengeSounds::OnCountdown(ChallengeCountdownEvent* e)
{
    const std::int32_t number = static_cast<std::int32_t>(e->count);
    if (number == lastCount)
        return;
    lastCount = number;
    if (number == 0)
    {
        // Uses the same cue as state word 15 in OnState, so the two share one voice.
        Play(timer, 85);
        Play(countdown1, 28);
    }
    else
        Play(countdown2, 71);
}

void ChallengeSounds::OnResult(ChallengeOverEvent*)
{
    StopSeven();
}
