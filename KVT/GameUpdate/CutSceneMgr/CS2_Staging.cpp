// CS2: filling the state from the script, placing the scene toward the goals, binding each
// character to its role's animation and choosing the active camera.
#include "GameUpdate/CutSceneMgr/CS2.h"

#include "Common/MathFunctions.h"
#include "Common/Random.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Gameplay/Match/MatchMode.h"

#include <cmath>

// Turns a parsed script into what playback reads: the state, one binding for each character with a
// role, the active camera and the scene's length. Step calls Setup once the controller has given
// its placement points and made the puppets; Setup refills the state, settles the goal in the
// manager's match data, places the scene and then binds characters in role order. ComputeLengths
// follows on a later pass, after release. ChooseRoleAnim and SelectCamera serve Setup but take a
// character index and check it themselves, so they can also change a scene already set up.
float CutscenePlayableSpeed(float speed);

namespace
{

float Wrapped(float a)
{
    return Angle_Wrap2Pi(a);
}

bool ValidCharacter(std::int32_t c)
{
    return c >= 0 && c < kCutsceneMaxCharacters;
}

} // namespace

// These are copies, not live views. Setup calls this last so that the flags gained from placement
// and cameras are included.
void CS2::WriteMatchView()
{
    CutSceneType = code;
    CutSceneKind = state.postProcessType;
    CutScenePlayHeight = state.hoopHeight;
    Flags = state.flags;
    TeamIndex = state.value;
}

void CS2::Setup()
{
    CSMgr& mgr = GetCutSceneManager();
    // Step stored the controller's points in the state, so they are held here across the reset and
    // put back below.
    const Vec4 placement[2] = {state.placement[0], state.placement[1]};
    state.Reset();
    state.code = code;
    if (script)
    {
        // Kept as the script gives it; CutscenePlayableSpeed corrects a bad speed where it is
        // divided by.
        playbackSpeed = state.playbackSpeed = script->playbackSpeed;
        endDelayMs = script->endDelay * 1000.0f;
        state.name = script->name;
        state.preProcessType = script->preProcessType;
        state.postProcessType = script->postProcessType;
        state.fieldOfView = script->cameraFov;
        state.cutDistance = script->cameraCutDistance;
        state.nearClip = script->cameraNearClip;
        state.farClip = script->cameraFarClip;
        state.reorientAngles = script->reorientAngles;
        state.repositionOffset = script->repositionOffset;
        state.heightRelativeToGoalIndex = script->heightRelativeToGoalIndex;
        state.debugCameraDistance = script->debugCameraDistance;
        state.debugCameraAngleX = script->debugCameraAngleX;
        state.debugCameraAngleY = script->debugCameraAngleY;
        state.characterCount = script->characterCount;
        state.hoopHeight = script->hoopHeight;
        state.crowdBox = script->crowdBox;
        if (script->flags & kScriptDebug)
            state.flags |= kStateDebug;
        if (script->flags & kScriptHoopHeight)
            state.flags |= kStateHoopHeight;
        if (script->flags & kScriptStreaming)
            state.flags |= kStateStreaming;
        if (script->flags & kScriptUpdateActorLocations)
            state.flags2 |= kState2UpdateActorLocations;
    }
    // ComputePlacement reads this as the side, so it has to be set before that call.
    state.value = value;
    state.placement[0] = placement[0];
    state.placement[1] = placement[1];

    if (script)
    {
        // The script's debug goal wins. Without one, a side with no goal sends both sides to goal
        // 0: indexes 3 and -1 become 0 and 0. When both sides have a goal, the value stays
        // negative and they are kept.
        std::int32_t goal = script->debugGoalIndex;
        if (goal < 0 && (mgr.match.goalIndexes[0] < 0 || mgr.match.goalIndexes[1] < 0))
            goal = 0;
        mgr.match.scoringChaserIndex = script->scoringChaserIndex;
        // Only the mode's six hoops exist: any other index changes nothing.
        if (goal >= 0 && goal < kHoopSlots)
        {
            mgr.match.goalIndexes[0] = mgr.match.goalIndexes[1] = goal;
            // The points change only if the match mode really has that hoop; otherwise they stay
            // as they were, though the indexes have moved.
            if (const CMatchMode* mode = g_pMatchMode; mode && goal < mode->HoopCount)
            {
                const HoopEntry& h = mode->Hoops[goal];
                mgr.match.goalPoints[0] = mgr.match.goalPoints[1] = Vec4{h.x, h.y, h.z, 0.0f};
            }
        }
        // Needs the goal points settled just above.
        ComputePlacement();
        for (std::int32_t r = 0; r < script->roleCount; ++r)
        {
            const std::int32_t c = script->roles[r].character;
            if (!ValidCharacter(c))
                continue;
            SetupBinding(c);
            const CSCharacterBinding& b = bindings[c];
            if (b.kindBits & kBindCamera)
            {
                state.flags |= kStateHasCamera;
                // The first camera in role order becomes the active one; later cameras are only
                // bound.
                if (state.activeCamera < 0)
                    SelectCamera(c);
            }
            if (b.roleBits & kBindDebugCamera)
                state.flags |= kStateDebugCamera;
            if (b.ballBits & kBindScoringBall)
                state.flags2 |= kState2ScoringBall;
        }
    }
    WriteMatchView();
}

