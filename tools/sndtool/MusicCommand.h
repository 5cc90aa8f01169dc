// sndtool music: a music path run from a script of timed calls, played into a WAV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern const char kSndMusicUsage[];

// argv[1] is "music". Returns the process exit code.
int SndMusicCommand(int argc, char** argv);

// `check --kind path`: null when the path image is accepted, else the reason it is refused.
const char* SndMusicCheck(const std::vector<uint8_t>& bytes, std::string* reason);

// Writes the music part of the example set (music.mus, music.mpf, music.txt) into dir; a.wav .. d.wav
// are already there. False with *error set when a file cannot be written.
bool SndMusicDemo(const std::string& dir, std::string* error);
