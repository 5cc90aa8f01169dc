// sndtool music: a music path run from a script of timed calls, played into a WAV.
#pragma once

#include "ToolCommand.h"

#include <cstdint>
#include <string>
#include <vector>

// The row "music" of sndtool's command table.
const tool::Command& SndMusicCommand();

// `check --kind path`: null when the path image is accepted, else the reason it is refused.
const char* SndMusicCheck(const std::vector<uint8_t>& bytes, std::string* reason);

// Writes the music part of the example set (music.mus, music.mpf, music.txt) into dir; a.wav .. d.wav
// are already there. False with *error set when a file cannot be written.
bool SndMusicDemo(const std::string& dir, std::string* error);
