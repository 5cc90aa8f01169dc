// Formation motion: a lane record that flies its player along a formotion, following a focus.
//
// The mode's attacking balls each fly in a lane record of their own (g_RamballLanes). Until the
// formation motion lands its operations only store what they are given; nothing is queued.
#pragma once

#include "Common/Matrix44.h"
#include "Common/Vector.h"

#include <cstdint>

class CActor;
struct FormotionRecord;

// The recent track of what a lane follows; entry 0 is the head.
struct FormationPath
{
    float LeadSpeed = 0.0f;
    std::uint8_t UseFlightHeight = 0;
    std::int32_t Count = 1;
    Vec4 Pos;
    Vec4 Vel;
};

struct FormationRecord
{
    std::uint8_t Active = 0;
    std::uint8_t Finished = 0;
    std::uint8_t FocusSampleValid = 0;
    Vec4 FocusSamplePos;
    Vec4 FocusSampleVel;
    Vec4 Extent;
    Vec4 ForwardExtent;
    float TimeScale = 1.0f;
    Matrix44 FormationFrame = Matrix44_Identity();
    std::uint32_t LaneCode = 0;
    CActor* Player = nullptr;
    CActor* Focus = nullptr;
    float Speed = 0.0f;
    FormationPath Path;
    const FormotionRecord* Formotion = nullptr;
    std::int32_t Frame = 0;
};

// The lane records of attacking balls 0 and 1.
extern FormationRecord g_RamballLanes[2];

// Starts the formotion on the record at the time scale.
void Formotion_Start(const FormotionRecord* formotion, FormationRecord& record, float timeScale);
// Moves the record's player along its formotion: its next move when its queues are idle.
void Formotion_Evaluate(FormationRecord& record);
// Restarts the focus track at a position and velocity.
void FormationPath_Reset(FormationPath& path, const Vec4& position, const Vec4& velocity, float leadSpeed,
                         bool useFlightHeight);
// The focus sample not yet pushed into the track.
void FormationRecord_SetBlockA(FormationRecord& record, const Vec4& position, const Vec4& velocity);
// The formation box's size and its forward growth.
void FormationRecord_SetBlockB(FormationRecord& record, const Vec4& extent, const Vec4& forwardExtent);