// The first role whose character has a puppet and one of the three aimed motions decides for the
// whole scene. With no such role the placement stays as the controller gave it and kStatePlaced is
// not set.
void CS2::ComputePlacement()
{
    std::int32_t motion = -1;
    for (std::int32_t r = 0; r < script->roleCount && motion < 0; ++r)
    {
        const std::int32_t c = script->roles[r].character;
        if (!ValidCharacter(c) || !puppets.puppets[c])
            continue;
        const std::int32_t m = script->characters[c].motionType;
        if (m == eTOWARDS_GOAL || m == eAWAY_FROM_GOAL || m == eTOWARDS_LOBBET_HOLDER)
            motion = m;
    }
    const std::int32_t s = state.value;
    // The side indexes two points: any other side places nothing.
    if (motion < 0 || s < 0 || s > 1)
        return;
    const CSMgr& mgr = GetCutSceneManager();
    const Vec4 p = state.placement[s];
    const Vec4 e = script->eventFrameOffset;
    Vec4 g;
    if (motion == eTOWARDS_GOAL)
        g = mgr.match.goalPoints[s];
    else if (motion == eAWAY_FROM_GOAL)
        g = Vec4{s == 0 ? 100.0f : -100.0f, p.y, 0.0f, 0.0f};
    else
        g = state.placement[1 - s];
    Vec4 scene = p;
    // A nonzero e.z is the distance from the target, measured along the line to the placement.
    // With the target at the origin, the placement at (3, 0, 4) and e.z 10, the length is 5 and
    // the scene moves to (6, 0, 8). If the two points coincide there is no direction, and the
    // placement is kept.
    if (e.z != 0.0f)
    {
        const float dx = p.x - g.x, dy = p.y - g.y, dz = p.z - g.z;
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (len > 0.0f)
            scene = Vec4{g.x + dx / len * e.z, g.y + dy / len * e.z, g.z + dz / len * e.z, 0.0f};
    }
    const float gx = g.x - scene.x, gy = g.y - scene.y, gz = g.z - scene.z;
    // The heading to the target, turned by the heading of the offset. A target straight along z
    // with an offset of only positive z gives yaw 0 and a facing of (0, 0, 1).
    const float yaw = Wrapped(Angle_Atan2Wrapped(gx, gz) + Angle_Atan2Wrapped(e.x, e.z));
    // Positive pitch looks down, since the facing's y is its negated sine. A target above the
    // scene therefore gives a negative pitch and a facing that rises.
    const float pitch = Wrapped(Angle_Atan2Wrapped(e.y, std::sqrt(e.x * e.x + e.z * e.z)) -
                                Angle_Atan2Wrapped(gy, std::sqrt(gx * gx + gz * gz)));
    state.facing =
        Vec4{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f};
    state.target = g;
    state.placement[s] = scene;
    // The scene now has a single point. The target may have come from this entry, but it was
    // copied before being cleared here.
    state.placement[1 - s] = Vec4{};
    state.goalIndex = mgr.match.goalIndexes[s];
    state.flags |= kStatePlaced;
}

