/*
 * Turns game events and console commands into channel volumes. The event handlers change no
 * channel directly: they start or set ramps, which Recompute later advances and multiplies into
 * the channels listing them, while the commands write a channel's fader or mute flag for the same
 * pass to pick up. Start builds the built-in tree, registers it and then subscribes the handlers,
 * so it has to run before others look up a built-in channel as parent. Stop unsubscribes and
 * empties the list, leaving the channels free to be registered again.
 */
#include "Audio/MixingDesk.h"

#include "Audio/AudioTrace.h"
#include "CLI/CLIRegistry.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Resource/ResourceManager.h"

#include <algorithm>

namespace
{

float Clamp01(float v)
{
    // The negated test also catches NaN, for which each ordered comparison is false, so a bad
    // fader value becomes silence.
    if (!(v > 0.0f))
        return 0.0f; // NaN too
    return v > 1.0f ? 1.0f : v;
}

// The built-in channels in registration order: name, parent (index or -1), modifiers in the
// order of their list.
enum Ducker : std::int8_t
{
    // Ends a modifier list. The values after it count from 0 and index the ducks array in Start,
    // so both orders must change together.
    kNone = -1,
    kSpeech,
    kCutscene,
    kPause,
    kChallenge,
    kCutsceneMusic
};
struct BuiltIn
{
    const char* name;
    // Has to name an earlier row, because Start registers in table order and Recompute reads the
    // parent's mixed value before it reaches later channels.
    int parent;
    // Entries left out are zero-filled, and 0 is kSpeech, so a list shorter than five must end
    // with kNone. Crowd fills all five and needs no end mark.
    Ducker modifiers[5];
};
constexpr BuiltIn kChannels[MixingDesk::kBuiltIn] = {
    {"Master", -1, {kNone}},
    {"M-SPCH", 0, {kNone}},
    {"M-MUS", 0, {kNone}},
    {"M-SFX", 0, {kNone}},
    {"Music", 2, {kPause, kSpeech, kCutsceneMusic, kNone}},
    {"Speech", 1, {kPause, kNone}},
    {"Crowd", 3, {kPause, kSpeech, kCutscene, kChallenge, kCutsceneMusic}},
    {"Chaser", 3, {kPause, kSpeech, kChallenge, kCutscene, kNone}},
    {"Beater", 3, {kPause, kSpeech, kChallenge, kNone}},
    {"Seeker", 3, {kPause, kSpeech, kChallenge, kNone}},
    {"Animation", 3, {kPause, kSpeech, kNone}},
    {"SFX", 3, {kPause, kSpeech, kChallenge, kNone}},
    {"OSD", 3, {kPause, kSpeech, kNone}},
    {"GUI", 3, {kSpeech, kNone}},
};

} // namespace

void AudioRamp::Advance(std::uint32_t t)
{
    if (current == target)
        return;
    const std::uint32_t elapsed = t - startTime;
    const std::uint32_t span = endTime - startTime;
    // Taking the target here when the span is 0 also keeps the division below from dividing by
    // zero.
    if (elapsed >= span)
        current = target;
    else
        current = start + (target - start) * (static_cast<float>(elapsed) / static_cast<float>(span));
}

// Starting from current lets a new ramp take over a running one without a jump. When current
// already equals the new target, Advance has nothing to do.
void AudioRamp::Begin(float to, std::uint32_t durationMs, std::uint32_t clock)
{
    start = current;
    startTime = clock;
    endTime = clock + durationMs;
    target = to;
}

MixingDesk& MixingDesk::Get()
{
    static MixingDesk desk;
    return desk;
}

std::uint32_t MixingDesk::GameTime()
{
    // The cast gives null both for a channel that does not exist and for one of another type, and
    // either case reads as time 0.
    const auto* latched = dynamic_cast<const LatchedEventChannel8*>(EventType<GameTickEvent>::channel);
    return latched ? static_cast<std::uint32_t>(latched->Value() & 0xFFFFFFFFu) : 0;
}

