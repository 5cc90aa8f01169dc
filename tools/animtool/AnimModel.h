// animtool's body and pose commands: model writes the skinned body (".FPM") of a skeleton, and
// pose runs one model of the animation-object manager over ticks and prints its pose.
#pragma once

#include "ToolCommand.h"

#include <span>

std::span<const tool::Command> AnimModelCommands();
