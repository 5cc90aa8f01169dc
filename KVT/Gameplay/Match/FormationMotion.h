// Formation motion: a lane record flies its player through a formotion's keys.
//
// Each key is a target pose in the lane's formation frame, relative to the head of the lane's
// focus track. Between keys the player follows a Hermite curve from where it stood at the key's
// start to the key's target, re-evaluated each match step against the moving focus, limited to
// the lane's top speed, and its facing turns gradually toward its travel. A step's result is a
// one-tick move command for the player's entity.
//
// A lane of a team's formation (Formations.h), a single record of team play, or one of the
// mode's attacking balls (g_RamballLanes) plays a formotion. Nothing here allocates.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

#include <cstdint>

class CActor;
struct FormotionKey;
struct FormotionKeyLink;
struct FormotionRecord;

constexpr int kFormationPathEntries = 21;

// The recent track of what a lane follows; entry 0 is the newest (the head).
struct FormationPath
{
    float LeadSpeed = 0.0f; // units per second the head may move
    std::uint8_t UseFlightHeight = 0;
    std::int32_t LookBack = 0; // the entry GetPoint reads
    std::int32_t Count = 0;    // pushes since the reset, from 1
    Vec4 Pos[kFormationPathEntries];
    Vec4 Vel[kFormationPathEntries];
};

// A velocity and a matrix (rows right, up, forward, position).
struct FormationPose
{
    Vec4 velocity;
    Matrix44 pose = Matrix44_Identity();
};

struct FormationRecord
{
    std::uint8_t Active = 0;
    std::uint8_t Finished = 0;         // the formotion ran out of keys
    std::uint8_t FocusSampleValid = 0; // the sample below waits to be pushed into Path
    Vec4 FocusSamplePos;
    Vec4 FocusSampleVel;
    Vec4 Extent;        // the formation box of the state
    Vec4 ForwardExtent; // its growth with a key's forwardness
    float TimeScale = 1.0f;
    Matrix44 FormationFrame = Matrix44_Identity();
    std::uint32_t LaneCode = 0; // 1 or 2 a side, 4 the middle, 0 free
    CActor* Player = nullptr;
    CActor* Focus = nullptr;
    float Speed = 0.0f; // top speed on the formotion, units per second
    FormationPath Path;
    const FormotionRecord* Formotion = nullptr;
    std::int32_t Frame = -1; // frames since the start, 1 at start
    const FormotionKeyLink* Link = nullptr;
    const FormotionKey* Key = nullptr;
    FormationPose StartPose; // formation frame, relative to the path point
    FormationPose EndPose;
    std::int32_t KeyStartFrame = -1;
    std::int32_t KeyEndFrame = -1;
};

// The lane records of attacking balls 0 and 1 (the mode's).
extern FormationRecord g_RamballLanes[2];

// Flags and links cleared, TimeScale 1, frames -1; the path and poses kept.
void FormationRecord_Reset(FormationRecord& record);
// Reset, an empty path and both poses at rest with the identity matrix.
void FormationRecord_Construct(FormationRecord& record);
// The focus sample not yet pushed into the track.
void FormationRecord_SetBlockA(FormationRecord& record, const Vec4& position, const Vec4& velocity);
// The formation box's size and its forward growth.
void FormationRecord_SetBlockB(FormationRecord& record, const Vec4& extent, const Vec4& forwardExtent);

// Entries 0..19 at the position (its height the flight height there when the flag is set) and
// velocity; entry 20 keeps its value; Count 1.
void FormationPath_Reset(FormationPath& path, const Vec4& position, const Vec4& velocity, float leadSpeed,
                         bool useFlightHeight, std::int32_t lookBack);
// Smooths the history one step toward the newer entries and pushes a new head, moved at most
// LeadSpeed / 24 from the entry behind it.
void FormationPath_Push(FormationPath& path, const Vec4& position, const Vec4& velocity);
// Entry LookBack (clamped to the pushes made) carried forward by its velocity.
Vec4 FormationPath_GetPoint(const FormationPath& path);

// The frame at which a key ends on the record: trunc(L * fraction), L = trunc(Frames * scale) + 1.
std::int32_t Formotion_KeyEndFrame(const FormationRecord& record, const FormotionKey& key);
// A key's offset inside the formation box, in the formation frame.
Vec4 Formotion_KeyOffset(const FormationRecord& record, const FormotionKey& key);
// A key's facing: its fixed heading, its arrival vector, the fallback or +x, normalised.
Vec4 Formotion_KeyHeading(const FormationRecord& record, const FormotionKey& key, const Vec4& fallback);
// The pose turned from the formation frame into the world, facing yaw only.
FormationPose Formotion_FrameToWorld(const FormationRecord& record, const FormationPose& pose);

// Starts the formotion on the record at the time scale (nothing for a formotion without keys).
void Formotion_Start(const FormotionRecord* formotion, FormationRecord& record, float timeScale);
// A single motion of team play: box (10, 8, 10), track on the focus at 25, speed 30, the time
// scale of the player's team for single defensive formotions.
void Formotion_StartFree(FormationRecord& record, CActor* focus, CActor* player,
                         const FormotionRecord* formotion);
// One step: the track fed, the curve point, the player's move, the frame advanced.
void Formotion_Evaluate(FormationRecord& record);
// True (and nothing done) once finished; otherwise one Evaluate and false.
bool Formotion_Step(FormationRecord& record);
// To the next key; false when the list is exhausted.
bool Formotion_NextKey(FormationRecord& record);
