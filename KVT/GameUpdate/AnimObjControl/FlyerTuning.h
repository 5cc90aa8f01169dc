// FlyerTuning: the tuning values of the riders' body motion, read directly by the flyer
// control.
//
// The Handling values (the body lean of every rider but the seekers; angles in degrees, turned
// into radians where used) are registered by the gameplay parameter tree. The AnimFlyer group
// (the cape's motion factors) is registered at the first binding of a run and the
// SeekerHandling group at the first seeker-handling step; each registers once per run.
#pragma once

#include <cstdint>

extern std::uint8_t BodyMotionEnabled;
extern std::uint8_t BodyMotionDebugEnabled;
extern float BodyMotionFactorGlobal;
extern float BodyMotionFactorSide;
extern float BodyMotionFactorForwards;
extern float BodyMotionFactorUp;
extern float BodyMotionAngXAccel; // degrees per step
extern float BodyMotionAngXMaxVel;
extern float BodyMotionAngYAccel;
extern float BodyMotionAngYMaxVel;
extern float BodyMotionAngXForDrag; // degrees
extern float BodyMotionAngXVelDrag;
extern float BodyMotionAngYForDrag;
extern float BodyMotionAngYVelDrag;
extern float BodyMotionMaxMagn;
extern float BodyMotionAngZOffsetY;
extern float BodyMotionLeanFactorNoAccelDispl;
extern float BodyMotionLeanFactorMaxVel;
extern float BodyMotionLeanFactorAccel;
extern float BodyMotionLeanFactorVelDrag;

struct AnimFlyerValues
{
    float CloakMotionFactorX = 1.0f;
    float CloakMotionFactorY = 1.0f;
};

struct SeekerHandlingValues
{
    std::uint8_t Enabled = 1;
    std::uint8_t DebugEnabled = 0;
    float VisualAcc = 0.08f;
    float VisualMaxAcc = 1.0f;
    float VisualMaxVel = 1.0f;
    float VisualVelDrag = 1.0f;
    float RollOffsetY = 0.5f;
    float LeanFactorScale = -7.0f;
    float LeanFactorAcc = 0.25f;
    float LeanFactorMaxVel = 0.25f;
    float LeanFactorVelDrag = 0.65f;
    float LeanFactorDisplDrag = 0.85f;
    float LeanFactorMinXDispl = 0.15f;
    float BodyFactorGlobal = 0.125f;
    float BodyFactorSide = 1.0f;
    float BodyFactorForwards = -0.25f;
    float BodyFactorUp = 0.3f;
};

// The SwishBlend debug group: Mode 0 off, 1 drives the hair, 2 the broom tail from Speed and
// Blend0..Blend3 in place of the swish (the gameplay parameter tree registers it by address).
struct SwishBlendValues
{
    std::int32_t Mode = 0;
    float Speed = 0.0f;
    float Blend0 = 0.0f;
    float Blend1 = 0.0f;
    float Blend2 = 0.0f;
    float Blend3 = 0.0f;
};

extern AnimFlyerValues g_AnimFlyer;
extern SwishBlendValues g_SwishBlend;
extern SeekerHandlingValues g_SeekerHandling;

// The command groups "AnimFlyer" and "SeekerHandling", once per run each.
void FlyerTuning_RegisterAnimFlyer();
void FlyerTuning_RegisterSeekerHandling();

// A float or a bool value of these groups by its name (any case); null when there is none.
float* FlyerTuning_FindFloat(const char* name);
std::uint8_t* FlyerTuning_FindByte(const char* name);

// Every value back to its built-in default.
void FlyerTuning_Reset();
