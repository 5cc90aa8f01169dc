/*
 * Validates a skeleton file held in memory and builds the live node tree from it. Records refer to
 * each other by byte offset, with 0 for none; Check walks them once from the root and refuses
 * anything the later readers could not handle, FindNode searches the raw records, and CreateNodes
 * turns offsets into pointers. After that the nodes no longer need the file bytes, and
 * UpdateWorldMatrices works on the nodes alone. A tree from CreateNodes is released with FreeNodes
 * and the same node count.
 */
#include "GameUpdate/Animation/SkeletonImage.h"

#include "Common/ByteReader.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "Host/AsciiText.h"

#include <cstring>
#include <new>

namespace
{

constexpr const char* kNodeTag = "GameUpdate\\Animation\\AnimationNode";

// Always answers false, so a failed test can set the reason and return in one statement; callers
// that want no text pass null.
bool Refuse(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
    return false;
}

// Length of the NUL-terminated name at offset, or -1 when its NUL is not inside the bytes.
std::int64_t NameLength(std::span<const std::uint8_t> bytes, std::uint32_t offset)
{
    if (offset >= bytes.size())
        return -1;
    const void* nul = std::memchr(bytes.data() + offset, 0, bytes.size() - offset);
    return nul ? static_cast<const std::uint8_t*>(nul) - (bytes.data() + offset) : -1;
}

} // namespace

std::uint32_t SkeletonImage::U32(std::uint32_t at) const
{
    ByteReader r(m_bytes);
    // A position outside the bytes reads as 0, the same value that stands for no record.
    return r.Seek(at) ? r.U32() : 0;
}

bool SkeletonImage::ReadRecord(std::uint32_t offset, Record* out) const
{
    ByteReader r(m_bytes);
    // The whole record must fit before any field is taken, so out is left untouched by a bad
    // offset.
    if (offset == 0 || !r.Seek(offset) || r.Remaining() < kRecordBytes)
        return false;
    out->offset = offset;
    out->index = r.U32();
    out->parent = r.U32();
    out->firstChild = r.U32();
    out->nextSibling = r.U32();
    for (float& f : out->matrix)
        f = r.F32();
    out->name = r.U32();
    out->weightCount = r.U32();
    return r.Ok();
}

const char* SkeletonImage::NameAt(std::uint32_t offset) const
{
    // A missing or unterminated name becomes an empty string, which lets callers use strlen and
    // compare without a null test.
    if (offset == 0 || NameLength(m_bytes, offset) < 0)
        return "";
    return reinterpret_cast<const char*>(m_bytes.data() + offset);
}

bool SkeletonImage::Check(std::span<const std::uint8_t> bytes, std::string* reason)
{
    // The header fields are read only after this test.
    if (bytes.size() < kHeaderBytes)
        return Refuse(reason, "shorter than its header");
    const SkeletonImage image(bytes);
    // An image without a tree is valid; CreateNodes answers null for it.
    if (!image.HasTree())
        return true;
    const std::uint32_t count = image.NodeCount();
    if (count < 1 || count > kMaxNodes)
        return Refuse(reason, "node count not 1 to 40");
    // Iterative walk (no recursion on file data): each entry is a record and the parent offset
    // it must carry. At most count records can pass, so the stack stays small.
    struct Pending
    {
        std::uint32_t offset;
        std::uint32_t parent;
    };
    // Each record takes one entry off and puts back at most two, so the depth grows by at most one
    // per record and stays well within this size.
    Pending stack[2 * kMaxNodes + 2];
    int depth = 0;
    std::uint32_t visited[kMaxNodes];
    std::uint32_t visitedCount = 0;
    bool indexSeen[kMaxNodes] = {};
    std::uint32_t weights = 0;
    // The root must carry parent offset 0.
    stack[depth++] = {image.RootOffset(), 0};
    while (depth > 0)
    {
        const Pending p = stack[--depth];
        // A repeated offset means a cycle or a shared subtree; either would break the later walks,
        // which rely on meeting each record once.
        for (std::uint32_t i = 0; i < visitedCount; ++i)
            if (visited[i] == p.offset)
                return Refuse(reason, "a record is reached twice");
        Record rec;
        if (!image.ReadRecord(p.offset, &rec))
            return Refuse(reason, "a record lies outside the file");
        // Tested before the offset is stored, which keeps visitedCount inside the array because
        // count is at most kMaxNodes.
        if (visitedCount == count)
            return Refuse(reason, "more records than the node count");
        visited[visitedCount++] = p.offset;
        if (rec.index >= count)
            return Refuse(reason, "a node index is not below the count");
        // CreateNodes uses the index as the place in its node array, so two records with one index
        // would fill the same node.
        if (indexSeen[rec.index])
            return Refuse(reason, "two records have one index");
        indexSeen[rec.index] = true;
        if (rec.parent != p.parent)
            return Refuse(reason, "a parent offset disagrees with the tree");
        if (rec.name != 0 && NameLength(bytes, rec.name) < 0)
            return Refuse(reason, "a name lies outside the file");
        // Subtracting from the limit avoids overflow in a sum of file values: with 30 weights
        // counted, a record with 11 is refused because only 10 remain.
        if (rec.weightCount > kMaxWeights - weights)
            return Refuse(reason, "more than 40 weights");
        weights += rec.weightCount;
        // A sibling must name the same parent as this record, a child must name this record. The
        // child is pushed last and so is visited first.
        if (rec.nextSibling != 0)
            stack[depth++] = {rec.nextSibling, p.parent};
        if (rec.firstChild != 0)
            stack[depth++] = {rec.firstChild, p.offset};
    }
    return true;
}

