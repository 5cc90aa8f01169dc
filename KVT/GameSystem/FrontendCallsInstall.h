// Fills the front end's FrontendCalls with the game's movie system, game audio, match rules,
// pitch and scheduler.
#pragma once

void InstallFrontendCalls();
