// Tuning values of the rider animation that the models read directly. They keep their built-in
// defaults until a script or the console sets them.
#pragma once

// Vertical offset of a match flyer's root below its placement, turned with the placement.
extern float MODEL_OFFSET_Y;
// How far each non-zero node weight moves toward 0 in one weight-reducing update.
extern float MorphTargetReduceAmount;

// Restores the built-in defaults (-1.0 and 1/24).
void AnimCtrlValues_Reset();