std::uint32_t SkeletonImage::FindNode(std::uint32_t record, const char* name) const
{
    // Depth first: the record, then its sibling's chain and subtrees, then its child's. Only
    // ever called on checked images, where the walk visits each record once.
    if (!name)
        return 0;
    std::uint32_t stack[2 * kMaxNodes + 2];
    int depth = 0;
    if (record != 0)
        stack[depth++] = record;
    int steps = 0;
    // The step limit ends the walk even if the records form a cycle.
    while (depth > 0 && steps++ < static_cast<int>(2 * kMaxNodes))
    {
        Record rec;
        if (!ReadRecord(stack[--depth], &rec))
            continue;
        // The first match in walk order wins and case is ignored. Siblings of the starting record
        // are searched too, not just its subtree.
        if (AsciiEqualNoCase(NameAt(rec.name), name))
            return rec.offset;
        if (depth + 2 > static_cast<int>(2 * kMaxNodes + 2))
            break;
        // Pushed before the sibling so that the sibling comes off first, the reverse of the order
        // in Check and CreateNodes.
        if (rec.firstChild != 0)
            stack[depth++] = rec.firstChild;
        if (rec.nextSibling != 0)
            stack[depth++] = rec.nextSibling;
    }
    return 0;
}

SkeletonImageHandler& SkeletonImageHandler::Get()
{
    static SkeletonImageHandler handler;
    return handler;
}

bool SkeletonImageHandler::Matches(const void* data, std::uint32_t size)
{
    // The tag is tested only here; Check looks at the structure and not at these four bytes.
    return data && size >= SkeletonImage::kHeaderBytes && std::memcmp(data, "skl1", 4) == 0;
}

bool SkeletonImageHandler::Relocate(void* data, std::uint32_t size, void*, std::uint8_t)
{
    // Links are offsets from the start of the data, so they hold at any address and nothing is
    // rewritten.
    return data && SkeletonImage::Check({static_cast<const std::uint8_t*>(data), size}, nullptr);
}

bool SkeletonImageHandler::OnLoad(void* data, std::uint32_t size)
{
    return data && SkeletonImage::Check({static_cast<const std::uint8_t*>(data), size}, nullptr);
}