// Leaves the channel list and the subscriptions alone. With the clock back at 0, a new run whose
// game time starts low is not held back by the old clock.
void MixingDesk::Reset()
{
    for (MixerChannel& c : builtIn)
    {
        c.gain = c.mixed = 1.0f;
        c.muted = 0;
    }
    for (AudioRamp* r : {&duckSpeech, &duckCutscene, &duckPause, &duckChallenge, &duckCutsceneMusic})
        *r = AudioRamp{};
    clock = clockHigh = 0;
}

void MixingDesk::Start()
{
    duckSpeech.Set(1.0f);
    duckCutscene.Set(1.0f);
    duckPause.Set(1.0f);
    duckCutsceneMusic.Set(1.0f);
    clock = clockHigh = 0;
    // Indexed by Ducker, so the order here must match the enum.
    AudioRamp* const ducks[5] = {&duckSpeech, &duckCutscene, &duckPause, &duckChallenge, &duckCutsceneMusic};
    for (int i = 0; i < kBuiltIn; ++i)
    {
        MixerChannel& c = builtIn[i];
        // A Start after another keeps one node per modifier.
        AudioListPool::GiveList(c.modifiers);
        c.parent = kChannels[i].parent >= 0 ? &builtIn[kChannels[i].parent] : nullptr;
        // Appending through the tail pointer keeps the nodes in table order.
        AudioListNode** tail = &c.modifiers;
        for (const Ducker d : kChannels[i].modifiers)
        {
            if (d == kNone)
                break;
            AudioListNode* node = AudioListPool::Take(ducks[d]);
            if (node == nullptr)
            {
                // The channel keeps the nodes it already got and is still registered, so its
                // children find their parent in the list.
                GameAudioMessage("out of list nodes for channel %s", kChannels[i].name);
                break;
            }
            *tail = node;
            tail = &node->next;
        }
        RegisterChannel(&c, kChannels[i].name);
    }
    // Unsubscribing first keeps a repeated Start from leaving two subscriptions for one handler.
    Subscribe(false);
    Subscribe(true);
}

// Unlinks every channel, including those registered by other objects, and clears listed so that
// RegisterChannel accepts them again.
void MixingDesk::Stop()
{
    Subscribe(false);
    for (MixerChannel* c = channels; c;)
    {
        MixerChannel* next = c->next;
        c->next = nullptr;
        c->listed = 0;
        c = next;
    }
    channels = last = nullptr;
}

void MixingDesk::Update()
{
    const std::uint32_t t = GameTime();
    // The signed difference holds across the 32-bit wrap: from 0xFFFFFFF0 to 0x30 is 64 ms and
    // recomputes. A step of exactly 50 does not, and a time slightly behind the clock gives a
    // negative difference and is ignored.
    if (static_cast<std::int32_t>(t - clock) > static_cast<std::int32_t>(kStep))
    {
        if (t < clock)
            ++clockHigh;
        Recompute(t);
    }
}

// One pass is enough because parents come first in the list. A channel with fader 0.8 under a
// parent at 0.5, with one ducker at 0.75, gets 0.8 * 0.5 * 0.75 = 0.3.
void MixingDesk::Recompute(std::uint32_t t)
{
    clock = t;
    AudioTrace* trace = AudioTrace::Get();
    if (trace)
        trace->DeskRecompute(t);
    for (MixerChannel* c = channels; c; c = c->next)
    {
        float mixed = c->muted ? 0.0f : c->gain;
        if (c->parent)
            mixed = c->parent->mixed * mixed;
        if (c->modifiers)
        {
            float product = 1.0f;
            for (AudioListNode* n = c->modifiers; n; n = n->next)
            {
                AudioRamp* ramp = static_cast<AudioRamp*>(n->value);
                ramp->Advance(t);
                product *= ramp->current;
            }
            mixed *= product;
        }
        if (trace && mixed != c->mixed)
            trace->ChannelChanged(c->nameId ? c->nameId->text : "", mixed);
        c->mixed = mixed;
    }
}

