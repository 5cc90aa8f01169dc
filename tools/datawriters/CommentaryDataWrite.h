// The commentary's data: ".hdr" speech headers (u32 table offset, the NUL-ended name of the file
// holding the samples at byte 4, the sample table at the offset, padded to 4 bytes before it), and
// the default data set's commentary: both "Events.evt" tables, the headers of every group with a
// dozen spoken ones, and their speech in "audio/Speech/dat.dat" through the table "dat.fat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> SpeechHeaderWrite(const std::string& streamName, const std::vector<uint8_t>& table);

// Words spoken by our own formant voice: 22 050 Hz, 16 bits, one syllable per vowel group, its
// energy between 300 and 3400 Hz.
std::vector<int16_t> SpeechSynthesize(const std::string& text);

// The commentary of the default data set under DIR: "audio/SpchCmn/Game/Events.evt" (the match's
// speech events 0 to 45), "audio/SpchCmn/FE/Events.evt" (the front end's 9 to 15), the headers of
// the six voices in "audio/Speech/Voice/MC1" ... and of the challenges in "audio/Speech/Chall",
// and the speech table "audio/Speech/dat.fat" with its data "audio/SpeechData/dat.dat" (streamed, so
// outside every loaded folder).
bool CommentaryDataSetWrite(const std::string& dir, std::string* error);
// The files CommentaryDataSetWrite writes, relative to DIR with '/' separators.
std::vector<std::string> CommentaryDataSetFiles();
