/*
 * Plays the sounds that animation triggers name. Start creates the cues and then hooks the events.
 * After that a trigger follows one path: split its text, find the map slot by tag, find the sound
 * id, choose a cue, attach it to the slot and play. Cut-scene instance events feed that path by
 * storing a crowd type, which the next crowd trigger uses up. Pause, cut-scene and match-end
 * events act on cues that may already be playing, and Stop silences the cues before it removes the
 * hooks.
 */
#include "Audio/AnimationSounds.h"

#include "Audio/SoundObjects_local.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"

#include <cstring>

using namespace audio_local;

namespace
{

struct NamedSound
{
    const char* name;
    std::int32_t id;
};

// The first match wins, so a repeated name would hide the later row. Two names may share an id:
// FOURTH and FORTH both give 88. No name here holds an underscore, so trigger text with a second
// underscore matches nothing.
const NamedSound kNames[] = {
    {"TEMP", 1},      {"AMBIENCE", 2},   {"BOOST", 5},       {"THROW", 6},     {"CATCH", 7},
    {"IMPACT", 8},    {"HIT", 9},        {"DEFEND", 10},     {"DAMAGE", 11},   {"TURN", 12},
    {"ATTACK", 13},   {"FLYING", 14},    {"CHEER", 15},      {"CHANT", 16},    {"SWISH", 17},
    {"LOW", 18},      {"MED", 19},       {"HIGH", 20},       {"RISE", 21},     {"DIVE", 22},
    {"TACKLE", 24},   {"INTERCEPT", 25}, {"FLYBY", 26},      {"SCORE", 27},    {"START", 28},
    {"AIRHORNS", 29}, {"ZONE", 30},      {"SAVE", 31},       {"CATCH1", 32},   {"CATCH2", 33},
    {"CATCH3", 34},   {"REBOOST", 35},   {"DRUMS", 45},      {"DUN", 47},      {"ARD", 48},
    {"NEUTRAL", 49},  {"JUMP", 53},      {"LAND", 54},       {"CLOAK", 58},    {"EMOTE", 59},
    {"DODGE", 60},    {"UP", 61},        {"DOWN", 62},       {"BACK", 63},     {"SELECT", 64},
    {"GOAL", 65},     {"WHOOSH", 66},    {"HANDS", 67},      {"FEET", 68},     {"CLOTH", 69},
    {"KISSES", 70},   {"TIME", 71},      {"SUCK", 72},       {"WIND", 73},     {"BANG", 74},
    {"MISSILE", 75},  {"REVERSE", 76},   {"FAIL", 77},       {"LOCKON", 78},   {"MOVE", 79},
    {"END", 80},      {"BANK", 81},      {"TEXT", 82},       {"CLAP", 83},     {"SEEKNORM", 84},
    {"FIRST", 85},    {"SECOND", 86},    {"THIRD", 87},      {"FOURTH", 88},   {"FORTH", 88},
    {"INTRO", 89},    {"Hale1", 93},     {"Hale2", 94},      {"Hale3", 95},    {"Hale4", 96},
    {"Hale5", 97},    {"Hale6", 98},     {"Hale7", 99},      {"PASS", 100},    {"BEATER", 101},
    {"SEEKER", 102},  {"COMBOS", 103},   {"SPMOVE", 104},    {"DUN01", 105},   {"DUN02", 106},
    {"ARDEN03", 107}, {"ARDEN04", 108},  {"BROOK03", 109},   {"BROOK04", 110}, {"COR03", 111},
    {"COR04", 112},   {"DUN06", 113},    {"DUN05", 114},     {"ARDEN05", 115}, {"ARDEN06", 116},
    {"BROOK05", 117}, {"BROOK06", 118},  {"COR05", 119},     {"COR06", 120},   {"BRENCOM", 121},
    {"INTCOM7", 122}, {"INTCOM9", 123},  {"BRENCOM04", 127}, {"SPKMC1", 90},   {"SPKMC2", 91},
    {"SPKMC3", 92},   {"SPKCC1", 124},   {"SPKCC2", 125},    {"SPKCC3", 126}};
// Stops the build when a row is added or lost without the count being changed here.
static_assert(sizeof kNames / sizeof kNames[0] == 109);

constexpr std::size_t kNameBytes = 128; // 127 characters and the NUL

} // namespace

std::int32_t AnimationSoundId(std::string_view name)
{
    for (const NamedSound& n : kNames)
        if (name == n.name)
            return n.id;
    return -1;
}

AnimationSounds& AnimationSounds::Get()
{
    static AnimationSounds sounds;
    return sounds;
}

void AnimationSounds::Start()
{
    crowdKind = crowdType = -1;
    for (SoundCue& c : sounds)
        c.Create("animSound", "Animation");
    for (SoundCue& c : emotes)
        c.Create("animEmote", "Animation");
    streamed.Create("animStreamed", "Animation");
    // The old hooks go first, so that a second Start does not leave the same handler hooked twice.
    // The cues are created above, before a trigger can reach them.
    Subscribe(false);
    Subscribe(true);
}

