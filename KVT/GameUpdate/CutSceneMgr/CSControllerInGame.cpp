/*
 * Connects a running cut-scene to the match object and to the player camera. Prepare fills the
 * pool when it has no free camera, so it has to run before CreateCharacters, which lends a pooled
 * puppet to each camera character while free ones last. A lent puppet places its frame in
 * StartAnim, sends it out in Update while it is the active camera, and drops it in End. Finish
 * takes back every puppet not marked free. Begin, Started and Ended carry the phase and the start
 * and end of play to CGameplay, and the Coded calls reuse them.
 */
#include "GameUpdate/CutSceneMgr/CSControllerInGame.h"

#include "Common/CameraView.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CS2.h"
#include "Gameplay/Match/Gameplay.h"

#include <cmath>
#include <cstdio>

namespace
{

// One object serves every instance that uses this controller, so they all draw on the same camera
// pool.
CSControllerInGame g_controller;

// Row-vector turns about x and about the vertical axis: facing +z turned by a about y gives
// (sin a, 0, cos a).
Vec4 TurnX(const Vec4& v, float a)
{
    // A positive angle tips +z downwards: (0, 0, 1) turned by a gives (0, -sin a, cos a).
    const float c = std::cos(a), s = std::sin(a);
    // Adding 0 turns a negative zero positive.
    return Vec4{v.x + 0.0f, v.y * c - v.z * s + 0.0f, v.y * s + v.z * c + 0.0f, 0.0f};
}

Vec4 TurnY(const Vec4& v, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return Vec4{v.x * c + v.z * s + 0.0f, v.y + 0.0f, -v.x * s + v.z * c + 0.0f, 0.0f};
}

// The x turn comes first, so the y turn swings an already tilted vector about the vertical axis;
// swapping them changes the result when both angles are set. The z angle is not read.
Vec4 Turn(Vec4 v, const Vec4& angles)
{
    // Zero and negative angles do nothing.
    if (angles.x > 0.0f)
        v = TurnX(v, angles.x);
    if (angles.y > 0.0f)
        v = TurnY(v, angles.y);
    return v;
}

CutSceneInstance* InstanceOf(CutSceneState& state)
{
    return state.instance;
}

} // namespace

CSControllerInGame& GetInGameControllerImpl()
{
    return g_controller;
}

CSController& GetInGameController()
{
    return g_controller;
}

void CSPuppetCamera::Place(const CutSceneState& state, const CSCharacterBinding& binding)
{
    Vec4 position{};
    Vec4 look{0.0f, 0.0f, 1.0f, 0.0f};
    Vec4 up{0.0f, 1.0f, 0.0f, 0.0f};
    const std::int32_t motion = binding.motionType;
    if (motion == 1 && state.value != 0)
        look = Vec4{0.0f, 0.0f, -1.0f, 0.0f};
    else if ((motion == 4 || motion == 5 || motion == 6) && state.value >= 0 && state.value <= 1)
    {
        // The value indexes the two placement points, which is why the branch above accepts only 0
        // and 1.
        position = state.placement[state.value];
        const float len = std::sqrt(state.facing.x * state.facing.x + state.facing.y * state.facing.y +
                                    state.facing.z * state.facing.z);
        // A facing of zero length keeps the default look along +z instead of dividing by zero.
        if (len > 0.0f)
            look = Vec4{state.facing.x / len, state.facing.y / len, state.facing.z / len, 0.0f};
    }
    // The state's angles act before the character's. Up gets the same turns as look, so the angle
    // between the two is kept.
    look = Turn(Turn(look, state.reorientAngles), binding.reorientAngles);
    up = Turn(Turn(up, state.reorientAngles), binding.reorientAngles);
    // Both offsets are added along the world axes; the turns above do not rotate them.
    position.x += state.repositionOffset.x + binding.repositionOffset.x;
    position.y += state.repositionOffset.y + binding.repositionOffset.y;
    position.z += state.repositionOffset.z + binding.repositionOffset.z;
    // Side is up cross look: up (0, 1, 0) and look (0, 0, 1) give (1, 0, 0).
    const Vec4 side{up.y * look.z - up.z * look.y, up.z * look.x - up.x * look.z,
                    up.x * look.y - up.y * look.x, 0.0f};
    frame = Matrix44{};
    frame.m[0][0] = side.x;
    frame.m[0][1] = side.y;
    frame.m[0][2] = side.z;
    frame.m[1][0] = up.x;
    frame.m[1][1] = up.y;
    frame.m[1][2] = up.z;
    frame.m[2][0] = look.x;
    frame.m[2][1] = look.y;
    frame.m[2][2] = look.z;
    frame.m[3][0] = position.x;
    frame.m[3][1] = position.y;
    frame.m[3][2] = position.z;
    frame.m[3][3] = 1.0f;
    placed = true;
}

void CSPuppetCamera::StartAnim(CutSceneState& state, CSCharacterBinding& binding)
{
    Place(state, binding);
    CameraOverrideEvent mode;
    mode.value = 2;
    mode.on = 0;
    Router::Raise(mode);
}

