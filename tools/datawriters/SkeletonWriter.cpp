/*
 * Builds a whole image in memory from a list of nodes: header, fixed-size records, then the names
 * they point to. SkeletonWrite checks the parents, works out child and sibling links as record
 * offsets, sizes the buffer once, and fills it by absolute position through PutU32 and PutF32. Raw
 * values replace computed ones only as a field is written, so they never move other data. The
 * output vector is assigned only on success.
 */
#include "datawriters/SkeletonWriter.h"

#include <cstring>

namespace
{

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutF32(std::vector<std::uint8_t>& out, std::size_t at, float f)
{
    // Copies the bit pattern, so the exact float reaches the image without an aliasing cast.
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, at, v);
}

} // namespace

SkeletonNodeDesc SkeletonNode(std::string name, int parent, float tx, float ty, float tz,
                              std::uint32_t weights)
{
    SkeletonNodeDesc n;
    n.name = std::move(name);
    n.parent = parent;
    n.matrix[12] = tx;
    n.matrix[13] = ty;
    n.matrix[14] = tz;
    n.weights = weights;
    return n;
}

bool SkeletonWrite(const SkeletonDesc& desc, std::vector<std::uint8_t>* out, std::string* error)
{
    const std::size_t n = desc.nodes.size();
    // Demanding an earlier parent rules out cycles and forces node 0 to have parent -1.
    for (std::size_t i = 0; i < n; ++i)
        if (desc.nodes[i].parent >= static_cast<int>(i) || desc.nodes[i].parent < -1)
        {
            if (error)
                *error = "node " + std::to_string(i) + ": parent is not an earlier node";
            return false;
        }
    // Chains: for each parent (and the roots), its children in order, weight carriers last.
    std::vector<std::uint32_t> child(n, 0), sibling(n, 0);
    std::uint32_t root = 0;
    auto chain = [&](int parent) -> std::uint32_t
    {
        std::vector<std::size_t> members;
        // Pass 0 takes nodes with zero weights, pass 1 the others, each in index order. Children 1
        // (weights 5), 2 and 3 (weights 0) chain as 2, 3, 1.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < n; ++i)
                if (desc.nodes[i].parent == parent && ((desc.nodes[i].weights != 0) == (pass == 1)))
                    members.push_back(i);
        // A node has one parent and so sits in one chain. The last member keeps sibling 0, which
        // ends the chain.
        for (std::size_t k = 0; k + 1 < members.size(); ++k)
            sibling[members[k]] = SkeletonRecordOffset(static_cast<std::uint32_t>(members[k + 1]));
        return members.empty() ? 0 : SkeletonRecordOffset(static_cast<std::uint32_t>(members[0]));
    };
    // The first root need not be node 0: if node 0 carries weights and node 1 is a root without
    // them, this gives 104.
    root = chain(-1);
    for (std::size_t i = 0; i < n; ++i)
        child[i] = chain(static_cast<int>(i));

    const std::size_t namesAt = 16 + 88 * n;
    std::size_t size = namesAt;
    for (const SkeletonNodeDesc& node : desc.nodes)
        size += node.name.size() + (node.nameWithoutNul ? 0 : 1);
    std::vector<std::uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), "skl1", 4);
    PutU32(bytes, 4, desc.rawNodeCount.value_or(static_cast<std::uint32_t>(n)));
    PutU32(bytes, 8, desc.rawRootOffset.value_or(root));
    PutU32(bytes, 12, desc.word);
    std::size_t nameAt = namesAt;
    for (std::size_t i = 0; i < n; ++i)
    {
        const SkeletonNodeDesc& node = desc.nodes[i];
        const std::size_t at = SkeletonRecordOffset(static_cast<std::uint32_t>(i));
        // 0 can stand for no parent because the first record starts at 16.
        const std::uint32_t parent =
            node.parent < 0 ? 0 : SkeletonRecordOffset(static_cast<std::uint32_t>(node.parent));
        PutU32(bytes, at, node.rawIndex.value_or(static_cast<std::uint32_t>(i)));
        PutU32(bytes, at + 4, node.rawParent.value_or(parent));
        PutU32(bytes, at + 8, node.rawChild.value_or(child[i]));
        PutU32(bytes, at + 12, node.rawSibling.value_or(sibling[i]));
        for (int k = 0; k < 16; ++k)
            PutF32(bytes, at + 16 + 4 * k, node.matrix[k]);
        // nameAt still advances by the real name when rawName is set, so later names keep their
        // places.
        PutU32(bytes, at + 80, node.rawName.value_or(static_cast<std::uint32_t>(nameAt)));
        PutU32(bytes, at + 84, node.weights);
        std::memcpy(bytes.data() + nameAt, node.name.data(), node.name.size());
        nameAt += node.name.size() + (node.nameWithoutNul ? 0 : 1);
    }
    if (desc.cutLength && *desc.cutLength < bytes.size())
        bytes.resize(*desc.cutLength);
    *out = std::move(bytes);
    return true;
}
