// The natives that talk to the audio, the match, the stadium, the display, the pads and key
// bindings, the collectible cards, and the ones that do nothing or answer a constant.
//
// Events are core records raised on the router; calls into libraries above the front end go
// through FrontendCalls, whose empty slots do the least.
#include "EventSystem/AudioEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_PadInput.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/FrontendRandom.h"
#include "VELT/Script/FENatives_local.h"
#include "VELT/Script/NativeIds.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/Script/FENatives_Game.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace fenatives;

namespace
{

// Read as a signed number by StartMatch: a negative value means that no challenge is chosen.
constexpr std::uint32_t kChallengeChoiceField = 0x1E394BDC;
constexpr std::uint32_t kMatchResetField = 0x5B41EE60;
// Both card fields hold one 16-bit mask per group, with bit i for card i. The held mask can lose
// bits again; SetAwarded only adds bits to the awarded mask.
constexpr std::uint32_t kHeldCardsField = 0xACFE6233;
constexpr std::uint32_t kAwardedCardsField = 0x1527016B;
constexpr std::uint32_t kCardCountField = 0xA20DAF5D;

CVELT_DrawList* SceneList()
{
    // Null when there is no manager, so callers have to check the list before they touch the
    // lights.
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    return manager ? manager->DrawListTarget() : nullptr;
}

// ---- audio ----------------------------------------------------------------------------------------

std::uint32_t PostMixingDesk(NativeCall& c)
{
    MixingDeskEvent e;
    // The channel is cut to 8 bits, so 0x101 posts channel 1. The value goes through whole.
    e.channel = static_cast<std::uint8_t>(c.Arg(0));
    e.value = c.Arg(1);
    char line[96];
    std::snprintf(line, sizeof line, "MixingDeskEvent channel=%u value=0x%08X", e.channel, e.value);
    RaiseTraced(e, line);
    return 0;
}

std::uint32_t PostAudioNotify(NativeCall& c)
{
    AudioNotifyEvent e;
    e.code = c.Arg(0);
    char line[64];
    std::snprintf(line, sizeof line, "AudioNotifyEvent code=0x%08X", e.code);
    RaiseTraced(e, line);
    return 0;
}

// Fills an event of three words from arguments 0 to 2 without knowing its member names. E must be
// exactly three 32-bit words long, or the writes would miss members or run past the event; the
// static_asserts below hold the sizes to that.
template <class E> std::uint32_t Speech3(NativeCall& c, const char* name)
{
    E e;
    std::uint32_t* fields = reinterpret_cast<std::uint32_t*>(&e);
    char line[128];
    fields[0] = c.Arg(0);
    fields[1] = c.Arg(1);
    fields[2] = c.Arg(2);
    std::snprintf(line, sizeof line, "%s a=0x%08X b=0x%08X c=0x%08X", name, c.Arg(0), c.Arg(1), c.Arg(2));
    RaiseTraced(e, line);
    return 0;
}

// The same for an event of two words. Argument 2 is not read, so an event that needs it has to go
// through Speech3.
template <class E> std::uint32_t Speech2(NativeCall& c, const char* name)
{
    E e;
    std::uint32_t* fields = reinterpret_cast<std::uint32_t*>(&e);
    char line[128];
    fields[0] = c.Arg(0);
    fields[1] = c.Arg(1);
    std::snprintf(line, sizeof line, "%s a=0x%08X b=0x%08X", name, c.Arg(0), c.Arg(1));
    RaiseTraced(e, line);
    return 0;
}

// These sizes guard the word-by-word writes in Speech3 and Speech2. A member added to one of the
// events stops the build here instead of leaving a word unset.
static_assert(sizeof(FESpeechEventA) == 12 && sizeof(FESpeechEventC) == 12);
static_assert(sizeof(FESpeechEventB) == 8 && sizeof(FESpeechEventD) == 8);

std::uint32_t SpeechA(NativeCall& c)
{
    return Speech3<FESpeechEventA>(c, "FESpeechEventA");
}

std::uint32_t SpeechB(NativeCall& c)
{
    return Speech2<FESpeechEventB>(c, "FESpeechEventB");
}

std::uint32_t SpeechC(NativeCall& c)
{
    return Speech3<FESpeechEventC>(c, "FESpeechEventC");
}

std::uint32_t SpeechD(NativeCall& c)
{
    return Speech2<FESpeechEventD>(c, "FESpeechEventD");
}

std::uint32_t StartGameAudio(NativeCall&)
{
    FrontendTrace("call GameAudio::Start");
    // The trace line is written whether or not the slot is filled, so the log shows the call even
    // when nothing is attached to it. The other natives that go through FrontendCalls do the same.
    if (FrontendCalls::Get().startGameAudio)
        FrontendCalls::Get().startGameAudio();
    return 0;
}

// ---- scene vectors and random numbers -------------------------------------------------------------

// Vectors 0 to 2 are the lights' colours, 3 the ambient colour, 4 to 6 the lights' directions.
float* SceneVector(int n)
{
    CVELT_DrawList* list = SceneList();
    if (!list)
        return nullptr;
    // n comes from the template arguments 0 to 6, so it needs no range check. Vector 5, for
    // example, is direction[1].
    if (n < 3)
        return list->lights.colour[n];
    if (n == 3)
        return list->lights.ambient;
    return list->lights.direction[n - 4];
}

template <int N> std::uint32_t GetSceneVector(NativeCall& c)
{
    // Without a draw list the script still gets three words, all 0.0, so its variables don't keep
    // old values.
    const float* v = SceneVector(N);
    const float zero[3] = {};
    const float* from = v ? v : zero;
    // Arguments 0 to 2 are the addresses for x, y and z. The first write that fails ends the loop,
    // and the words written before it stay.
    for (std::uint32_t i = 0; i < 3; ++i)
        if (!WriteWord(c, c.Arg(i), FloatBits(from[i])))
            return 0;
    return 0;
}

template <int N> std::uint32_t SetSceneVector(NativeCall& c)
{
    float v[3] = {F(c, 0), F(c, 1), F(c, 2)};
    // Directions are brought to length 1, while colours and the ambient colour are stored as
    // given. For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
    if (N >= 4)
    {
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero, infinite or NaN length turns the whole vector into zeros, which avoids a
        // division by zero and keeps NaN out of the lights.
        for (float& x : v)
            x = length > 0.0f && std::isfinite(length) ? x / length : 0.0f;
    }
    float* to = SceneVector(N);
    if (!to)
        return Refuse(c, "no draw list");
    for (int i = 0; i < 3; ++i)
        to[i] = v[i];
    // The fourth float is cleared too, so each vector that SceneVector returns must have room for
    // four floats. GetSceneVector reads just the first three.
    to[3] = 0.0f;
    return 0;
}

std::uint32_t Random(NativeCall&)
{
    // A native answers with one 32-bit word, so the float is returned as its bit pattern and not
    // converted to an integer.
    return FloatBits(FrontendRandom::Unit());
}

std::uint32_t SetRandomSeed(NativeCall& c)
{
    FrontendRandom::Seed(c.Arg(0));
    return 0;
}

// ---- match, game and presentation -------------------------------------------------------------

void DefaultRules()
{
    FrontendTrace("call CNormalMatch::SetDefaultRules");
    if (FrontendCalls::Get().setDefaultRules)
        FrontendCalls::Get().setDefaultRules();
}

std::uint32_t StartMatch(NativeCall&)
{
    DataStore& store = DataStore::Get();
    // The choice decides both the rules and the mode. A stored 0xFFFFFFFF reads as -1, sets the
    // default rules and gives mode 0; a choice of 0 or more leaves the rules as they are and gives
    // mode 1.
    const std::int32_t choice = static_cast<std::int32_t>(store.ReadU32(kChallengeChoiceField, 0));
    store.SetU32(kMatchResetField, 0, 0);
    // The rules are set before the event goes out, so a listener of MatchStartEvent already finds
    // them in place.
    if (choice < 0)
        DefaultRules();
    MatchStartEvent e;
    e.mode = choice >= 0 ? 1 : 0;
    char line[48];
    std::snprintf(line, sizeof line, "MatchStartEvent mode=%u", e.mode);
    RaiseTraced(e, line);
    return 0;
}

std::uint32_t EndMatch(NativeCall&)
{
    // The default rules come back after any match, with no look at the challenge choice, and
    // before the listeners hear of the end.
    DefaultRules();
    RaiseTraced(MatchEndEvent{}, "MatchEndEvent");
    return 0;
}

std::uint32_t SetTimeBase(NativeCall& c)
{
    TimeBaseEvent e;
    e.value = c.Arg(0);
    char line[48];
    std::snprintf(line, sizeof line, "TimeBaseEvent value=0x%08X", e.value);
    RaiseTraced(e, line);
    return 0;
}

void RaiseFrontendMode(std::uint32_t value)
{
    FrontendModeEvent e;
    e.value = value;
    char line[48];
    std::snprintf(line, sizeof line, "FrontendModeEvent value=%u", value);
    RaiseTraced(e, line);
}

std::uint32_t SetFrontendMode(NativeCall& c)
{
    // The sense is turned round: argument 0 raises mode 1, and any other value raises mode 0.
    RaiseFrontendMode(c.Arg(0) == 0 ? 1 : 0);
    return 0;
}

// Raises the play state for both SetPlayActive and ShowStadium. The event's flag is not set here,
// and the trace prints it as a fixed 0.
void RaisePlayState(std::uint32_t active, float fade)
{
    PlayStateEvent e;
    e.active = active;
    e.fade = fade;
    char line[64];
    std::snprintf(line, sizeof line, "PlayStateEvent active=%u fade=%.6f flag=0", active,
                  static_cast<double>(fade));
    RaiseTraced(e, line);
}

std::uint32_t SetPlayActive(NativeCall& c)
{
    // Starting play gives active 1 with fade 0.0; argument 0 gives active 0 with fade 2.0, the
    // same pair that ShowStadium raises.
    RaisePlayState(c.Arg(0) != 0 ? 1 : 0, c.Arg(0) == 0 ? 2.0f : 0.0f);
    return 0;
}

std::uint32_t ShowStadium(NativeCall& c)
{
    const std::uint32_t on = c.Arg(0);
    // The auto-pause event goes out first in both cases and carries the argument unchanged, not
    // reduced to 0 or 1.
    AutoPauseEvent pause;
    pause.value = on;
    char line[160];
    std::snprintf(line, sizeof line, "AutoPauseEvent value=%u", on);
    RaiseTraced(pause, line);
    // Switching off ends here after the mode and render events. No event is raised for the hoops
    // on this path.
    if (on == 0)
    {
        RaiseFrontendMode(0);
        RaiseTraced(FrontendRenderEvent{}, "FrontendRenderEvent value=0xFFFFFFFF argument=0");
        return 0;
    }
    RaiseFrontendMode(1);
    RaisePlayState(0, 2.0f);
    const FrontendCalls& calls = FrontendCalls::Get();
    // Empty slots give the plain pitch: not wide, scale 1.0 and base height 0.0.
    const bool wide = calls.challengeKind4 && calls.challengeKind4();
    const float scale = calls.pitchScale ? calls.pitchScale() : 1.0f;
    const float base = calls.baseHoopHeight ? calls.baseHoopHeight() : 0.0f;
    static const float kZ[3] = {-7.5f, 7.5f, 0.0f};
    // Raises six hoop events, three for each end. End 0 lies at negative x with indices 0 to 2,
    // end 1 at positive x with indices 3 to 5. With scale 1 and base 0, end 1 and h 1 give index 4
    // at x 97.5, y 3.75 and z -7.5.
    for (std::uint32_t end = 0; end < 2; ++end)
        for (std::uint32_t h = 0; h < 3; ++h)
        {
            const float side = end == 0 ? -1.0f : 1.0f;
            HoopEvent e;
            // Only the diagonal is written here; the position follows in row 3. The other elements
            // keep what the event starts with.
            for (int i = 0; i < 4; ++i)
                e.transform[i][i] = 1.0f;
            // The wide pitch has its fixed distance of 146.25 and ignores the scale; otherwise
            // 97.5 is scaled, so a scale of 0.5 gives 48.75.
            e.transform[3][0] = side * (wide ? 146.25f : 97.5f * scale);
            e.transform[3][1] = static_cast<float>(h) * 3.75f + base;
            // The z values change sign at the other end, so a hoop and its partner with the same h
            // lie point-symmetric about the middle of the pitch.
            e.transform[3][2] = end == 0 ? kZ[h] : -kZ[h];
            e.owner = end;
            e.index = 3 * end + h;
            e.active = 1;
            std::snprintf(line, sizeof line, "HoopEvent owner=%u index=%u x=%.6f y=%.6f z=%.6f", e.owner,
                          e.index, static_cast<double>(e.transform[3][0]),
                          static_cast<double>(e.transform[3][1]), static_cast<double>(e.transform[3][2]));
            RaiseTraced(e, line);
        }
    return 0;
}

std::uint32_t PlayIntroCutscene(NativeCall& c)
{
    FrontendCalls& calls = FrontendCalls::Get();
    FrontendTrace("call CSMgr::IsAnyActive");
    // A running cutscene makes the native do nothing, and an empty slot counts as none running.
    // The answer is 0 in both cases, so the script can't see which it was.
    if (calls.anyCutsceneActive && calls.anyCutsceneActive())
        return 0;
    FrontendTrace("call ClearCutsceneFlag");
    // The flag is cleared before the new cutscene is made, so the clearing can't wipe anything the
    // new one sets.
    if (calls.clearCutsceneFlag)
        calls.clearCutsceneFlag();
    FrontendTrace("call CS2::CreateInstanceGeneral name=\"FEIntro\" value=0x%08X", c.Arg(2));
    // The cutscene's name is fixed and only argument 2 is used; arguments 0 and 1 have no effect.
    if (calls.createIntroCutscene)
        calls.createIntroCutscene("FEIntro", c.Arg(2));
    return 0;
}

std::uint32_t SetGamePaused(NativeCall& c)
{
    FrontendCalls& calls = FrontendCalls::Get();
    const bool on = c.Arg(0) != 0;
    FrontendTrace("call GameUpdate::SetPaused %u", on ? 1u : 0u);
    // The copy is kept so that IsGamePaused can answer when its own slot is empty.
    calls.paused = on;
    if (calls.setPaused)
        calls.setPaused(on);
    return 0;
}

std::uint32_t IsGamePaused(NativeCall&)
{
    const FrontendCalls& calls = FrontendCalls::Get();
    // The game's own answer goes before the copy, which matters when something other than
    // SetGamePaused changes the pause.
    return (calls.isPaused ? calls.isPaused() : calls.paused) ? 1 : 0;
}

std::uint32_t EnableWorldRender(NativeCall& c)
{
    FrontendCalls& calls = FrontendCalls::Get();
    const bool on = c.Arg(0) != 0;
    // All component flags take the same value, so settings made for single components are lost
    // with each call.
    for (bool& flag : calls.renderComponents)
        flag = on;
    FrontendTrace("call EnableWorldRender %u", on ? 1u : 0u);
    if (calls.setWorldRender)
        calls.setWorldRender(on);
    return 0;
}

std::uint32_t ResetFlagRender(NativeCall&)
{
    FrontendTrace("call FlagRender::Reload");
    if (FrontendCalls::Get().reloadFlagRender)
        FrontendCalls::Get().reloadFlagRender();
    return 0;
}

std::uint32_t PlayMovie(NativeCall& c)
{
    std::string name;
    // Text that can't be read and an empty name both end the call before the trace, so no line
    // appears in the log for them.
    if (!ReadText(c, c.Arg(0), &name) || name.empty())
        return 0;
    const bool skippable = (c.Arg(1) & 0xFF) != 0;
    FrontendTrace("call MovieSystem::Play name=\"%s\" skippable=%u", name.c_str(), skippable ? 1u : 0u);
    if (FrontendCalls::Get().playMovie)
        FrontendCalls::Get().playMovie(name.c_str(), skippable);
    return 0;
}

std::uint32_t Quit(NativeCall&)
{
    FrontendTrace("call PCPlatform::Quit");
    // This just sets a flag and returns to the script; the natives that follow in the script can
    // still run.
    PCPlatform::Get().quit = 1;
    return 0;
}

std::uint32_t HideLoadScreen(NativeCall& c)
{
    // Only argument 0 raises the event. Any other value does nothing, so this native can't bring
    // the load screen up.
    if (c.Arg(0) == 0)
        RaiseTraced(LoadScreenEvent{}, "LoadScreenEvent show=0");
    return 0;
}

std::uint32_t QueryAnimTrigger(NativeCall& c)
{
    FrontendTrace("call AnimTriggerDirector::Query 0x%08X", c.Arg(0));
    const FrontendCalls& calls = FrontendCalls::Get();
    // The answer is cut to its low byte, so 0x100 would reach the script as 0. An empty slot
    // answers 0.
    return calls.queryAnimTrigger ? (calls.queryAnimTrigger(c.Arg(0)) & 0xFF) : 0;
}

// ---- display and platform -----------------------------------------------------------------------

std::uint32_t ApplyDisplayMode(NativeCall& c)
{
    FrontendTrace("call PCScreen::SetDisplayMode %d", static_cast<std::int32_t>(c.Arg(0)));
    PCScreen::SetDisplayMode(static_cast<int>(c.Arg(0)));
    FrontendTrace("call PCPlatform::WriteScreenCli");
    // Written after the mode change, so WriteScreenCli works from the platform's state as it
    // stands then. It runs whatever SetDisplayMode did, as no result is checked.
    PCDisplay::WriteScreenCli(PCPlatform::Get());
    return 0;
}

std::uint32_t FindDisplayMode(NativeCall& c)
{
    // The index is passed on as an unsigned word, so a result of -1 would reach the script as
    // 0xFFFFFFFF.
    return static_cast<std::uint32_t>(PCScreen::FindDisplayMode(
        static_cast<int>(c.Arg(0)), static_cast<int>(c.Arg(1)), static_cast<int>(c.Arg(2))));
}

std::uint32_t GetDisplayMode(NativeCall&)
{
    return static_cast<std::uint32_t>(PCScreen::DisplayModeIndex());
}

std::uint32_t GetDisplayFlag(NativeCall&)
{
    return PCPlatform::Get().displayFlag ? 1 : 0;
}

std::uint32_t EnableForceFeedback(NativeCall& c)
{
    // As in SetViewFlag, the flag is the low byte of the argument; the upper 24 bits are ignored.
    const bool on = (c.Arg(0) & 0xFF) != 0;
    FrontendTrace("call EnableForceFeedback %u", on ? 1u : 0u);
    if (FrontendCalls::Get().enableForceFeedback)
        FrontendCalls::Get().enableForceFeedback(on);
    return 0;
}

std::uint32_t SetViewFlag(NativeCall& c)
{
    const bool on = (c.Arg(0) & 0xFF) != 0;
    FrontendTrace("call CameraSystem::SetViewFlag %u", on ? 1u : 0u);
    if (FrontendCalls::Get().setViewFlag)
        FrontendCalls::Get().setViewFlag(on);
    return 0;
}

// ---- pads and key bindings ----------------------------------------------------------------------

bool PlayerArg(const NativeCall& c, std::uint32_t i, int* player)
{
    const std::uint32_t p = c.Arg(i);
    // Two players are known, 0 and 1. The number is unsigned, so a script's -1 is refused as well.
    // On refusal the caller's player is left untouched and the caller answers 0.
    if (p > 1)
    {
        Refuse(c, "player past 1");
        return false;
    }
    *player = static_cast<int>(p);
    return true;
}

std::uint32_t GetKeyBinding(NativeCall& c)
{
    int player = 0;
    if (!PlayerArg(c, 0, &player))
        return 0;
    // The action is cut to 16 bits because the key map keeps it in the low half of an entry. An
    // action without an entry in the player's block answers 0.
    return keybindings::Get(PadManager::Get().keyMap, KeyBlock(player), c.Arg(1) & 0xFFFF);
}

std::uint32_t SetKeyBinding(NativeCall& c)
{
    int player = 0;
    if (!PlayerArg(c, 0, &player))
        return 0;
    // Action and key are both cut to 16 bits: each fills one half of an entry, and a wider action
    // could never match.
    keybindings::Set(PadManager::Get().keyMap, KeyBlock(player), c.Arg(1) & 0xFFFF, c.Arg(2) & 0xFFFF);
    return 0;
}

std::uint32_t GetPressedInput(NativeCall&)
{
    return PadManager::Get().GetPressedInputCode(0);
}

std::uint32_t ReleaseKey(NativeCall& c)
{
    int player = 0;
    if (!PlayerArg(c, 0, &player))
        return 0;
    // The second block is that of the other player, since a key can be taken there too. The answer
    // is 1 when no entry had to be cleared and 0 when the key was in use.
    return keybindings::Release(PadManager::Get().keyMap, KeyBlock(player), KeyBlock(player == 0 ? 1 : 0),
                                c.Arg(1) & 0xFFFF)
               ? 1
               : 0;
}

// True when the player's pad is in use exactly when the code is an axis of 16 bits.
std::uint32_t IsCodeForDevice(NativeCall& c)
{
    int player = 0;
    if (!PlayerArg(c, 0, &player))
        return 0;
    PadManager& pads = PadManager::Get();
    PadSource& source = pads.Source();
    const std::uint8_t port = static_cast<std::uint8_t>(player);
    const std::uint32_t code = c.Arg(1);
    // The table belongs to the player's port, and the code is an index into it. The count is
    // checked before the read, so a code equal to the count is already refused.
    const std::uint32_t* table = source.GetControlTable(port);
    if (!table || code >= source.GetControlCount(port))
        return Refuse(c, "input code past the table");
    // The mask drops the top 4 and the low 12 bits. An entry 0x00010005 gives kind 0x10000 and is
    // an axis: the answer is 1 for a player with a pad and 0 for one without. An entry of another
    // kind gives the opposite answers.
    const std::uint32_t kind = table[code] & 0x0FFFF000u;
    const bool axis = kind == 0x10000 || kind == 0x20000;
    return pads.PadAssigned(player) == axis ? 1 : 0;
}

// The pad record's word at offset 8 (the pad's force-feedback flag) of the player's pad.
std::uint32_t GetPadRecordWord(NativeCall& c)
{
    int player = 0;
    if (!PlayerArg(c, 0, &player))
        return 0;
    PadManager& pads = PadManager::Get();
    // A player without a pad answers 0 before the pad number is asked for, as there is no record
    // to look up.
    if (!pads.PadAssigned(player))
        return 0;
    const std::uint32_t pad = pads.PadIndex(player);
    // The number indexes the joystick array below, so it is checked against the array's limit even
    // though a pad is assigned.
    if (pad >= cJoyContainer::kMaxJoysticks)
        return Refuse(c, "pad number past the pads");
    return pads.joysticks.joys[pad].hasForceFeedback ? 1 : 0;
}

std::uint32_t SetPadReading(NativeCall& c)
{
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    // Works in one direction: a low byte of 0 switches the pads' reading off, and any other value
    // does nothing. Without a manager or its pads the call is ignored.
    if ((c.Arg(0) & 0xFF) == 0 && manager && manager->Pads())
        manager->Pads()->SwitchOff();
    return 0;
}

std::uint32_t SaveKeyConfig(NativeCall&)
{
    FrontendTrace("call PadManager::SaveKeyConfig");
    PadManager::Get().SaveKeyConfig();
    return 0;
}

std::uint32_t LoadKeyConfig(NativeCall&)
{
    FrontendTrace("call PadManager::LoadKeyConfig");
    PadManager::Get().LoadKeyConfig();
    return 0;
}

// ---- collectible cards --------------------------------------------------------------------------

std::uint32_t SetCardAwarded(NativeCall& c)
{
    const std::uint32_t group = c.Arg(0), index = c.Arg(1);
    // The group is checked first because it indexes kGroupSizes in the next check. Together the
    // two checks keep the bit shift in SetAwarded within the group's cards.
    if (group >= cards::kGroups)
        return Refuse(c, "card group past 14");
    if (index >= cards::kGroupSizes[group])
        return Refuse(c, "card index past the group");
    cards::SetAwarded(group, index, c.Arg(2) != 0);
    return 0;
}

std::uint32_t CountCards(NativeCall&)
{
    // More than a query: Count also updates the stored count and can award a card.
    return cards::Count();
}

std::uint32_t ShowCardInTent(NativeCall&)
{
    FrontendTrace("call ModelRender::ShowCardInTent material=\"card_window\"");
    if (FrontendCalls::Get().showCardInTent)
        FrontendCalls::Get().showCardInTent();
    return 0;
}

// ---- the link, and the rows that do nothing -----------------------------------------------------

std::uint32_t LinkStatus(NativeCall&)
{
    return 0xFFFFFFFFu;
}

// The link buffer, which nothing sends.
std::uint32_t* LinkBuffer()
{
    // One buffer lives for the whole run, and each LinkSend overwrites all four words. LinkReceive
    // doesn't read it.
    static std::uint32_t buffer[4];
    return buffer;
}

std::uint32_t LinkSend(NativeCall& c)
{
    std::uint32_t* buffer = LinkBuffer();
    for (std::uint32_t i = 0; i < 4; ++i)
        buffer[i] = c.Arg(i);
    return 0;
}

std::uint32_t LinkReceive(NativeCall&)
{
    return 0xFFFFFFFFu;
}

std::uint32_t Nothing(NativeCall&)
{
    return 0;
}

std::uint32_t One(NativeCall&)
{
    return 1;
}

} // namespace

