#include "Gameplay/Match/Pitch.h"

int DefaultHeightMap = 0;
