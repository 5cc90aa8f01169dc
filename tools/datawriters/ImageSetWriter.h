// ImageSetWriter: the image sets of front-end layer images: a 4-byte header whose byte 2 counts
// the frames, then each frame as a 32 x 32 map of bytes, row by row.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using ImageSetFrame = std::array<std::uint8_t, 1024>;

std::vector<std::uint8_t> WriteImageSet(const std::vector<ImageSetFrame>& frames);
// A frame whose every cell holds value.
ImageSetFrame FlatFrame(std::uint8_t value);
