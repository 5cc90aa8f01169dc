// sndtool speech: speech events from a table and phrase sets, sequenced phrase by phrase and played
// from a stream file into a WAV.
#pragma once

#include "ToolCommand.h"

#include <cstdint>
#include <string>
#include <vector>

// The row "speech" of sndtool's command table.
const tool::Command& SndSpeechCommand();

// `check --kind speech|phrases`: null when the table or phrase-set file is accepted, else the reason.
const char* SndSpeechCheck(const std::string& kind, const std::vector<uint8_t>& bytes, std::string* reason);

// Writes the speech part of the example set (speech.evt, .phr, .str, .txt) into dir. False with *error
// set when a file cannot be written.
bool SndSpeechDemo(const std::string& dir, std::string* error);