// Rebuilds the binding from nothing. If several roles name the character, the first one supplies
// its animation and speed.
void CS2::SetupBinding(std::int32_t c)
{
    CSCharacterBinding& b = bindings[c];
    b.Reset();
    const CutsceneCharacter& ch = script->characters[c];
    std::int32_t r = -1;
    for (std::int32_t i = 0; i < script->roleCount && r < 0; ++i)
        if (script->roles[i].character == c)
            r = i;
    if (r >= 0)
    {
        const CutsceneRole& role = script->roles[r];
        // Does not propagate, because Setup binds the others in turn. A role that copies another's
        // choice reads that character's binding, so the role it copies has to come earlier in the
        // script.
        ChooseRoleAnim(c, role.animMode, role.otherRole, role.specificAnim, false);
        b.playbackSpeed = role.playbackSpeed;
        if (role.flags & kRoleLooped)
            b.ballBits |= kBindLooped;
        if (role.flags & kRoleLeftHanded)
            b.roleBits |= kBindLeftHanded;
    }
    b.characterIndex = c;
    b.motionType = ch.motionType;
    if (ch.flags & kCharDebug)
        b.ballBits |= kBindDebug;
    b.debugNode = ch.debugNode;
    b.debugNodeName = ch.debugNodeName;
    b.cloakMotionNodeName = ch.cloakMotionNodeName;
    b.repositionOffset = ch.repositionOffset;
    b.reorientAngles = ch.reorientAngles;
    b.skeletonNodeIndex = ch.skeletonNodeIndex;
    if (ch.flags & kCharDebugCamera)
        b.roleBits |= kBindDebugCamera;
    // Assigned, not added, so it must stay ahead of the type branches that add their bits.
    b.kindBits = (ch.flags & kCharCrowdBox) ? kBindCrowdBox : 0;
    // Keeps only the looped and debug bits; the ball and relative bits are added after this and
    // would be lost if it ran later.
    b.ballBits &= static_cast<std::uint8_t>(kBindLooped | kBindDebug);
    b.puppetSlot = -1;
    const std::int32_t t = ch.type;
    if (t == eCAMERA)
    {
        b.kindBits |= kBindOwned | kBindCamera;
        b.roleBits &= static_cast<std::uint8_t>(~kBindActiveCamera);
    }
    else if (t == eLOBBET || t == eGLINTET || t == eRAMBALL)
    {
        b.kindBits |= kBindOwned | kBindBall;
        b.ballBits |= t == eLOBBET ? kBindScoringBall : (t == eGLINTET ? kBindSmallBall : kBindAttackingBall);
    }
    else if (t == eGENERAL_MED_FLYER || t == eGENERAL_SMA_FLYER)
        b.kindBits |= kBindOwned | kBindFlyer;
    else if (t >= eFIRST_PROP && t <= eLAST_PROP)
    {
        b.kindBits |= kBindOwned;
        if (ch.flags & kCharAnimatedProp)
            b.kindBits |= kBindAnimatedProp;
        else
        {
            b.kindBits |= kBindStaticProp;
            if (ch.flags & kCharNoSkeletonNode)
                b.skeletonNodeIndex = 1;
        }
    }
    else if (t >= eCROWD_SUPPORTER && t <= eSPECIAL_CASE_2)
        b.kindBits |= kBindOwned;
    if (ch.motionType == eCHARACTER_RELATIVE)
    {
        b.ballBits |= kBindRelative;
        // Takes the pointer from the puppets, which is why the characters are created before
        // Setup.
        if (ValidCharacter(ch.relativeCharacter))
            b.relativePuppet = puppets.puppets[ch.relativeCharacter];
    }
}

