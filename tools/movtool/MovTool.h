// The commands of movtool. Each returns the process exit status: 0 success, 1 malformed or refused
// input (messages on standard error), 2 usage error.
#pragma once

#include "ToolCommand.h"

int MovToolInfo(const tool::Args& args);
int MovToolFrames(const tool::Args& args);
int MovToolWrapMpeg(const tool::Args& args);
int MovToolEncodeIntra(const tool::Args& args);
int MovToolMpeg2Fields(const tool::Args& args);
int MovToolAudio(const tool::Args& args);
int MovToolPlay(const tool::Args& args);

// movtool audio's option rows and help text (MovAudio.cpp).
extern const std::span<const tool::Option> kMovAudioOptions;
extern const char* const kMovAudioHelp;
// movtool play's (MovPlay.cpp).
extern const std::span<const tool::Option> kMovPlayOptions;
extern const char* const kMovPlayHelp;

struct MovieFileCallbacks;
// The stdio file callbacks the commands play movies through.
const MovieFileCallbacks* MovToolFileCallbacks();
// The player's message hook of every command: standard error.
void MovToolMessagesToStderr(const char* text);

// The command table: names, operands, options and help of every command above.
extern const tool::ToolTable kMovTool;
