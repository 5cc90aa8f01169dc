#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"

float MODEL_OFFSET_Y = -1.0f;
float MorphTargetReduceAmount = 1.0f / 24.0f;
float BANKING_ROLL_FACTOR = 1.5f;
float BOOST_VEL_FACTOR = 1.0f;
float MIN_BRAKING_VEL_FACTOR = 0.2f;
float MIN_BRAKING_DECCEL = -0.5f;
int ANIM_EVENT_BLEND_TIME_MS = 500;
float FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER = 0.9f;

void AnimCtrlValues_Reset()
{
    MODEL_OFFSET_Y = -1.0f;
    MorphTargetReduceAmount = 1.0f / 24.0f;
    BANKING_ROLL_FACTOR = 1.5f;
    BOOST_VEL_FACTOR = 1.0f;
    MIN_BRAKING_VEL_FACTOR = 0.2f;
    MIN_BRAKING_DECCEL = -0.5f;
    ANIM_EVENT_BLEND_TIME_MS = 500;
    FLYING_POSITION_BLEND_FACTOR_VELOCITY_DAMPER = 0.9f;
}