namespace keybindings
{

namespace
{
// An entry has the key in its high half and the action in its low half. The end mark, the
// separator and words with 0xF000 in the high half are not bindings and must not be matched or
// changed.
bool Real(std::uint32_t w)
{
    return w != kEnd && w != kSeparator && (w >> 16) != 0xF000;
}

// The first entry of the block (count separators from the start); kEntries when the table ends
// first.
std::uint32_t BlockStart(const std::uint32_t* table, std::uint32_t block)
{
    // Block 0 starts at entry 0 without a look at the table. With two entries, a separator and a
    // third entry, block 1 starts at index 3, because the step after the separator still runs
    // before the count is tested.
    std::uint32_t i = 0;
    for (std::uint32_t seen = 0; seen < block; ++i)
    {
        if (i >= kEntries || table[i] == kEnd)
            return kEntries;
        if (table[i] == kSeparator)
            ++seen;
    }
    return i;
}

// Calls f with the index of each real entry of one block, until f returns true, the block ends or
// the table ends. A missing block starts at kEntries, so f is not called at all.
template <class F> void ForBlock(const std::uint32_t* table, std::uint32_t block, F&& f)
{
    for (std::uint32_t i = BlockStart(table, block); i < kEntries; ++i)
    {
        if (table[i] == kEnd || table[i] == kSeparator)
            return;
        if (Real(table[i]) && f(i))
            return;
    }
}
} // namespace

std::uint32_t Get(const std::uint32_t* table, std::uint32_t block, std::uint32_t action)
{
    // Stays 0 when the action has no entry, which is also what a cleared entry gives.
    std::uint32_t key = 0;
    ForBlock(table, block,
             [&](std::uint32_t i)
             {
                 if ((table[i] & 0xFFFF) != action)
                     return false;
                 key = table[i] >> 16;
                 return true;
             });
    return key;
}

void Set(std::uint32_t* table, std::uint32_t block, std::uint32_t action, std::uint32_t key)
{
    // Rewrites the first entry of the action and leaves later ones alone. An action missing from
    // the block gets no new entry, so the table's layout never changes here.
    auto bind = [&](std::uint32_t a)
    {
        ForBlock(table, block,
                 [&](std::uint32_t i)
                 {
                     if ((table[i] & 0xFFFF) != a)
                         return false;
                     // The whole word is rebuilt, so nothing of the old key stays. Key 0x1E for
                     // action 5 gives 0x001E0005.
                     table[i] = (key << 16) | a;
                     return true;
                 });
    };
    bind(action);
    // Actions 16 and 17 share a key. Action 17 is found here by its number, while ReleaseInBlock
    // clears the entry after 16 by position, so the two entries need to stay next to each other.
    if (action == 16)
        bind(17);
}

// Clears the first entry of the block that uses the key and returns true when there was none,
// meaning that the key was already free.
bool ReleaseInBlock(std::uint32_t* table, std::uint32_t block, std::uint32_t key)
{
    bool found = false;
    ForBlock(table, block,
             [&](std::uint32_t i)
             {
                 if ((table[i] >> 16) != key)
                     return false;
                 // Key 0 marks the action as unbound while the action stays in place, so Set can
                 // find it again later. 0x001E0005 becomes 0x00000005.
                 table[i] &= 0xFFFF;
                 // The entry after an action-16 entry is cleared too, but only a real entry: a separator
                 // or the end stays.
                 if ((table[i] & 0xFFFF) == 16 && i + 1 < kEntries && Real(table[i + 1]))
                     table[i + 1] &= 0xFFFF;
                 found = true;
                 return true;
             });
    return !found;
}

bool Release(std::uint32_t* table, std::uint32_t block, std::uint32_t otherBlock, std::uint32_t key)
{
    bool free = ReleaseInBlock(table, block, key);
    // Keys 4 to 10 and 19 to 42 are cleared in the player's own block alone, so both players can
    // have them at once. Key 20 leaves the other block untouched, while key 12 is cleared in both.
    const bool own = (key >= 4 && key <= 10) || (key >= 19 && key <= 42);
    if (!own)
        free = ReleaseInBlock(table, otherBlock, key) && free;
    return free;
}

} // namespace keybindings

