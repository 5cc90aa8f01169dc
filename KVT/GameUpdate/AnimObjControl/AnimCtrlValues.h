// Tuning values of the rider animation that the models read directly. They keep their built-in
// defaults until a script or the console sets them.
#pragma once

// Vertical offset of a match flyer's root below its placement, turned with the placement.
extern float MODEL_OFFSET_Y;
// How far each non-zero node weight moves toward 0 in one weight-reducing update.
extern float MorphTargetReduceAmount;

// The rider actor's drive: the bank per unit of turn, the boost and braking speed factors, the
// braking deceleration, and the blend time of its event requests (ms).
extern float BANKING_ROLL_FACTOR;
extern float BOOST_VEL_FACTOR;
extern float MIN_BRAKING_VEL_FACTOR;
extern float MIN_BRAKING_DECCEL;
extern int ANIM_EVENT_BLEND_TIME_MS;
// How much of the last fly and bank factors the flyer control keeps each frame.
extern float FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER;

// The flyer control's flight blend: the time before a special's end at which flight returns
// (ms), the fly weight target (0 or more overrides the fly factor), the blend steps per update
// of the fly and bank weights, the playback speed of every rider, the cape's and the chasers'
// special blend times (ms), and the scale of contact offsets.
extern float FLYING_POSITION_EARLY_FADE_TIME_MS;
extern float FLYING_POSITION_BLEND_FACTOR_OVERRIDE;
extern float FLYING_POSITION_BLEND_FACTOR_VELOCITY;
extern float BANKING_BLEND_FACTOR_VELOCITY;
extern float ANIM_GLOBAL_PLAYBACK_SPEED;
extern int CLOAK_ANIM_BLEND_TIME_MS;
extern int CHASER_SPECIAL_ANIM_BLEND_TIME_MS;
extern float ANIM_COORD_SCALING_FACTOR;

// Restores the built-in defaults (-1.0, 1/24, 1.5, 1.0, 0.2, -0.5, 500 and 0.9; 250, 1, 1, 1,
// 1, 100, 300 and 0.001).
void AnimCtrlValues_Reset();