// Appends at the tail, so a channel's parent must be registered before it; otherwise Recompute
// would use the parent's value from the previous pass.
void MixingDesk::RegisterChannel(MixerChannel* channel, const char* name)
{
    if (channel == nullptr || channel->listed)
        return;
    channel->nameId = ResourceManager::InternName(name ? name : "");
    channel->next = nullptr;
    channel->listed = 1;
    if (last)
        last->next = channel;
    else
        channels = channel;
    last = channel;
}

void MixingDesk::UnregisterChannel(MixerChannel* channel)
{
    if (channel == nullptr || !channel->listed)
        return;
    MixerChannel* before = nullptr;
    for (MixerChannel* c = channels; c; before = c, c = c->next)
    {
        if (c != channel)
            continue;
        (before ? before->next : channels) = c->next;
        // Removing the tail moves last back; it becomes null when the list empties, which makes
        // the next RegisterChannel set the head again.
        if (last == c)
            last = before;
        break;
    }
    channel->next = nullptr;
    channel->listed = 0;
}

MixerChannel* MixingDesk::FindChannel(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    // Names are compared as interned pointers, so the loop needs no string comparison.
    const NameNode* id = ResourceManager::InternName(name);
    if (id == nullptr)
        return nullptr;
    for (MixerChannel* c = channels; c; c = c->next)
        if (c->nameId == id)
            return c;
    return nullptr;
}

int MixingDesk::ChannelCount() const
{
    int n = 0;
    for (const MixerChannel* c = channels; c; c = c->next)
        ++n;
    return n;
}

template <class E, class F> static void Hook(bool on, MixingDesk* desk, F fn)
{
    // An event type without a channel is skipped for both directions, so its handler just never
    // runs.
    if (!EventType<E>::channel)
        return;
    if (on)
        Router::Subscribe<E>(desk, fn);
    else
        Router::UnsubscribeObject<E>(desk);
}

void MixingDesk::Subscribe(bool on)
{
    Hook<SpeechStreamEvent>(on, this, &MixingDesk::OnSpeechStream);
    Hook<BarChangeEvent>(on, this, &MixingDesk::OnMatchProgress);
    Hook<HudSoundEvent>(on, this, &MixingDesk::OnHudSound);
    Hook<CutSceneEvent>(on, this, &MixingDesk::OnCutsceneState);
    Hook<ScoreCutsceneEvent>(on, this, &MixingDesk::OnScoreCutscene);
    Hook<PauseEvent>(on, this, &MixingDesk::OnPause);
    Hook<ChallengePhaseEvent>(on, this, &MixingDesk::OnChallengeState);
    Hook<ChallengeOverEvent>(on, this, &MixingDesk::OnChallengeResult);
    Hook<ChallengeCountdownEvent>(on, this, &MixingDesk::OnCountdown);
    Hook<MatchStartEvent>(on, this, &MixingDesk::OnMatchStart);
    Hook<CutsceneInstanceEvent>(on, this, &MixingDesk::OnCutsceneInstance);
    Hook<MixingDeskEvent>(on, this, &MixingDesk::OnMixingDesk);
}

void MixingDesk::OnSpeechStream(SpeechStreamEvent* e)
{
    if (e->state == 1)
        Duck(duckSpeech, 0.75f, 100);
    else
        Duck(duckSpeech, 1.0f, 300);
}

void MixingDesk::OnMatchProgress(BarChangeEvent*)
{
    Duck(duckSpeech, 1.0f, 300);
}

void MixingDesk::OnHudSound(HudSoundEvent*)
{
    // Set drops the ramp to 0.75 at once, and Duck then takes that as its start: 1000 ms later the
    // value is 0.875.
    duckSpeech.Set(0.75f);
    Duck(duckSpeech, 1.0f, 2000);
}

void MixingDesk::OnCutsceneState(CutSceneEvent* e)
{
    if (e->state != 1)
        return;
    Duck(duckCutscene, 1.0f, 500);
    Duck(duckCutsceneMusic, 1.0f, 500);
}

