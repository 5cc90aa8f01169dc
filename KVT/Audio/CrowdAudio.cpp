/*
 * Plays the crowd's reactions to match events through two sets of cues, one for the whole match
 * and one for the seeker's part. Start creates the cues, attaches them to map slots and hooks the
 * handlers; these start, fade or stop cues, and Update carries the cues on each frame. In
 * CrowdAudio the flag ended blocks most handlers from the final release until a reset or a new
 * Start. In SeekerCrowdAudio the flag idle keeps Update from running the cues until the glintet
 * event with code 9 arrives.
 */
#include "Audio/CrowdAudio.h"

#include "Audio/MapSlots.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"

namespace
{

constexpr int kCrowdSlot = 7;
constexpr int kStadiumSlot = 8;
constexpr int kHomeSlot = 0;
constexpr int kAwaySlot = 1;
constexpr int kSeekerSlot = 21;

// The order must match the Seeker enum, since one index picks the name, the cue and the sound
// number counted from kFirstSound. An entry put in the middle shifts the sound numbers of those
// after it.
const char* const kSeekerCues[SeekerCrowdAudio::kCues] = {"SKCrowdLow",      "SKCrowdMid",     "SKCrowdHi",
                                                          "SKCrowdCheer",    "SKCrowdHorns",   "SKCrowdAhhh",
                                                          "SKCrowdGoalHorn", "SKCrowdGoalExpl"};
enum Seeker
{
    kSkLow,
    kSkMid,
    kSkHi,
    kSkCheer,
    kSkHorns,
    kSkAhhh,
    kSkGoalHorn,
    kSkGoalExpl
};

void Bind(SoundCue& cue, const char* name, const char* category, int slot)
{
    cue.Create(name, category);
    // Without a current container the cue is attached to no slot, and it is not looked up again
    // until the next Start.
    MapSlotContainer* maps = MapSlotContainer::Current();
    cue.AttachTo(maps ? maps->Slot(slot) : nullptr);
}

template <class E, class T> void Hook(bool on, T* object, void (T::*fn)(E*))
{
    // An event type without a channel is passed over silently. If its channel appears later, the
    // handler stays unhooked until Subscribe(true) runs again.
    if (!EventType<E>::channel)
        return;
    if (on)
        Router::Subscribe<E>(object, fn);
    else
        Router::UnsubscribeObject<E>(object);
}

} // namespace

CrowdAudio& CrowdAudio::Get()
{
    static CrowdAudio crowd;
    return crowd;
}

void CrowdAudio::Start()
{
    ended = 0;
    Bind(low, "CrowdLow", "Crowd", kCrowdSlot);
    Bind(mid, "CrowdMid", "Crowd", kCrowdSlot);
    Bind(hi, "CrowdHi", "Crowd", kCrowdSlot);
    Bind(cheer, "CrowdCheer", "Crowd", kCrowdSlot);
    Bind(horns, "CrowdHorns", "Crowd", kCrowdSlot);
    Bind(tackle, "CrowdTackle", "Crowd", kCrowdSlot);
    Bind(save, "cSave", "Crowd", kCrowdSlot);
    Bind(goalCheer, "cGoalCheer", "Crowd", kCrowdSlot);
    Bind(goalHorn, "cGoalHorn", "SFX", kStadiumSlot);
    Bind(goalExplosion, "cGoalExplosion", "SFX", kStadiumSlot);
    Bind(stadiumChant, "StadiumChant", "Crowd", kStadiumSlot);
    Bind(homeChant, "HomeChant", "Crowd", kHomeSlot);
    Bind(awayChant, "AwayChant", "Crowd", kAwaySlot);
    Bind(drums, "CrowdDrums", "Crowd", kStadiumSlot);
    // UnsubscribeObject clears what an earlier Start hooked, so each event reaches this object
    // once.
    Subscribe(false);
    Subscribe(true);
}

void CrowdAudio::Stop()
{
    StopAll();
    Subscribe(false);
}

void CrowdAudio::StopAll()
{
    // The fourteen cues are split over two lists here and again in Update; a new cue has to go
    // into both methods, or it would not be stopped or not be advanced.
    for (SoundCue* c : {&low, &mid, &hi, &cheer, &horns, &tackle, &save})
        c->Stop();
    for (SoundCue* c : {&goalCheer, &goalHorn, &goalExplosion, &stadiumChant, &homeChant, &awayChant, &drums})
        c->Stop();
}

void CrowdAudio::Update()
{
    const TbVector3 zero{};
    for (SoundCue* c : {&low, &mid, &hi, &cheer, &horns, &tackle, &save})
        c->Update(zero);
    for (SoundCue* c : {&goalCheer, &goalHorn, &goalExplosion, &stadiumChant, &homeChant, &awayChant, &drums})
        c->Update(zero);
}

