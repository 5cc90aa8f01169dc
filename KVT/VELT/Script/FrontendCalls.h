// FrontendCalls: the calls the script natives make into libraries that link above the front end
// (the movie system, game audio, the match, the scheduler, game render, cameras and cut-scenes,
// the animated models) and into the application record. The program fills the slots at start-up
// (KvtEntry); a slot left empty does the least: nothing, or the answer each comment gives. Tests
// and tools fill the slots they need.
//
// The trace hook sees every outside effect a native has, as one line: "event NAME field=value..."
// for each router event raised, "call NAME args..." for each slot called (empty or not), and
// "native refused #ROW <reason>" for each call a native turns down (kvt-layer run --events).
#pragma once

#include <cstdint>

struct FrontendCalls
{
    static constexpr int kRenderComponents = 10;

    // MovieSystem::Play with the game audio's body, returning when the movie has ended.
    void (*playMovie)(const char* fileName, bool skippable) = nullptr;
    // GameAudio::Start.
    void (*startGameAudio)() = nullptr;
    // CNormalMatch::SetDefaultRules.
    void (*setDefaultRules)() = nullptr;
    // The pitch record's scale and base hoop height (empty: 1.0 and 0.0), and whether a challenge
    // of kind 4 runs (empty: no).
    float (*pitchScale)() = nullptr;
    float (*baseHoopHeight)() = nullptr;
    bool (*challengeKind4)() = nullptr;
    // GameUpdate::SetPaused and its flag (empty: the flag kept here).
    void (*setPaused)(bool paused) = nullptr;
    bool (*isPaused)() = nullptr;
    // CSMgr::IsAnyActive (empty: none) and CS2::CreateInstanceGeneral of the current set's "FEIntro"
    // with its state and flags set (empty: negative, nothing made).
    bool (*anyCutsceneActive)() = nullptr;
    std::int32_t (*createIntroCutscene)(const char* name, std::uint32_t value) = nullptr;
    // The match's cut-scene flag byte, cleared before a cut-scene is asked for.
    void (*clearCutsceneFlag)() = nullptr;
    // FlagRender::Reload.
    void (*reloadFlagRender)() = nullptr;
    // The resource manager's pending-category word: cleared with the current category set (on),
    // or -1 (off); and the ten render components' enabled flags.
    void (*setWorldRender)(bool on) = nullptr;
    // The tent model's "card_window" material gets the card's texture.
    void (*showCardInTent)() = nullptr;
    // The camera system's view record flag byte, then ViewConfigEvent with the record.
    void (*setViewFlag)(bool on) = nullptr;
    // The application record's mode word and its second cut-scene flag.
    std::int32_t (*appMode)() = nullptr;
    void (*setAppMode)(std::int32_t mode) = nullptr;
    // The animation-trigger director's answer for a trigger name id (255: none) and the latched
    // trigger state of that answer (empty: 0, nothing latched).
    std::uint32_t (*queryAnimTrigger)(std::uint32_t nameId) = nullptr;
    // Both force-feedback enable flags.
    void (*enableForceFeedback)(bool on) = nullptr;
    // The animated models of the character animation: play an animation by name with a loop
    // argument, a value and, when keep is given, the remembered record (its word out); the ramp
    // of a model; AnimationService(a, b, c, 0).
    std::uint32_t (*playModelAnimation)(void* model, const char* name, std::uint32_t loop,
                                        std::uint32_t value, bool keep) = nullptr;
    void (*setModelRamp)(void* model, float value, float rate) = nullptr;
    void (*animationService)(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) = nullptr;

    // Kept here for the slots that have not landed: the render components' flags, the paused
    // flag and the application's mode word.
    bool renderComponents[kRenderComponents] = {true, true, true, true, true, true, true, true, true, true};
    bool paused = false;
    std::int32_t mode = 0;

    // The outside effects, one line each; null: none.
    void (*trace)(void* user, const char* line) = nullptr;
    void* traceUser = nullptr;

    static FrontendCalls& Get();
    // Every slot empty again and the kept values back to their start (tests, tools).
    static void Reset();
};

// One line to the trace hook, printf-style; nothing when no hook is set.
void FrontendTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool FrontendTracing();
