// Test doubles of the cut-scene manager's tests: a controller that logs every slot call (and can
// give a puppet to each character, answer CodedIsDone after some calls and hold its puppets back),
// and the puppets it hands out, which log their calls too.
#pragma once

#include "GameUpdate/CutSceneMgr/CSController.h"
#include "GameUpdate/CutSceneMgr/CutSceneState.h"
#include "GameUpdate/CutSceneMgr/CutsceneScript.h"

#include <string>
#include <vector>

// A puppet that writes entries such as "Update 2" into a log it does not own. The number comes
// from the binding it is called with, not from its own characterIndex, so an entry shows which
// character the manager meant. The log pointer must be set before a logged call; CreateCharacters
// sets it.
class RecordingPuppet final : public CSPuppet
{
public:
    void StartAnim(CutSceneState&, CSCharacterBinding& b) override { Log("StartAnim", b); }
    void Update(CutSceneState&, CSCharacterBinding& b) override { Log("Update", b); }
    void End(CutSceneState&, CSCharacterBinding& b) override { Log("End", b); }
    // Not logged, so asking for readiness leaves the recorded order unchanged.
    bool IsReady(CutSceneState&, CSCharacterBinding&) override { return ready; }

    void Log(const char* what, const CSCharacterBinding& b)
    {
        log->push_back(std::string(what) + " " + std::to_string(b.characterIndex));
    }
    std::vector<std::string>* log = nullptr;
    bool ready = true;
};

// Keeps slot calls and the calls of its puppets in one list, so a test can check how the two
// interleave.
class RecordingController final : public CSController
{
public:
    void Prepare(CutsceneSetupRecord& s) override
    {
        calls.push_back("Prepare " + std::to_string(s.value));
        s.placement[0] = placement[0];
        s.placement[1] = placement[1];
    }
    void Finish(CutsceneSetupRecord&) override { calls.push_back("Finish"); }
    void CreateCharacters(CutsceneSetupRecord& s, CSPuppetArray& array) override
    {
        calls.push_back("CreateCharacters");
        // Cleared before the early return, so that no puppet from an earlier cut-scene stays in
        // the array.
        array = CSPuppetArray{};
        if (!givePuppets || !s.script)
            return;
        // Bounded by both the script and the puppet array. The pointers lead to members of this
        // controller, which must therefore outlive their use.
        for (int i = 0; i < s.script->characterCount && i < kCutsceneMaxPuppets; ++i)
        {
            puppets[i].log = &calls;
            puppets[i].characterIndex = i;
            // Differs from the index (character 2 gets 102), so mixing up the two numbers shows.
            puppets[i].sourceId = 100 + i;
            array.puppets[i] = &puppets[i];
        }
    }
    void Begin(CutSceneState&) override { calls.push_back("Begin"); }
    void Started(CutSceneState&) override { calls.push_back("Started"); }
    void UpdateBefore(CutSceneState&) override { calls.push_back("UpdateBefore"); }
    void UpdateAfter(CutSceneState&) override { calls.push_back("UpdateAfter"); }
    void Ended(CutSceneState&) override { calls.push_back("Ended"); }
    void CodedStarted(CutSceneState&) override { calls.push_back("CodedStarted"); }
    void CodedUpdateBefore() override { calls.push_back("CodedUpdateBefore"); }
    void CodedUpdateAfter() override { calls.push_back("CodedUpdateAfter"); }
    void CodedEnded(CutSceneState&) override { calls.push_back("CodedEnded"); }
    bool CodedIsDone(CutSceneState&) override
    {
        calls.push_back("CodedIsDone");
        // With doneAt = 3 the first two calls answer false, the third and later ones true. The
        // count carries over between cut-scenes unless the test resets doneCalls.
        return ++doneCalls >= doneAt;
    }

    std::vector<std::string> calls;
    RecordingPuppet puppets[kCutsceneMaxPuppets];
    bool givePuppets = true;
    int doneAt = 1;
    int doneCalls = 0;
    Vec4 placement[2] = {};
};