void CrowdAudio::Subscribe(bool on)
{
    Hook<TeamControlEvent>(on, this, &CrowdAudio::OnMatchReset);
    Hook<BarStateEvent>(on, this, &CrowdAudio::OnMatchStage);
    Hook<PossessionEvent>(on, this, &CrowdAudio::OnPossession);
    Hook<GoalEvent>(on, this, &CrowdAudio::OnGoal);
    Hook<CutSceneFlagEvent>(on, this, &CrowdAudio::OnPlayStart);
    Hook<CatchEvent>(on, this, &CrowdAudio::OnBallTouch);
    Hook<BarChangeEvent>(on, this, &CrowdAudio::OnMatchProgress);
    Hook<RamballHitEvent>(on, this, &CrowdAudio::OnRamballHit);
    Hook<MatchEndEvent>(on, this, &CrowdAudio::OnMatchEnd);
}

void CrowdAudio::OnMatchReset(TeamControlEvent* e)
{
    // Lifts the block that OnMatchProgress sets; any other reset value leaves it as it is.
    if (e->reset == 0)
        ended = 0;
}

void CrowdAudio::OnMatchStage(BarStateEvent* e)
{
    if (ended)
        return;
    const std::int32_t stage = e->zone;
    const std::int32_t sub = e->possessingTeam;
    if (stage < 0 || stage > 3 || sub < 0 || sub > 1)
        return;
    const TbVector3 zero{};
    if (sub == 0)
    {
        // With sub 0, stages 0 and 2 quieten all three loops, while 1 and 3 bring up low and mid
        // with a cheer, and stage 1 adds hi.
        if (stage == 0 || stage == 2)
        {
            low.FadeOut(3000);
            mid.FadeOut(3000);
            hi.FadeOut(3000);
            return;
        }
        // Started at volume 0 and then faded to 1, so the loop swells in; starting at full volume
        // would leave the fade nothing to do.
        low.PlayAt(0.0f, kLow, zero);
        low.FadeTo(1.0f, 1000);
        mid.PlayAt(0.0f, kMid, zero);
        mid.FadeTo(1.0f, 1000);
        if (stage == 1)
        {
            hi.PlayAt(0.0f, kHi, zero);
            hi.FadeTo(1.0f, 1000);
        }
        cheer.PlayAt(1.0f, kCheer, zero);
        return;
    }
    // Sub-stage 1: the top loop fades away; the others follow the stage.
    hi.FadeOut(3000);
    if (stage == 0 || stage == 2)
    {
        low.FadeOut(3000);
        mid.FadeOut(3000);
        return;
    }
    low.PlayAt(0.0f, kLow, zero);
    low.FadeTo(1.0f, 1000);
    mid.PlayAt(0.0f, kMid, zero);
    mid.FadeTo(1.0f, 1000);
}

void CrowdAudio::OnPossession(PossessionEvent* e)
{
    if (ended || e->holder == nullptr)
        return;
    const TbVector3 zero{};
    // A change of holder puts the low loop back to full and cuts the top one. The cheer or tackle
    // sound below also needs the ball to have been won in play.
    if (e->changed)
    {
        low.PlayAt(1.0f, kLow, zero);
        hi.Stop();
    }
    if (e->changed && e->wonInPlay)
    {
        // The landed record's word 2 is the holder's team.
        if (e->playerIndex == 0)
            cheer.PlayAt(1.0f, kCheer, zero);
        else
            tackle.PlayAt(1.0f, kTackle, zero);
    }
}

void CrowdAudio::OnGoal(GoalEvent* e)
{
    if (ended)
        return;
    const TbVector3 zero{};
    // Both teams get a cheer, a horn and an explosion. Team 0 adds the top loop and the goal
    // cheer, team 1 the drums, and other team values play nothing.
    if (e->team == 0)
    {
        hi.PlayAt(1.0f, kHi, zero);
        cheer.PlayAt(1.0f, kCheer, zero);
        goalHorn.Schedule(kGoalFadeIn, kGoalHorn, kGoalHold, 404);
        goalExplosion.PlayAt(1.0f, kGoalExplosion, zero);
        goalCheer.Schedule(kGoalFadeIn, kGoalCheer, kGoalHold, 200);
    }
    else if (e->team == 1)
    {
        cheer.PlayAt(1.0f, kCheer, zero);
        goalHorn.Schedule(kGoalFadeIn, kGoalHorn, kGoalHold, 200);
        goalExplosion.PlayAt(1.0f, kGoalExplosion, zero);
        drums.Schedule(kGoalFadeIn, kDrums, kGoalHold, 200);
    }
}

void CrowdAudio::OnPlayStart(CutSceneFlagEvent*)
{
    if (ended)
        return;
    // The low loop is left alone, so the crowd does not fall silent when play starts.
    mid.FadeOut(4000);
    hi.FadeOut(4000);
}