void MixingDesk::OnScoreCutscene(ScoreCutsceneEvent* e)
{
    // Kind 0 halves the channels that list this ducker, Crowd and Chaser, and kind 2 silences
    // them. Other kinds leave the ramp as it is.
    if (e->kind == 0)
        Duck(duckCutscene, 0.5f, 500);
    else if (e->kind == 2)
        Duck(duckCutscene, 0.0f, 2000);
}

void MixingDesk::OnPause(PauseEvent* e)
{
    Duck(duckPause, e->paused ? 0.0f : 1.0f, 1000);
}

// Testing the target keeps a repeated event from restarting a running fade: halfway down, a new
// Begin would stretch the remaining 250 ms to 500.
void MixingDesk::OnChallengeState(ChallengePhaseEvent* e)
{
    // The challenge duckers test their target, not their current value.
    if (e->second == 1 && duckChallenge.target != 0.0f)
        Duck(duckChallenge, 0.0f, 500);
}

void MixingDesk::OnChallengeResult(ChallengeOverEvent*)
{
    if (duckChallenge.target != 0.0f)
        Duck(duckChallenge, 0.0f, 500);
}

void MixingDesk::OnCountdown(ChallengeCountdownEvent* e)
{
    if (e->count == 2 && duckChallenge.target != 1.0f)
        Duck(duckChallenge, 1.0f, 500);
}

void MixingDesk::OnMatchStart(MatchStartEvent* e)
{
    if (e->mode != 1 && duckChallenge.target != 1.0f)
        Duck(duckChallenge, 1.0f, 500);
}

void MixingDesk::OnCutsceneInstance(CutsceneInstanceEvent*)
{
    // Lowers Music and Crowd to 0.4 until a CutSceneEvent with state 1 brings them back.
    Duck(duckCutsceneMusic, 0.4f, 500);
}

void MixingDesk::OnMixingDesk(MixingDeskEvent*) {}

void MixingDesk::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* audio = r.AddRoot("Audio", 0, nullptr);
    CLINode* desk = r.AddNode(audio, "Mixingdesk", 0, nullptr);
    CLINode* set = r.AddNode(desk, "FaderSetValue", 0, &MixingDesk::FaderSetValue);
    // A second Init finds the commands in place with their arguments.
    if (set && set->args == nullptr)
    {
        r.AddArgument(set, "sliderName", CLI_PARAM_STRING, false);
        r.AddArgument(set, "sliderPos", CLI_PARAM_FLOAT, false);
    }
    CLINode* mute = r.AddNode(desk, "FaderMute", 0, &MixingDesk::FaderMute);
    if (mute && mute->args == nullptr)
    {
        r.AddArgument(mute, "name", CLI_PARAM_STRING, false);
        r.AddArgument(mute, "state", CLI_PARAM_BOOL, false);
    }
}

void MixingDesk::FaderSetValue(std::uintptr_t, int count, CLIValue* values)
{
    if (count < 2 || values == nullptr || values[0].tag != CLI_TAG_TEXT)
        return;
    MixerChannel* c = Get().FindChannel(values[0].text);
    if (c == nullptr)
        return;
    // A value without the float tag is read as an integer, so 1 means full volume. The new fader
    // is heard after the next recomputation.
    const float v = values[1].tag == CLI_TAG_FLOAT ? values[1].f : static_cast<float>(values[1].i);
    c->gain = Clamp01(v);
}

void MixingDesk::FaderMute(std::uintptr_t, int count, CLIValue* values)
{
    if (count < 2 || values == nullptr || values[0].tag != CLI_TAG_TEXT)
        return;
    MixerChannel* c = Get().FindChannel(values[0].text);
    if (c == nullptr)
        return;
    // The fader keeps its value while muted, so unmuting restores it. Muting a parent silences its
    // children too, since they multiply by its mixed value.
    c->muted = values[1].tag == CLI_TAG_BOOL ? values[1].b : static_cast<std::uint8_t>(values[1].i != 0);
}
