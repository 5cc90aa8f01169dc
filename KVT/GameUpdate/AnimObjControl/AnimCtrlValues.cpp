#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"

float MODEL_OFFSET_Y = -1.0f;
float MorphTargetReduceAmount = 1.0f / 24.0f;

void AnimCtrlValues_Reset()
{
    MODEL_OFFSET_Y = -1.0f;
    MorphTargetReduceAmount = 1.0f / 24.0f;
}
