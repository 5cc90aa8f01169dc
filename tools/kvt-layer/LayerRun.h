// kvt-layer: builds layer modules from their text source, dumps what the game's reader makes of a
// module, and runs layers headless frame by frame. The commands are library code shared with the
// front-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CVELT_Layer;

// The object lines of dump and run --tree for a layer, in creation order.
std::string LayerObjectLines(const CVELT_Layer& layer);

int LayerToolMain(int argc, char** argv);
