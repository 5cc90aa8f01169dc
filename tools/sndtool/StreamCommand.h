// sndtool mkstream, stream, check and demo: stream files made from WAV inputs, played through the
// stream request manager, file stream, voice stream and mixer into a WAV; data files checked; the
// example set written.
#pragma once

#include "PlaySession.h"
#include "ToolCommand.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The rows "mkstream", "stream", "check" and "demo" of sndtool's command table.
std::span<const tool::Command> SndStreamCommands();
