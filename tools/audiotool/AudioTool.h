// audiotool's commands: heap (library memory from a script), map (one category registered and
// dumped), voice (one voice or library stream rendered to a WAV) and play (a scripted session
// through the audio body).
#pragma once

#include "ToolArgs.h"

int AudioToolHeap(const tool::Args& args);
int AudioToolMap(const tool::Args& args);
int AudioToolVoice(const tool::Args& args);
int AudioToolPlay(const tool::Args& args);
