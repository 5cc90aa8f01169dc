// kvt-render: runs the game's render system and update-to-render bridge on a script of game ticks
// and render frames, on the null device, and prints what each frame produced.
#pragma once

int RenderToolMain(int argc, char** argv);
