// Tuning values of the rider animation, read directly by the actors, the flyer control, the head
// look, the hair, broom tail and cape. Each is a plain global named as the AnimCtrl command that
// sets it (AnimCtrl.h); they keep their built-in defaults until a script or the console sets them.
//
// Angles entered in degrees are held in radians: their defaults are converted once, at start.
// Switches are 0 or 1. Values that nothing reads are kept all the same, so a tuning file sets
// every command it names.
#pragma once

#include <cstdint>
#include <span>

// Hair and broom-tail swish: up/down and left/right gains and weight damping.
extern float BlendHairSwishValueUD;
extern float BlendHairSwishValueLR;
extern float BlendHairDamping;
extern float BlendBroomSwishValueUD;
extern float BlendBroomSwishValueLR;
extern float BlendBroomDamping;

// Vertical offset of a match flyer's root below its placement, turned with the placement.
extern float MODEL_OFFSET_Y;
extern float LOBBET_POS_OFFSET_X;
extern float LOBBET_POS_OFFSET_Y;
extern float LOBBET_POS_OFFSET_Z;
extern float BAT_POS_OFFSET_X;
extern float BAT_POS_OFFSET_Y;
extern float BAT_POS_OFFSET_Z;
extern float BAT_CONTACT_POS_OFFSET_X;
extern float BAT_CONTACT_POS_OFFSET_Y;
extern float BAT_CONTACT_POS_OFFSET_Z;

// Head look.
extern float MODEL_HEAD_LOOK_AHEAD_FACTOR;
extern float MODEL_HEAD_TRACK_MAX_ANG_VEL; // radians
extern float HEAD_TURN_SPEED_FACTOR_DEFAULT;
extern float HEAD_TURN_SPEED_FACTOR_SLOW;
extern float HEAD_TURN_SPEED_FACTOR_FAST;
extern float HEAD_TURN_SPEED_FACTOR_INCR;
extern float THROW_COMPLETE_HEAD_STARE_TIME_RND_FACTOR;
// Chance (0..1) per update that an idle head starts glancing to both sides.
extern float MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY;
extern float MODEL_HEAD_TRACK_CHECK_SIDES_ANGLE; // radians
extern float MODEL_HEAD_MOTION_ANGLE_X_MIN;      // radians, the eight below too
extern float MODEL_HEAD_MOTION_ANGLE_X_MAX;
extern float MODEL_HEAD_MOTION_ANGLE_Y_MIN;
extern float MODEL_HEAD_MOTION_ANGLE_Y_MAX;
extern float MODEL_EYE_VIEW_ANGLE_X_MIN;
extern float MODEL_EYE_VIEW_ANGLE_X_MAX;
extern float MODEL_EYE_VIEW_ANGLE_Y_MIN;
extern float MODEL_EYE_VIEW_ANGLE_Y_MAX;
// Targets farther than this from the head are not looked at.
extern float MODEL_HEAD_TRACK_DETECT_DISTANCE;
extern float MODEL_HEAD_TRACK_OBJECT_VEL_FACTOR;

// The flyer control's flight blend: the playback speed of every rider, the fly weight target
// (0 or more overrides the fly factor), the blend steps per update of the fly and bank weights.
extern float ANIM_GLOBAL_PLAYBACK_SPEED;
extern float FLYING_POSITION_BLEND_FACTOR_OVERRIDE;
extern float FLYING_POSITION_BLEND_FACTOR_VELOCITY;
extern float BANKING_BLEND_FACTOR_VELOCITY;
extern float MODEL_HEAD_ROLL_FACTOR;
// The scale of contact offsets.
extern float ANIM_COORD_SCALING_FACTOR;
// The rider actor's braking speed factors and deceleration.
extern float MIN_BRAKING_VEL_FACTOR;
extern float MAX_BRAKING_VEL_FACTOR;
extern float MIN_BRAKING_DECCEL;
extern float FLYING_POSITION_BLEND_FACTOR_MIN_VEL_FACTOR;
extern float FLYING_POSITION_BLEND_FACTOR_MAX_VEL_FACTOR;
extern float FLYING_POSITION_BLEND_FACTOR_VELOCITY_SCALER;
// How much of the last fly and bank factors the flyer control keeps each frame.
extern float FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;
extern float BRAKE_ANIM_BLEND_OUT_FACTOR;
extern float GLINTET_TO_CAMERA_DIST;
extern float GLINTET_TO_CAMERA_OFFSET_X;
extern float GLINTET_TO_CAMERA_OFFSET_Y;
// The rider actor's boost speed factor and bank per unit of turn.
extern float BOOST_VEL_FACTOR;
extern float BANKING_ROLL_FACTOR;

