// CS2: the CS_ animation triggers of the playing instance (lens, focus, cuts, playback speed,
// slow motion, the crowd box and subtitles) and the crowd speech cue at playback start.
#include "GameUpdate/CutSceneMgr/CS2.h"

#include "Common/NameHash.h"
#include "Common/ScriptReader.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

float CutscenePlayableSpeed(float speed);

namespace
{

// The speech lines the game knows, as "ENG_CS_" names: three lines of the first speaker and seven
// of the second (the game audio's data carries the same names).
constexpr const char* kSpeechLines[] = {
    "ENG_CS_CMA_INTR01_01", "ENG_CS_CMA_INTR02_01", "ENG_CS_CMA_INTR03_01", "ENG_CS_CMB_INTR01_01",
    "ENG_CS_CMB_INTR02_01", "ENG_CS_CMB_INTR03_01", "ENG_CS_CMB_INTR04_01", "ENG_CS_CMB_INTR05_01",
    "ENG_CS_CMB_INTR06_01", "ENG_CS_CMB_INTR07_01",
};

// When `text` begins with `word` and one separator, the rest after it; else null.
const char* Word(const char* text, const char* word)
{
    const std::size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0 || text[n] == '\0')
        return nullptr;
    return text + n + 1;
}

// `text` is `word`, alone or followed by a separator.
bool Is(const char* text, const char* word)
{
    return std::strcmp(text, word) == 0 || Word(text, word);
}

} // namespace

void CS2::SetPlaybackSpeed(float speed)
{
    speed = CutscenePlayableSpeed(speed);
    playbackSpeed = state.playbackSpeed = speed;
    const float duration = script ? script->duration : 0.0f;
    const float ms = std::trunc(duration / speed * 1000.0f - elapsedUpdates * kCutsceneTickMs);
    playbackTimer.Start(std::isfinite(ms) && ms > 0.0f ? ms : 0.0f);
    state.elapsedSeconds = elapsedUpdates * kCutsceneTickMs * 0.001f;
}

void CS2::ApplyTrigger(const char* text, std::int32_t source, bool on)
{
    if (!text)
        return;
    // The trigger's character: a non-camera puppet with that source id, else the source itself
    // when it names a camera character.
    std::int32_t character = -1;
    for (std::int32_t i = 0; i < kCutsceneMaxPuppets && character < 0; ++i)
        if (const CSPuppet* p = puppets.puppets[i];
            p && !(bindings[i].kindBits & kBindCamera) && p->sourceId == source)
            character = i;
    if (character < 0 && source >= 0 && source < kCutsceneMaxPuppets &&
        (bindings[source].kindBits & kBindCamera))
        character = source;

    if (const char* cam = Word(text, "CAM"))
    {
        if (const char* mm = Word(cam, "LENS"))
        {
            // A 31.92 mm wide film in a 4:3 frame; no lens of 0 mm or less.
            const float length = Script_ParseFloat(mm);
            if (length > 0.0f)
                state.fieldOfView =
                    114.59155f * std::atan(0.75f * std::tan(std::atan(31.92f / length * 0.5f)));
        }
        else if (const char* dof = Word(cam, "DOF"))
        {
            if (character < 0)
                return;
            const float focus = Script_ParseFloat(dof);
            CSPuppet* puppet = puppets.puppets[character];
            if (on)
            {
                state.focusCharacter = puppet;
                state.focusValue = focus;
                state.focusNode = -1;
            }
            else if (state.focusCharacter == puppet && state.focusValue == focus)
            {
                state.focusCharacter = nullptr;
                state.focusNode = -1;
                state.focusValue = 0.0f;
            }
        }
        else if (Is(cam, "CUT"))
            SelectCamera(source);
        return;
    }
    if (const char* playback = Word(text, "PLAYBACK"))
    {
        if (const char* percent = Word(playback, "SPEED"))
            SetPlaybackSpeed(static_cast<float>(Script_ParseInt(percent)) * 0.01f);
        return;
    }
    if (const char* slow = Word(text, "SLOWMO"))
    {
        const float factor = Script_ParseFloat(slow);
        if (on)
            state.slowMotion = factor;
        else if (factor == state.slowMotion)
            state.slowMotion = 1.0f;
        if (void (*set)(float) = CSMgr::Services().setTimeScale)
            set(state.slowMotion);
        return;
    }
    if (Is(text, "CROWDBOX"))
    {
        if (CrowdBoxService* box = CSMgr::Services().crowdBox)
            box->SetCrowdBox(on ? 1 : 0);
        ResourceManager::SetCategory("stadium");
        return;
    }
    if (const char* line = Word(text, "SUBT"))
    {
        char lineName[64];
        std::snprintf(lineName, sizeof lineName, "ENG_CS_%s", line);
        std::size_t n = std::strlen(lineName);
        bool start = true;
        if (n >= 4 && std::strcmp(lineName + n - 4, "_END") == 0)
        {
            start = false;
            lineName[n - 4] = '\0';
        }
        for (const char* known : kSpeechLines)
            if (std::strcmp(known, lineName) == 0)
            {
                CutSceneSpeechEvent e;
                e.nameHash = Crc32_Key(lineName);
                e.flag = start ? 1 : 0;
                Router::Raise(e);
                return;
            }
    }
}

void CS2::RaiseCrowdSpeechCue()
{
    // The crowd tables name which cut-scenes are crowd and speech items; without them none is.
}