AnimationNode** AnimationNode::CreateNodes(const SkeletonImage& image)
{
    if (!image.HasTree())
        return nullptr;
    const std::uint32_t count = image.NodeCount();
    if (count == 0 || count > SkeletonImage::kMaxNodes)
        return nullptr;
    // The pointer array and every name, in one block.
    std::uint32_t nameBytes = 0;
    // First walk: name sizes. Second: build. Both pre-order (record, child subtree, siblings).
    auto walk = [&](auto&& visit)
    {
        std::uint32_t stack[2 * SkeletonImage::kMaxNodes + 2];
        int depth = 0;
        stack[depth++] = image.RootOffset();
        std::uint32_t steps = 0;
        // At most count records are visited, which bounds the stack on an image that was not
        // checked.
        while (depth > 0 && steps++ < count)
        {
            SkeletonImage::Record rec;
            if (!image.ReadRecord(stack[--depth], &rec))
                continue;
            visit(rec);
            if (rec.nextSibling != 0)
                stack[depth++] = rec.nextSibling;
            if (rec.firstChild != 0)
                stack[depth++] = rec.firstChild;
        }
    };
    // The second walk visits the same records in the same order, so the bytes measured here are
    // enough for the names copied there.
    walk([&](const SkeletonImage::Record& rec)
         { nameBytes += static_cast<std::uint32_t>(std::strlen(image.NameAt(rec.name))) + 1; });
    const std::uint32_t pointerBytes = count * static_cast<std::uint32_t>(sizeof(AnimationNode*));
    // The pointers come first because they need alignment and characters do not. Two nodes named
    // hip and knee take 16 + 4 + 5 = 25 bytes with 8-byte pointers.
    auto* block = static_cast<std::uint8_t*>(AnimSys_Alloc(pointerBytes + nameBytes, kNodeTag, 200));
    if (!block)
        return nullptr;
    auto** nodes = reinterpret_cast<AnimationNode**>(block);
    char* names = reinterpret_cast<char*>(block + pointerBytes);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // All nodes are made before any is linked, so a link may point to a record the walk has
        // not reached yet.
        void* p = AnimSys_Alloc(sizeof(AnimationNode), kNodeTag, 207);
        nodes[i] = p ? new (p) AnimationNode() : nullptr;
        if (!nodes[i])
        {
            // Only the entries before i have been set, so only those may be freed.
            FreeNodes(nodes, i);
            return nullptr;
        }
        // Set here as well as in the walk, since an index no record uses is never visited.
        nodes[i]->index = i;
    }
    auto nodeOf = [&](std::uint32_t offset) -> AnimationNode*
    {
        SkeletonImage::Record rec;
        // Turns a record offset into its node; an offset of 0 or an unreadable record becomes a
        // null link.
        return offset != 0 && image.ReadRecord(offset, &rec) && rec.index < count ? nodes[rec.index]
                                                                                  : nullptr;
    };
    std::uint32_t weightCounter = 0;
    bool ok = true;
    walk(
        [&](const SkeletonImage::Record& rec)
        {
            // An image nobody checked gets no tree rather than a write past the node array.
            if (rec.index >= count)
            {
                ok = false;
                return;
            }
            AnimationNode* node = nodes[rec.index];
            node->index = rec.index;
            const char* name = image.NameAt(rec.name);
            const std::size_t length = std::strlen(name);
            std::memcpy(names, name, length + 1);
            node->name = names;
            names += length + 1;
            std::memcpy(node->local.m, rec.matrix, sizeof rec.matrix);
            // Taken after local is filled, so the bind pose keeps the file's matrix when animation
            // later changes local.
            node->bindPose = node->local;
            Matrix44_SetIdentity(node->world);
            if (rec.weightCount != 0)
            {
                // SetWeightCount stands first so it runs even after an earlier failure, and the &&
                // keeps that failure.
                ok = node->SetWeightCount(rec.weightCount) && ok;
                // Carriers of 3 and then 2 weights get bases 0 and 3.
                node->weightBase = weightCounter;
                weightCounter += rec.weightCount;
            }
            node->parent = nodeOf(rec.parent);
            node->firstChild = nodeOf(rec.firstChild);
            node->nextSibling = nodeOf(rec.nextSibling);
        });
    if (!ok)
    {
        FreeNodes(nodes, count);
        return nullptr;
    }
    return nodes;
}

void AnimationNode::FreeNodes(AnimationNode** nodes, std::uint32_t count)
{
    if (!nodes)
        return;
    for (std::uint32_t i = 0; i < count; ++i)
        if (nodes[i])
        {
            // The nodes were built by placement new, so the destructor is called by hand before
            // the memory goes back.
            nodes[i]->~AnimationNode();
            AnimSys_Free(nodes[i], kNodeTag, 262);
        }
    // The names share this block, so every name pointer ends with it.
    AnimSys_Free(nodes, kNodeTag, 264);
}

std::int32_t AnimationNode::UpdateWorldMatrices(AnimationNode* node)
{
    if (!node)
        return 0;
    // Carriers are not counted in the result, and the walk does not go on to their children
    // either.
    if (node->weightCount > 0)
    {
        if (node->parent)
            node->world = node->parent->world;
        return 0;
    }
    // The parent's world must already be current. The recursion sees to that below the starting
    // node; a start in mid-tree relies on an earlier update.
    if (node->parent)
        Matrix44_Multiply(node->local, node->parent->world, node->world);
    else
        node->world = node->local;
    // The two calls do not depend on each other: siblings use the parent's matrix, children the
    // one just written.
    return 1 + UpdateWorldMatrices(node->nextSibling) + UpdateWorldMatrices(node->firstChild);
}

Vec3 AnimationNode::GetPosition(const AnimationNode* node)
{
    // Row 3 holds the translation. The node must not be null.
    const Matrix44& m = node->parent ? node->world : node->local;
    return Vec3{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}
