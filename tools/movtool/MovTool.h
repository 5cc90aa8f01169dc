// The commands of movtool. Each returns the process exit status: 0 success, 1 malformed or refused
// input (messages on standard error), 2 usage error.
#pragma once

#include <string>
#include <vector>

int MovToolInfo(const std::vector<std::string>& args);
int MovToolFrames(const std::vector<std::string>& args);
int MovToolWrapMpeg(const std::vector<std::string>& args);
int MovToolEncodeIntra(const std::vector<std::string>& args);
int MovToolMpeg2Fields(const std::vector<std::string>& args);
