// The cut-scene interrupt switch: whether a player may interrupt a cut-scene. The front end's
// testers' command sets it; the cut-scenes read it.
#pragma once

namespace CutsceneInterrupt
{
void Set(bool allowed);
bool Allowed();
} // namespace CutsceneInterrupt