// The block number is the player's preset in the player maps. A change of preset therefore changes
// which bindings the key natives read and write, and players with the same preset share one block.
std::uint32_t KeyBlock(int player)
{
    return InputMaps::PlayerControls().Preset(static_cast<std::uint8_t>(player));
}

namespace cards
{

void SetAwarded(std::uint32_t group, std::uint32_t index, bool on)
{
    DataStore& store = DataStore::Get();
    // There is no range check here: index must be below 16 to fit the mask, and group must be a
    // valid one. SetCardAwarded checks both before it calls.
    const std::uint32_t mask = 1u << index;
    if (on)
    {
        // Giving a card sets its bit in both masks. Taking it away clears the held bit alone, so
        // the awarded mask, which GetUnlockCode reads, still remembers the card.
        store.SetU16(kHeldCardsField, store.GetU16(kHeldCardsField, group) | mask, group);
        store.SetU16(kAwardedCardsField, store.GetU16(kAwardedCardsField, group) | mask, group);
    }
    else
        store.SetU16(kHeldCardsField, store.GetU16(kHeldCardsField, group) & ~mask, group);
}

std::uint32_t Count()
{
    DataStore& store = DataStore::Get();
    std::uint32_t count = 0;
    for (std::uint32_t g = 0; g < kGroups; ++g)
    {
        const std::uint32_t held = store.GetU16(kHeldCardsField, g);
        // Counts only the bits that belong to cards of the group; bits above the group's size are
        // ignored.
        for (std::uint32_t i = 0; i < kGroupSizes[g]; ++i)
            count += (held >> i) & 1;
    }
    // The stored count is written only when it differs, so repeated calls with the same cards
    // leave the field alone.
    if (count != store.ReadU32(kCardCountField, 0))
        store.SetU32(kCardCountField, count, 0);
    // At 103 held cards, card 3 of group 4 is given as well, and the count goes to 104 in the
    // field and in the answer without a second pass over the masks.
    if (count == 103)
    {
        SetAwarded(4, 3, true);
        store.SetU32(kCardCountField, 104, 0);
        return 104;
    }
    return count;
}

} // namespace cards