// Picks an animation by mode and stores its index and name in the binding. Only the first role
// naming the character counts.
void CS2::ChooseRoleAnim(std::int32_t c, std::int32_t mode, std::int32_t otherRole, std::int32_t specific,
                         bool propagate)
{
    if (!script || !ValidCharacter(c))
        return;
    std::int32_t r = -1;
    for (std::int32_t i = 0; i < script->roleCount && r < 0; ++i)
        if (script->roles[i].character == c)
            r = i;
    CSCharacterBinding& b = bindings[c];
    std::int32_t index = -1;
    if (r >= 0)
    {
        CutsceneRole& role = script->roles[r];
        const std::int32_t n = role.animCount;
        switch (mode)
        {
            case eRANDOM:
                index = static_cast<std::int32_t>(static_cast<float>(Random_Next()) / 32767.0f *
                                                  static_cast<float>(n));
                // A draw of 32767 gives exactly n, one past the end: with 4 animations it yields 4
                // and is cut to 3. For an empty role this gives -1, which the next test lifts to
                // 0.
                if (index > n - 1)
                    index = n - 1;
                if (index < 0)
                    index = 0;
                break;
            case eALTERNATE:
                // The last choice is kept in the role itself, so repeated calls step through the
                // list: with 3 animations, 2 is followed by 0.
                if (++role.chosenAnim >= n)
                    role.chosenAnim = 0;
                index = role.chosenAnim;
                break;
            case eFROM_OTHER_ROLE:
                if (otherRole >= 0 && otherRole < script->roleCount &&
                    ValidCharacter(script->roles[otherRole].character))
                {
                    // Cut to this role's own count but not raised to 0, so a negative index passes
                    // through and counts as no animation.
                    index = bindings[script->roles[otherRole].character].animIndex;
                    if (index > n - 1)
                        index = n - 1;
                }
                break;
            case eSPECIFIC:
                index = specific > n - 1 ? n - 1 : specific;
                if (index < 0)
                    index = 0;
                break;
            default:
                index = 0;
                break;
        }
        if (index >= 0)
        {
            b.animIndex = index;
            // A role with no animations has index 0 and no name.
            b.animName = role.AnimName(index);
        }
    }
    // The binding's index and name are left as they were; only the bit says there is no animation.
    if (index < 0)
    {
        b.roleBits &= static_cast<std::uint8_t>(~kBindHasAnim);
        FindTimingCharacter();
    }
    if (propagate && r >= 0)
        for (std::int32_t i = 0; i < script->roleCount; ++i)
        {
            const CutsceneRole& other = script->roles[i];
            // Followers are chosen again without propagating, so the change goes one level deep
            // and two roles that copy each other cannot recurse without end.
            if (i != r && other.animMode == eFROM_OTHER_ROLE && other.otherRole == r)
                ChooseRoleAnim(other.character, other.animMode, other.otherRole, other.specificAnim, false);
        }
}

// Takes the first camera in role order, or -1 if there is none. It relies on the camera bits that
// SetupBinding sets.
void CS2::FindTimingCharacter()
{
    timingCharacter = -1;
    if (!script)
        return;
    for (std::int32_t r = 0; r < script->roleCount; ++r)
        if (const std::int32_t c = script->roles[r].character;
            ValidCharacter(c) && (bindings[c].kindBits & kBindCamera))
        {
            timingCharacter = c;
            return;
        }
}

void CS2::ComputeLengths()
{
    if (!script)
        return;
    FindTimingCharacter();
    // Without an animation model to ask, a script that gives no duration plays the shortest scene.
    if (!(script->duration > 0.0f))
        script->duration = 0.1f;
    state.lengthSeconds = script->duration / CutscenePlayableSpeed(playbackSpeed);
    // A 5 second script at speed 2 lasts 2.5 seconds, or 60 ticks. The cap is needed because
    // converting a float beyond the integer's range is undefined.
    const float ticks = std::trunc(state.lengthSeconds * 24.0f);
    state.lengthTicks = (ticks < 2.0e9f) ? static_cast<std::int32_t>(ticks) : 2000000000;
}

void CS2::SelectCamera(std::int32_t c)
{
    if (!ValidCharacter(c) || !(bindings[c].kindBits & kBindCamera))
        return;
    // The old camera is cleared before the new one is marked, so choosing the active camera again
    // leaves it active.
    if (ValidCharacter(state.activeCamera))
        bindings[state.activeCamera].roleBits &= static_cast<std::uint8_t>(~kBindActiveCamera);
    bindings[c].roleBits |= kBindActiveCamera;
    state.activeCamera = c;
    state.flags |= kStateCameraCut;
}
