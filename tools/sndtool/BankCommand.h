// sndtool bank: packs WAV files into a sample bank, lists a bank's zones, decodes a zone through
// the engine's codec nodes and plays a patch through the whole engine.
#pragma once

#include "ToolCommand.h"

#include <span>

// The rows "bank pack", "bank info", "bank decode" and "bank play" of sndtool's command table.
std::span<const tool::Command> SndBankCommands();
