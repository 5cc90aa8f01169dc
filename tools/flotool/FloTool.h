// flotool: builds flow graph images from their text form, dumps them, and walks them through
// the real flow manager.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The command line; returns the exit status. Output and errors go to the given strings.
int FloToolMain(const std::vector<std::string>& args, std::string& out, std::string& err);

// The dump of an image (what `flotool dump` prints); false with the reason on a refusal.
bool FloToolDump(const std::vector<std::uint8_t>& image, std::string& out, std::string& reason);
