// animtool pack-stream and stream: streamed animation files written with the checkable pattern,
// and read back through the game's stream window.
#pragma once

#include "ToolArgs.h"

#include <span>

extern const std::span<const tool::Option> kPackStreamOptions;
extern const std::span<const tool::Option> kStreamOptions;
int AnimPackStream(const tool::Args& args);
int AnimStream(const tool::Args& args);
