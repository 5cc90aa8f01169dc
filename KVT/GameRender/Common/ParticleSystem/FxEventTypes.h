// The event types the effect managers hear. The game's systems register them as their owners
// start; a particle system run on its own (fxtool, the tests and fuzz targets) registers them here
// before it subscribes.
#pragma once

void FxRegisterHeardEventTypes();
