// audiotool's commands: heap (library memory from a script), map (one category registered and
// dumped), voice (one voice or library stream rendered to a WAV), play (a scripted session
// through the audio body), game (the game audio system driven by match events) and fat (lookups
// in a bank table).
#pragma once

#include "ToolArgs.h"

int AudioToolHeap(const tool::Args& args);
int AudioToolMap(const tool::Args& args);
int AudioToolVoice(const tool::Args& args);
int AudioToolPlay(const tool::Args& args);
int AudioToolGame(const tool::Args& args);
int AudioToolFat(const tool::Args& args);

namespace sndtool
{
struct PlaySettings;
}

// --rate (8000 to 48000 Hz) into play's rate; 0, or the wrong-use status.
int ReadRateOption(const tool::Args& args, sndtool::PlaySettings& play);
