// flotool: builds flow graph images from their text form, dumps them, and walks them through
// the real flow manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The command line (RunTool over flotool's table); returns the exit status.
int FloToolMain(int argc, char** argv);

// The dump of an image (what `flotool dump` prints); false with the reason on a refusal.
bool FloToolDump(const std::vector<std::uint8_t>& image, std::string& out, std::string& reason);
