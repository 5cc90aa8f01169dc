// The music player's tracks: a path image (".mpf", path id 0, one streamed part) and its stream
// (".mus"). The path has one node per event number 0..13, each a looping tone of its own pitch
// (base x 2^(k/12), k the node), and event k branches to node k, so every event is heard as a
// change of pitch. Node 0 plays first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMusicEvents = 14;

bool MusicTrackWrite(double baseHz, double seconds, std::vector<uint8_t>* mpf, std::vector<uint8_t>* mus,
                     std::string* error);
