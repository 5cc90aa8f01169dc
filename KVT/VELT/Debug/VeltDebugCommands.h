// The testers' console tree "VELTDebug": select a layer or a layer object of the current front-end
// manager by name, print and change the object's position, size and colour, put them back, write
// every object's position to "DEBUG/debugVELT.txt" under the data root, and jump to a flow node.
// Registered at the first screen entry of a run; messages go to the console's print.
#pragma once

namespace VeltDebugCommands
{
// Registers the tree unless the command tree already holds it.
void RegisterOnce();
} // namespace VeltDebugCommands
