// CSControllerInGame: the controller every game cut-scene plays through.
//
// It tells the match object when play stops and resumes (the match's cut-scene hooks, with the
// instance the state belongs to), saves and clears the match's phase while a cut-scene runs, and
// gives the script's camera characters their puppets: each places its frame from the scene's and
// its own reorient angles and reposition offsets and, while it is the active camera, publishes it
// as the player camera's fixed setup (CutSceneCameraEvent). One static controller; the match
// creates its pool when its task subscribes and destroys it when it unsubscribes.
#pragma once

#include "Common/Matrix44.h"
#include "GameUpdate/CutSceneMgr/CSController.h"

#include <cstdint>

class CSPuppetCamera final : public CSPuppet
{
public:
    void StartAnim(CutSceneState& state, CSCharacterBinding& binding) override;
    void Update(CutSceneState& state, CSCharacterBinding& binding) override;
    void End(CutSceneState& state, CSCharacterBinding& binding) override;
    void GetName(char* text, std::uint32_t size) override;

    // Places the frame: the scene's start point and facing turned by the positive reorient angles
    // (the state's, then the character's) and moved by both reposition offsets.
    void Place(const CutSceneState& state, const CSCharacterBinding& binding);

    Matrix44 frame;      // rows: 0 side, 1 up, 2 look, 3 position
    bool placed = false; // the frame was placed for this cut-scene
};

class CSControllerInGame final : public CSController
{
public:
    static constexpr int kCameras = 20;

    void CreatePool();
    void DestroyPool();

    void Prepare(CutsceneSetupRecord& setup) override;
    void Finish(CutsceneSetupRecord& setup) override;
    void CreateCharacters(CutsceneSetupRecord& setup, CSPuppetArray& characters) override;
    void Begin(CutSceneState& state) override;
    void Started(CutSceneState& state) override;
    void Ended(CutSceneState& state) override;
    void CodedStarted(CutSceneState& state) override;
    void CodedEnded(CutSceneState& state) override;
    bool CodedIsDone(CutSceneState& state) override;

    // The camera puppets, handed out in script order by CreateCharacters.
    CSPuppetCamera cameras[kCameras];
    bool cameraFree[kCameras] = {};
};

CSControllerInGame& GetInGameControllerImpl();
