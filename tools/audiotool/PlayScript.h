// The script of audiotool play: lines "T COMMAND ARGS...", T the milliseconds of session time at
// which the command runs, '#' starting a comment. Every line's form is checked before anything
// runs, so a malformed line is named with its number.
#pragma once

#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cstdint>
#include <string>
#include <vector>

struct PlayLine
{
    uint32_t at = 0; // ms
    int number = 0;
    std::vector<std::string> words; // the command and its arguments
};

// The lines of a script in file order; false with "LINE: what is wrong" in *error.
bool ParsePlayScript(const std::string& text, std::vector<PlayLine>* lines, std::string* error);
// A line's form: an empty string when it is well made.
std::string CheckPlayLine(const PlayLine& line);
// "X,Y,Z" of three numbers.
bool PlayVector(const std::string& text, TbVector3* out);
bool PlayUnsigned(const std::string& text, uint64_t most, uint32_t* out);
