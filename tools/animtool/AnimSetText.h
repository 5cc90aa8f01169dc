// The text form of an animation set description that `animtool pack` reads: one directive per
// line, blanks and tabs between tokens, "#" to the end of the line a comment.
#pragma once

#include "datawriters/AnimSetWriter.h"

#include <string>

// Parses the text into a description; false with "LINE: reason" in error.
bool AnimSetDescParse(const std::string& text, AnimSetDesc* desc, std::string* error);
