// kvt-hud: the game's HUD run headless. "tree" prints the element tree with its laid-out
// positions; "run" plays a timeline of events, frames and renders and prints the quads, the
// strings, the sounds and the HUD's state, or draws a frame into a PNG.
#pragma once

int HudToolMain(int argc, char** argv);
