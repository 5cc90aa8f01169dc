// animtool's skeleton and playback commands: pack-skeleton, pack-triggers, skeleton and play.
#pragma once

#include "ToolCommand.h"

#include <span>

std::span<const tool::Command> AnimPlayCommands();