namespace fenatives
{

void AddGameRows(NativeEntry* t)
{
    // Works like put in AddFlowRows: t is the whole table, and only the function of the row is
    // set.
    auto put = [t](int row, NativeFn fn) { t[row].function = fn; };
    using velt::NativeRowOf;
    put(NativeRowOf("FENative_PostMixingDesk"), PostMixingDesk);
    put(NativeRowOf("FENative_PostAudioNotify"), PostAudioNotify);
    put(NativeRowOf("FENative_True1"), One);
    // These natives get no vector number from the script, so each row has its own instance of the
    // template with the number built in.
    put(NativeRowOf("FENative_GetSceneVector0"), GetSceneVector<0>);
    put(NativeRowOf("FENative_GetSceneVector1"), GetSceneVector<1>);
    put(NativeRowOf("FENative_GetSceneVector2"), GetSceneVector<2>);
    put(NativeRowOf("FENative_GetSceneVector3"), GetSceneVector<3>);
    put(NativeRowOf("FENative_GetSceneVector4"), GetSceneVector<4>);
    put(NativeRowOf("FENative_GetSceneVector5"), GetSceneVector<5>);
    put(NativeRowOf("FENative_GetSceneVector6"), GetSceneVector<6>);
    put(NativeRowOf("FENative_SetSceneVector0"), SetSceneVector<0>);
    put(NativeRowOf("FENative_SetSceneVector1"), SetSceneVector<1>);
    put(NativeRowOf("FENative_SetSceneVector2"), SetSceneVector<2>);
    put(NativeRowOf("FENative_SetSceneVector3"), SetSceneVector<3>);
    put(NativeRowOf("FENative_SetSceneVector4"), SetSceneVector<4>);
    put(NativeRowOf("FENative_SetSceneVector5"), SetSceneVector<5>);
    put(NativeRowOf("FENative_SetSceneVector6"), SetSceneVector<6>);
    put(NativeRowOf("FENative_Random"), Random);
    put(NativeRowOf("FENative_SetRandomSeed"), SetRandomSeed);
    put(NativeRowOf("FENative_StartMatch"), StartMatch);
    put(NativeRowOf("FENative_EndMatch"), EndMatch);
    put(NativeRowOf("FENative_SetTimeBase"), SetTimeBase);
    put(NativeRowOf("FENative_ShowStadium"), ShowStadium);
    put(NativeRowOf("FENative_SetFrontendMode"), SetFrontendMode);
    put(NativeRowOf("FENative_PlayMovie"), PlayMovie);
    put(NativeRowOf("FENative_Quit"), Quit);
    put(NativeRowOf("FENative_HideLoadScreen"), HideLoadScreen);
    put(NativeRowOf("FENative_ResetFlagRender"), ResetFlagRender);
    put(NativeRowOf("FENative_SetPlayActive"), SetPlayActive);
    put(NativeRowOf("FENative_PlayIntroCutscene"), PlayIntroCutscene);
    put(NativeRowOf("FENative_SpeechA"), SpeechA);
    put(NativeRowOf("FENative_SpeechB"), SpeechB);
    put(NativeRowOf("FENative_SpeechC"), SpeechC);
    put(NativeRowOf("FENative_SpeechD"), SpeechD);
    put(NativeRowOf("FENative_ApplyDisplayMode"), ApplyDisplayMode);
    put(NativeRowOf("FENative_FindDisplayMode"), FindDisplayMode);
    put(NativeRowOf("FENative_GetDisplayMode"), GetDisplayMode);
    put(NativeRowOf("FENative_EnableForceFeedback"), EnableForceFeedback);
    put(NativeRowOf("FENative_SetViewFlag"), SetViewFlag);
    put(NativeRowOf("FENative_EnableWorldRender"), EnableWorldRender);
    put(NativeRowOf("FENative_SetGamePaused"), SetGamePaused);
    put(NativeRowOf("FENative_IsGamePaused"), IsGamePaused);
    put(NativeRowOf("FENative_GetKeyBinding"), GetKeyBinding);
    put(NativeRowOf("FENative_SetKeyBinding"), SetKeyBinding);
    put(NativeRowOf("FENative_GetPressedInput"), GetPressedInput);
    put(NativeRowOf("FENative_ReleaseKey"), ReleaseKey);
    put(NativeRowOf("FENative_IsCodeForDevice"), IsCodeForDevice);
    put(NativeRowOf("FENative_GetPadRecordWord"), GetPadRecordWord);
    put(NativeRowOf("FENative_SetPadReading"), SetPadReading);
    put(NativeRowOf("FENative_SaveKeyConfig"), SaveKeyConfig);
    put(NativeRowOf("FENative_LoadKeyConfig"), LoadKeyConfig);
    put(NativeRowOf("FENative_LinkStatus"), LinkStatus);
    put(NativeRowOf("FENative_LinkSend"), LinkSend);
    put(NativeRowOf("FENative_LinkReceive"), LinkReceive);
    put(NativeRowOf("FENative_SetCardAwarded"), SetCardAwarded);
    put(NativeRowOf("FENative_CountCards"), CountCards);
    put(NativeRowOf("FENative_GetDisplayFlag"), GetDisplayFlag);
    put(NativeRowOf("FENative_ShowCardInTent"), ShowCardInTent);
    put(NativeRowOf("FENative_QueryAnimTrigger"), QueryAnimTrigger);
    put(NativeRowOf("FENative_StartGameAudio"), StartGameAudio);
    // These rows are found by comparing names over the whole table, so several rows of one name
    // would all be filled. Rows that already have a function keep it, which is why this loop comes
    // after the puts.
    for (const char* name :
         {"FENative_Nothing1", "FENative_Nothing2", "FENative_Nothing3", "FENative_Nothing4",
          "FENative_Nothing5", "FENative_Nothing6", "FENative_Nothing7", "FENative_Nothing8",
          "FENative_Nothing9", "FENative_DebugTrace", "FENative_False3", "FENative_False4"})
    {
        for (int r = 0; r < velt::kNativeRows; ++r)
            if (std::string(velt::kNativeIds[r].name) == name && !t[r].function)
                t[r].function = Nothing;
    }
}

} // namespace fenatives
