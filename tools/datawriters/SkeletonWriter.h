// SkeletonWriter: builds skeleton images ("skl1", ".SKL") from a list of nodes.
//
// Records follow the 16-byte header in index order (88 bytes each), then the names. Children
// are chained in the given order with weight carriers last among their siblings; nodes without
// a parent after the first become the root's siblings. Deterministic, little-endian. The raw
// controls give damaged images for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct SkeletonNodeDesc
{
    std::string name;
    int parent = -1; // index of an earlier node, -1 for none
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::uint32_t weights = 0;
    // Raw controls: record fields written as given (offsets from the start of the file).
    std::optional<std::uint32_t> rawIndex, rawParent, rawChild, rawSibling, rawName;
    bool nameWithoutNul = false;
};

struct SkeletonDesc
{
    std::uint32_t word = 0;
    std::vector<SkeletonNodeDesc> nodes;
    std::optional<std::uint32_t> rawNodeCount, rawRootOffset;
    std::optional<std::size_t> cutLength; // the file is cut to this many bytes
};

// Offset of node i's record in a written image.
constexpr std::uint32_t SkeletonRecordOffset(std::uint32_t i)
{
    return 16 + 88 * i;
}

// A node at a translation, identity rotation.
SkeletonNodeDesc SkeletonNode(std::string name, int parent, float tx, float ty, float tz,
                              std::uint32_t weights = 0);

// Writes the image; false with the reason when the description cannot be written.
bool SkeletonWrite(const SkeletonDesc& desc, std::vector<std::uint8_t>* out, std::string* error);
