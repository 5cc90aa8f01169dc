// RiderSkeletons: the two broom-rider skeletons, "med_common.skl" (the medium riders) and
// "sma_common.skl" (the small ones, every translation scaled by 0.8).
//
// 30 nodes with identity rotations in a fixed index order that the flyer control and the
// character renderer look up by name; the skeleton word is 0, the root's index.
#pragma once

#include "datawriters/SkeletonWriter.h"

#include <cstdint>
#include <string>
#include <vector>

enum class RiderSize
{
    Medium, // "med_common.skl"
    Small,  // "sma_common.skl"
};

// The node list of a rider skeleton.
SkeletonDesc RiderSkeleton(RiderSize size);
// The file name the game loads it by.
const char* RiderSkeletonFileName(RiderSize size);
// Writes the image; false with the reason when it cannot be written.
bool RiderSkeletonWrite(RiderSize size, std::vector<std::uint8_t>* out, std::string* error);
