// The fixed curve tables of team play's motion. They come with team play; until then building
// them does nothing.
#pragma once

void BuildMotionCurves();
