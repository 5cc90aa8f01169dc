// The save folders: the user's documents folder ($XDG_DATA_HOME, else $HOME/.local/share; a
// relative value is ignored), "Corvane Games Saves" below it and a folder named by the short
// title below that. Each level is made when missing. With no usable variable, or a level that
// cannot be made, there is no save folder: one message is printed and the user's files are
// neither read nor written.
#pragma once

#include <string>

namespace PCSavePaths
{

// Builds the folders; the game's save folder without a trailing separator, or "" when none.
std::string Init(const char* shortTitle);

} // namespace PCSavePaths