void CrowdAudio::OnBallTouch(CatchEvent* e)
{
    // The null test must come before side is read. Only a catcher of side 1 gets the save sound.
    if (ended || e->catcher == nullptr || e->catcher->side != 1)
        return;
    hi.Stop();
    save.PlayAt(1.0f, kSave, TbVector3{});
}

void CrowdAudio::OnMatchProgress(BarChangeEvent* e)
{
    if (ended || e->release != 1)
        return;
    low.FadeOut(5000);
    if (mid.Playing())
        mid.FadeOut(3000);
    if (hi.Playing())
        hi.FadeOut(2000);
    // From here the guarded handlers return at once, so no late event can bring a loop back up
    // during the fades. Update does not look at ended and goes on advancing them.
    ended = 1;
}

void CrowdAudio::OnRamballHit(RamballHitEvent*)
{
    if (ended)
        return;
    tackle.PlayAt(1.0f, kTackle, TbVector3{});
}

void CrowdAudio::OnMatchEnd(MatchEndEvent*)
{
    // Not guarded by ended, because the fades begun by OnMatchProgress may still be running and
    // are cut here.
    StopAll();
}

SeekerCrowdAudio& SeekerCrowdAudio::Get()
{
    static SeekerCrowdAudio crowd;
    return crowd;
}

void SeekerCrowdAudio::Start()
{
    idle = 1;
    wasPlaying = 0;
    for (int i = 0; i < kCues; ++i)
        Bind(cues[i], kSeekerCues[i], "Seeker", kSeekerSlot);
    Subscribe(false);
    Subscribe(true);
}

void SeekerCrowdAudio::Stop()
{
    StopAll();
    Subscribe(false);
}

void SeekerCrowdAudio::StopAll()
{
    for (SoundCue& c : cues)
        c.Stop();
}

void SeekerCrowdAudio::Subscribe(bool on)
{
    Hook<BarChangeEvent>(on, this, &SeekerCrowdAudio::OnMatchProgress);
    Hook<MatchEndEvent>(on, this, &SeekerCrowdAudio::OnMatchEnd);
    Hook<GlintetEvent>(on, this, &SeekerCrowdAudio::OnGlintet);
}

void SeekerCrowdAudio::Update()
{
    if (idle)
    {
        // Runs on the first idle Update after the loops were in use; clearing wasPlaying saves the
        // stops on later frames. Cues outside the three loops, such as the goal horn, are not
        // stopped here.
        if (wasPlaying)
        {
            cues[kSkLow].Stop();
            cues[kSkMid].Stop();
            cues[kSkHi].Stop();
            wasPlaying = 0;
        }
        return;
    }
    const TbVector3 zero{};
    for (SoundCue& c : cues)
        c.Update(zero);
    // The two outer loops keep drifting down towards the floor, each fade of a drawn length.
    for (int i : {kSkLow, kSkHi})
    {
        SoundCue& c = cues[i];
        // Equal values mean the last fade has arrived, so a running fade is not restarted each
        // frame. A draw of 3700 leaves 700 after the modulo and gives a length of 1200. The middle
        // loop is not in the list and keeps the level its own fade gave it.
        if (c.Fader().current == c.Fader().target)
            c.FadeTo(kLoopFloor, static_cast<float>(500 + AudioRandom::Next() % 1500));
    }
}

void SeekerCrowdAudio::OnMatchProgress(BarChangeEvent*) {}

void SeekerCrowdAudio::OnMatchEnd(MatchEndEvent*)
{
    StopAll();
}

void SeekerCrowdAudio::OnGlintet(GlintetEvent* e)
{
    const TbVector3 zero{};
    auto play = [&](int cue) { cues[cue].PlayAt(1.0f, kFirstSound + static_cast<std::uint32_t>(cue), zero); };
    switch (e->code)
    {
        case 9:
            // Opens Update for the cues and arms its clean-up branch, which needs wasPlaying to
            // stop the loops later.
            idle = 0;
            wasPlaying = 1;
            for (int i : {kSkLow, kSkMid})
            {
                cues[i].PlayAt(0.0f, kFirstSound + static_cast<std::uint32_t>(i), zero);
                cues[i].FadeTo(0.5f, 1000);
            }
            play(kSkHi);
            break;
        case 8:
            play(kSkGoalHorn);
            // The loops are not stopped here but by the next Update, which finds idle set; the
            // horn just started is left out of that stop.
            idle = 1;
            break;
        case 13:
            play(kSkCheer);
            break;
        case 15:
            play(kSkHorns);
            break;
        case 17:
            play(kSkAhhh);
            break;
        case 24:
            play(kSkGoalExpl);
            break;
        default:
            break;
    }
}