// Cape: the cone around its base node, drag, recentring, the velocity limit per step, the yaw
// spread and the tilt of its two top nodes (angles in radians).
extern float CLOAK_CONE_MIN_ANGLE_X;
extern float CLOAK_CONE_MAX_ANGLE_X;
extern float CLOAK_CONE_MIN_ANGLE_Y;
extern float CLOAK_CONE_MAX_ANGLE_Y;
extern float CLOAK_MIN_PLAYBACK_SPEED;
extern float CLOAK_MAX_PLAYBACK_SPEED;
extern float CLOAK_DRAG_FACTOR;
extern float CLOAK_RECENTERING_FACTOR;
extern float CLOAK_MAX_ANGLE_VEL;
extern float CLOAK_BRAKING_ADDED_CONE_ANGLE_X;
extern float CLOAK_TAIL_SEPARATION_DEGREES;
extern float CLOAK_REST_POS_OFFSET_ANGLE_X;

// Times (ms) and trace channels.
extern int THROWING_TIMEOUT_MS;
// Blend time of the rider actor's event requests and the specials' fades.
extern int ANIM_EVENT_BLEND_TIME_MS;
extern int ANIM_FLYING_POS_BLEND_TIME_MS;
extern int BRAKE_ANIM_BLEND_TIME_MS;
extern int LOBBET_SPECIAL_ANIM_BLEND_TIME_MS;
extern int CHASER_SPECIAL_ANIM_BLEND_TIME_MS;
extern int THROW_COMPLETE_HEAD_STARE_TIME_MS;
// The two halves of a side glance each last twice these.
extern int MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0;
extern int MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1;
extern int DEBUG_EVENT_TRACE_CHANNEL_NUM;
extern int DEBUG_ANIM_TRACE_CHANNEL_NUM;
// The time before a special's end at which flight returns (set as an int).
extern float FLYING_POSITION_EARLY_FADE_TIME_MS;
extern int CLOAK_ANIM_BLEND_TIME_MS;

// Switches.
extern std::uint8_t ENABLE_DEBUG_EVENT_TRACE;
extern std::uint8_t ENABLE_DEBUG_ANIM_TRACE;
extern std::uint8_t MODEL_ENABLE_HEAD_TRACKING;
extern std::uint8_t MODEL_ENABLE_HEAD_BANKING;
// The small ball's force-visible switch.
extern std::uint8_t GLINTET_FORCE_VISIBLE;

// How far each non-zero node weight moves toward 0 in one weight-reducing update (a variable of
// the group, not a command).
extern float MorphTargetReduceAmount;

// How a command's argument reaches its value.
enum class AnimCtrlKind : std::uint8_t
{
    Float,        // f32 := the argument
    Degrees,      // f32 := the argument in radians
    Int,          // i32 := the argument
    IntToFloat,   // f32 := the int argument
    Switch,       // u8 := 1 for "YES" in any case, else 0
    ForceVisible, // the switch, then a whole power bar to team 0 (a string and a float)
};

// One live value: its command's name, its kind and its storage.
struct AnimCtrlValue
{
    const char* name;
    AnimCtrlKind kind;
    void* storage;
};

// The live values in registration order (MorphTargetReduceAmount is not among them).
std::span<const AnimCtrlValue> AnimCtrlValues_Table();

// Restores every value to its built-in default.
void AnimCtrlValues_Reset();
