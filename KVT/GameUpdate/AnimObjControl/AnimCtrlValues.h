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

// Restores the built-in defaults (-1.0, 1/24, 1.5, 1.0, 0.2, -0.5, 500 and 0.9).
void AnimCtrlValues_Reset();