void AnimationSounds::Stop()
{
    StopAll();
    Subscribe(false);
}

void AnimationSounds::StopAll()
{
    for (SoundCue& c : sounds)
        c.Stop();
    for (SoundCue& c : emotes)
        c.Stop();
    streamed.Stop();
}

void AnimationSounds::Update()
{
    for (SoundCue& c : sounds)
        c.Update(TbVector3{});
    for (SoundCue& c : emotes)
        c.Update(TbVector3{});
    streamed.Update(TbVector3{});
}

// Start and Stop share this one list, so a hook added here is also removed.
void AnimationSounds::Subscribe(bool on)
{
    Hook<AnimAudioTriggerEvent>(on, this, &AnimationSounds::OnTrigger);
    Hook<CutsceneInstanceEvent>(on, this, &AnimationSounds::OnInstance);
    Hook<CutSceneEvent>(on, this, &AnimationSounds::OnCutscene);
    Hook<PauseEvent>(on, this, &AnimationSounds::OnPause);
    Hook<MatchEndEvent>(on, this, &AnimationSounds::OnMatchEnd);
}

void AnimationSounds::Trigger(const char* text, std::int32_t actor, bool on)
{
    if (!on || text == nullptr)
        return;
    char name[kNameBytes];
    // strncpy writes no NUL when the text fills all 127 bytes, so the next line sets it. Longer
    // text is cut.
    std::strncpy(name, text, kNameBytes - 1);
    name[kNameBytes - 1] = '\0';
    // Splits at the first underscore: "EMOTE_CATCH1" gives the tag "EMOTE" and the sound "CATCH1",
    // which is id 32. Text without an underscore is ignored.
    char* cut = std::strchr(name, '_');
    if (cut == nullptr)
        return;
    *cut = '\0';
    const char* sound = cut + 1;
    // The actors' positions are not published to audio yet: every trigger plays at the origin,
    // which is also where an actor index outside 0..39 puts it.
    (void)actor;
    const TbVector3 position{};
    MapSlotContainer* maps = MapSlotContainer::Current();
    // Without a container the slot stays null and the trigger is dropped below.
    const int index = maps ? maps->FindByTag(name) : -1;
    MapSlot* slot = maps ? maps->Slot(index) : nullptr;
    if (slot == nullptr)
        return;
    std::int32_t id = -1;
    // The crowd slot ignores the sound name in the trigger. A stored type of 0 to 3 becomes id 1
    // to 4, so type 2 plays sound 3.
    if (index == kCrowdSlot)
    {
        // The crowd cut-scene's own sound, once per cut-scene.
        if (crowdType >= 0 && crowdType <= 3)
            id = crowdType + 1;
        // Once used up, further crowd triggers leave id at -1 and return below, until OnInstance
        // stores a new type.
        crowdType = -1;
    }
    else
        id = AnimationSoundId(sound);
    if (id < 0)
        return;
    SoundCue* cue = nullptr;
    // The streamed flag is tested before the slot index. There is a single streamed cue, so a new
    // trigger replaces whatever it plays.
    if (slot->streamed)
        cue = &streamed;
    else if (index >= 11 && index <= 14)
    {
        for (SoundCue& c : emotes)
            if (cue == nullptr && !c.Playing())
                cue = &c;
        // With all three emote cues busy the first is taken over. A plain slot differs: when its
        // eight cues are busy, cue stays null and the new trigger is dropped.
        if (cue == nullptr)
            cue = &emotes[0];
    }
    else
        for (SoundCue& c : sounds)
            if (cue == nullptr && !c.Playing())
                cue = &c;
    if (cue == nullptr)
        return;
    // A cue that was taken over may still be playing, so it is stopped before it moves to another
    // slot.
    cue->Stop();
    cue->AttachTo(slot);
    cue->PlayAt(1.0f, static_cast<std::uint32_t>(id), position);
}

void AnimationSounds::OnTrigger(AnimAudioTriggerEvent* e)
{
    Trigger(e->name, e->userId, e->on != 0);
}

void AnimationSounds::OnInstance(CutsceneInstanceEvent* e)
{
    crowdKind = static_cast<std::int32_t>(e->crowdKind);
    crowdType = static_cast<std::int32_t>(e->crowdType);
}

void AnimationSounds::OnCutscene(CutSceneEvent* e)
{
    // Only the streamed cue is cut; sounds on the other cues run on.
    if (e->state == 1)
        streamed.Stop();
}

void AnimationSounds::OnPause(PauseEvent* e)
{
    for (SoundCue& c : sounds)
        c.SetPaused(e->paused != 0);
    for (SoundCue& c : emotes)
        c.SetPaused(e->paused != 0);
    streamed.SetPaused(e->paused != 0);
}

void AnimationSounds::OnMatchEnd(MatchEndEvent*)
{
    // The hooks stay in place, so a trigger that comes after the match end can still play.
    StopAll();
}
