// CSController and CSPuppet: what a cut-scene instance asks of the side that plays it.
//
// The instance hands its controller the setup record when it prepares and finishes, its puppet
// array when the characters are made, and its CutSceneState on every other call. A puppet drives
// one script character (a match entity or a model of the cut-scene's own). Every slot has a default
// that does nothing, so a controller answers only what it needs; the in-game controller
// (CSControllerInGame) is the game's, tests use recording ones.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

class CutsceneScript;
struct CutSceneState;
struct CSCharacterBinding;

constexpr int kCutsceneMaxPuppets = 50;

// What Prepare and Finish are given: the caller's value, the script, and the two placement points
// Prepare fills (copied into the state by CS2::Setup).
struct CutsceneSetupRecord
{
    virtual ~CutsceneSetupRecord() = default;

    std::int32_t value = -1;
    const CutsceneScript* script = nullptr;
    Vec4 placement[2] = {};
};

class CSPuppet
{
public:
    virtual ~CSPuppet() = default;
    virtual void StartAnim(CutSceneState&, CSCharacterBinding&) {}
    virtual void Update(CutSceneState&, CSCharacterBinding&) {}
    virtual void End(CutSceneState&, CSCharacterBinding&) {}
    virtual bool IsReady(CutSceneState&, CSCharacterBinding&) { return true; }
    virtual void PlayRoleAnim(CutSceneState&, CSCharacterBinding&, std::int32_t /*phase*/) {}
    // Writes the puppet's name for the debug dump (size bytes at most, terminated).
    virtual void GetName(char* text, std::uint32_t size)
    {
        if (text && size)
            text[0] = '\0';
    }

    std::int32_t sourceId = -1;       // the id animation triggers name
    std::int32_t characterIndex = -1; // the script character it plays
    bool isCamera = false;            // a camera character's puppet
};

// The puppets of one instance, by character index; null where a character has none.
struct CSPuppetArray
{
    CSPuppet* puppets[kCutsceneMaxPuppets] = {};
};

class CSController
{
public:
    virtual ~CSController() = default;

    virtual void Prepare(CutsceneSetupRecord&) {}
    virtual void Finish(CutsceneSetupRecord&) {}
    virtual void CreateCharacters(CutsceneSetupRecord&, CSPuppetArray&) {}
    virtual void Begin(CutSceneState&) {}
    virtual void Started(CutSceneState&) {}
    virtual void UpdateBefore(CutSceneState&) {}
    virtual void UpdateAfter(CutSceneState&) {}
    virtual void Ended(CutSceneState&) {}
    virtual void CodedStarted(CutSceneState&) {}
    virtual void CodedUpdateBefore() {}
    virtual void CodedUpdateAfter() {}
    virtual void CodedEnded(CutSceneState&) {}
    virtual bool CodedIsDone(CutSceneState&) { return true; }
};
