// kvt-cutscene play: one cut-scene played headless through the game's own manager, printing the
// events it raises tick by tick.
#pragma once

namespace tool
{
struct Args;
}

int CutscenePlay(const tool::Args& args);
