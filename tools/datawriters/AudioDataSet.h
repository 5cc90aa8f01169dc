// The default data set's sound categories: "crowd" (a combined map over a memory bank and a
// streamed bank) and "gui" (a one-to-one map), written into DIR/audio/banks/ from our synthesiser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The samples of the data set's banks as written (for tests and checks).
std::vector<int16_t> AudioDataSetTone(double hz, double seconds, uint32_t rate = 22050);
bool AudioDataSetWrite(const std::string& dir, std::string* error);
