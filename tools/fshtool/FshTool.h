// fshtool: shows, extracts and packs ".fsh" shape files through the game's own reader and device
// upload. FshToolMain is the whole tool; main.cpp only calls it.
#pragma once

int FshToolMain(int argc, char** argv);
