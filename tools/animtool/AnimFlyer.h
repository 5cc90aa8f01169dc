// animtool's flyer command: one rider's flyer control of the animation-object manager driven
// tick by tick from a script of gameplay's requests and inputs, printing its slots, timers, lean,
// contact point and events.
#pragma once

#include "ToolCommand.h"

#include <span>

std::span<const tool::Command> AnimFlyerCommands();
