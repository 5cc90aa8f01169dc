/*
 * Defines the curve build step as an empty function, so calling it changes nothing.
 */
#include "Gameplay/Team/MotionCurves.h"

void BuildMotionCurves() {}