void CSPuppetCamera::Update(CutSceneState& state, CSCharacterBinding& binding)
{
    // The frame is placed once and then kept, so later changes to the state's offsets or angles do
    // not move this camera until it is placed again.
    if (!placed)
        Place(state, binding);
    // Only the active camera publishes, so several camera puppets can be updated in one tick
    // without overwriting each other's view.
    if (!(binding.roleBits & kBindActiveCamera) || (state.flags & kStateDebugCamera))
        return;
    CutSceneCameraEvent e;
    e.position = Vec4{frame.m[3][0], frame.m[3][1], frame.m[3][2], 0.0f};
    e.look = Vec4{frame.m[2][0], frame.m[2][1], frame.m[2][2], 0.0f};
    e.up = Vec4{frame.m[1][0], frame.m[1][1], frame.m[1][2], 0.0f};
    // The lens is read from the state on each update, so a CAM LENS trigger takes effect although
    // the frame stays fixed.
    e.fov = state.fieldOfView;
    e.distance = state.cutDistance;
    e.nearPlane = state.nearClip;
    e.farPlane = state.farClip;
    e.focusDistance = 0.0f;
    e.focusRange = 0.0f;
    e.cut = (state.flags & kStateCameraCut) ? 1 : 0;
    Router::Raise(e);
}

void CSPuppetCamera::End(CutSceneState&, CSCharacterBinding&)
{
    placed = false;
    CameraOverrideEvent mode;
    mode.value = 0;
    mode.on = 1;
    Router::Raise(mode);
}

void CSPuppetCamera::GetName(char* text, std::uint32_t size)
{
    if (text && size)
        std::snprintf(text, size, "Camera %d", characterIndex);
}

void CSControllerInGame::CreatePool()
{
    for (int i = 0; i < kCameras; ++i)
    {
        cameras[i] = CSPuppetCamera{};
        cameraFree[i] = true;
    }
}

void CSControllerInGame::DestroyPool()
{
    // Nothing is released here: with no camera marked free, CreateCharacters finds none to lend
    // until the pool is filled again.
    for (int i = 0; i < kCameras; ++i)
        cameraFree[i] = false;
}

void CSControllerInGame::Prepare(CutsceneSetupRecord&)
{
    // The cameras are the controller's own; the pool also serves a run with no match task.
    bool any = false;
    for (bool f : cameraFree)
        any = any || f;
    if (!any)
        CreatePool();
}

void CSControllerInGame::Finish(CutsceneSetupRecord&)
{
    for (int i = 0; i < kCameras; ++i)
        if (!cameraFree[i])
        {
            cameras[i] = CSPuppetCamera{};
            cameraFree[i] = true;
        }
}

void CSControllerInGame::CreateCharacters(CutsceneSetupRecord& setup, CSPuppetArray& characters)
{
    characters = CSPuppetArray{};
    if (!setup.script)
        return;
    const CutsceneScript& s = *setup.script;
    for (std::int32_t i = 0; i < s.characterCount && i < kCutsceneMaxPuppets; ++i)
    {
        if (s.characters[i].type != eCAMERA)
            continue;
        // The first free camera is lent. The array gets a pointer into the pool, which keeps
        // ownership; with no camera free the character's entry stays null.
        for (int k = 0; k < kCameras; ++k)
            if (cameraFree[k])
            {
                cameraFree[k] = false;
                CSPuppetCamera& cam = cameras[k];
                cam = CSPuppetCamera{};
                cam.characterIndex = i;
                cam.sourceId = i;
                cam.isCamera = true;
                characters.puppets[i] = &cam;
                break;
            }
    }
}

void CSControllerInGame::Begin(CutSceneState&)
{
    CGameplay& g = CGameplay::Get();
    // The phase has to be saved before the next line clears it, or 0 would be saved in its place.
    g.SavedPhase = g.PhaseIndex;
    g.RequestedPhase = g.PhaseIndex = 0;
}

void CSControllerInGame::Started(CutSceneState& state)
{
    if (CutSceneInstance* instance = InstanceOf(state))
        CGameplay::Get().OnCutSceneStart(*instance);
}

void CSControllerInGame::Ended(CutSceneState& state)
{
    if (CutSceneInstance* instance = InstanceOf(state))
        CGameplay::Get().OnCutSceneEnd(*instance);
}

void CSControllerInGame::CodedStarted(CutSceneState& state)
{
    // A coded cut-scene gets one start call, so the phase is saved and cleared here before the
    // match hears of the start.
    Begin(state);
    Started(state);
}

void CSControllerInGame::CodedEnded(CutSceneState& state)
{
    Ended(state);
}

bool CSControllerInGame::CodedIsDone(CutSceneState& state)
{
    CutSceneInstance* instance = InstanceOf(state);
    // Without an instance there are no entities to wait for, so the answer is done.
    return !instance || CGameplay::Get().AreWaitingEntitiesDone(*instance);
}
