// The default data set's sound categories: "crowd" (a combined map over a memory bank and a
// streamed bank) and "gui" (a one-to-one map), written into DIR/audio/banks/ from our synthesiser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The samples of the data set's banks as written (for tests and checks).
std::vector<int16_t> AudioDataSetTone(double hz, double seconds, uint32_t rate = 22050);
bool AudioDataSetWrite(const std::string& dir, std::string* error);

// The game's sound data (DIR/audio/...): the maps of the game's map slots in audio/cats and in each
// team's audio/Teams/<team>, their banks packed into audio/banks.dat with the table
// audio/cats/banks.fat, the desk's root/audio/cli/mix.cli and the (empty) speech table
// audio/Speech/dat.fat with its data file.
bool AudioDataSetWriteGame(const std::string& dir, const std::vector<std::string>& teams, std::string* error);

// A combined map whose sound ids[i] plays sample i + 1 of one memory bank "sound\Banks\BANK".
std::vector<uint8_t> AudioDataSetSoundMap(const std::string& bank, const std::vector<uint32_t>& ids);
// A memory bank of ADPCM tones of `seconds` each, the ones marked looping over their whole length.
bool AudioDataSetToneBank(const std::vector<double>& hz, const std::vector<bool>& loops, double seconds,
                          std::vector<uint8_t>* out, std::string* error);
