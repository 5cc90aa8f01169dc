// The event types the HUD hears. The game's tasks register them as their owners start; a HUD run
// on its own (kvt-hud, the HUD tests and fuzz target) registers them here before it subscribes.
#pragma once

void HudRegisterHeardEventTypes();
