// sndtool mkstream, stream, check and demo: stream files made from WAV inputs, played through the
// stream request manager, file stream, voice stream and mixer into a WAV; data files checked; the
// example set written.
#pragma once

#include "PlaySession.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern const char kSndStreamUsage[];

// Whether argv[1] names one of these commands.
bool SndStreamIsCommand(const char* name);
// argv[1] is the command. Returns the process exit code.
int SndStreamCommand(int argc, char** argv);
