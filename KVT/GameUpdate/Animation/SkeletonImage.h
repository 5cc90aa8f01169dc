// Skeleton images ("skl1", registered as ".SKL"): a checked view over the loaded bytes, the
// file-type handler, and the node tree built from an image.
//
// Header (16 bytes): "skl1", node count, root record offset, skeleton word. Node records (88
// bytes, reached only through offsets from the start of the file, 0 meaning none): index,
// parent, first child, next sibling, 16 floats of bind-pose local matrix (rows), name offset,
// weight count. Images are never relocated: the records are read through the view, and the
// nodes copy their names, so a node tree outlives its image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Resource/ResourceManager.h"

class AnimationNode;

class SkeletonImage
{
public:
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kRecordBytes = 88;
    // The capacity of a model's pose record.
    static constexpr std::uint32_t kMaxNodes = 40;
    static constexpr std::uint32_t kMaxWeights = 40;

    struct Record
    {
        std::uint32_t offset; // where the record lies in the file
        std::uint32_t index;
        std::uint32_t parent;
        std::uint32_t firstChild;
        std::uint32_t nextSibling;
        float matrix[16];
        std::uint32_t name;
        std::uint32_t weightCount;
    };

    // Whether bytes hold an image every reader can trust: at least the header; for a non-zero
    // root, a count of 1 to 40, every reachable record and name (with its NUL) inside the file,
    // indices below the count and unique, no record reached twice, each parent offset naming
    // the record whose child chain holds it (0 along the root's chain), at most 40 weights. An
    // image whose root offset is 0 is accepted as an image without a tree. False gives a reason.
    static bool Check(std::span<const std::uint8_t> bytes, std::string* reason);

    // A view over bytes that passed Check (the caller keeps them alive).
    explicit SkeletonImage(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint32_t NodeCount() const { return U32(4); }
    std::uint32_t RootOffset() const { return U32(8); }
    std::uint32_t Word() const { return U32(12); }
    bool HasTree() const { return RootOffset() != 0; }

    // The record at an offset; false when it does not lie inside the file.
    bool ReadRecord(std::uint32_t offset, Record* out) const;
    // The name at a record's name offset, "" for none.
    const char* NameAt(std::uint32_t offset) const;
    // The first record whose name equals name ignoring case, searching the record itself, then
    // its next sibling's chain and subtrees, then its first child's; 0 when none.
    std::uint32_t FindNode(std::uint32_t record, const char* name) const;

private:
    std::uint32_t U32(std::uint32_t at) const;
    std::span<const std::uint8_t> m_bytes;
};

// Takes ".SKL" files: Matches needs "skl1" and the header; Relocate is Check and writes
// nothing, so a damaged image is not loaded.
class SkeletonImageHandler final : public FileTypeHandler
{
public:
    static SkeletonImageHandler& Get();
    bool Matches(const void* data, std::uint32_t size) override;
    bool Relocate(void* data, std::uint32_t size, void* base, std::uint8_t flag) override;
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void*, std::uint32_t) override {}
};
