// AnimCtrlScript: the default data set's rider animation tuning script "AnimCtrl.cli" (category
// "CLI", in root\cli).
//
// One line per value the riders' animation reads, each at its built-in default (degrees as
// entered), so the file changes nothing in play; a comment line, one viewer command and the
// eight-argument throw/catch viewer line, which the game accepts without effect.
#pragma once

#include <string>
#include <vector>

// The script's lines, without line ends.
std::vector<std::string> AnimCtrlScriptLines();
