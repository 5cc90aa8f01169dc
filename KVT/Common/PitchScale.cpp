/*
 * Holds the one shared factor, starting at 1 so multiplying changes nothing.
 */
#include "Common/PitchScale.h"

float pitch_scale = 1.0f;
