// audiotool's commands: heap (library memory from a script), map (one category registered and
// dumped) and voice (one voice or library stream rendered to a WAV).
#pragma once

#include "ToolArgs.h"

int AudioToolHeap(const tool::Args& args);
int AudioToolMap(const tool::Args& args);
int AudioToolVoice(const tool::Args& args);
