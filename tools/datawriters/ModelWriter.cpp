/*
 * Turns a list of bones into the bytes of one skinned model file. ModelFromSkeleton can supply the
 * description; ModelWrite checks it, places the bind pose, builds a box per bone and derives the
 * strip and the bounds from the box vertices. The whole layout is computed before the zero-filled
 * output is allocated, and the records, morph data, vertices and indices are then stored at those
 * offsets. The node index ties the steps together: it selects the placed matrix, finds a morph
 * target's box and is stored in the vertices. The helpers write exactly where they are told, so
 * layout arithmetic and writers must change together.
 */
#include "datawriters/ModelWriter.h"

#include "Common/ByteOrder.h"
#include "Common/Matrix44.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace
{

constexpr char kMaterialName[] = "rider.body";
constexpr float kGrow = 0.04f;
constexpr float kLoneHalfSize = 0.06f;

// Header, model header, mesh group, LOD entry, primitive and material, one after the other.
constexpr std::uint32_t kGroupAt = kModelHeaderAt + 112;
constexpr std::uint32_t kLodAt = kGroupAt + 48;
constexpr std::uint32_t kPrimitiveAt = kLodAt + 48;
constexpr std::uint32_t kMaterialAt = kPrimitiveAt + 48;
constexpr std::uint32_t kNameAt = kMaterialAt + 12;
// sizeof counts the name's terminating zero (11 bytes), so with the header at 16 the list starts
// at 284 + 11 = 295. It holds single bytes and needs no alignment.
constexpr std::uint32_t kBoneListAt = kNameAt + sizeof(kMaterialName);
constexpr std::uint32_t kDrawDataBytes = 22;
constexpr std::uint32_t kSkippedVertexBytes = 16;

// Rounds up to a multiple of 16: 295 gives 304, while 304 stays 304.
std::uint32_t Align16(std::uint32_t at)
{
    return (at + 15u) & ~15u;
}

// Copies the float's bit pattern, so the stored bytes are little-endian on any host. The buffer
// must already reach at + 4.
void PutF32(std::vector<std::uint8_t>& out, std::size_t at, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    StoreLE32(out.data() + at, v);
}

// Takes 32 bytes: lo at 0 and hi at 16, each three floats. The fourth word of each is not written
// and keeps the buffer's zero.
void PutBox(std::vector<std::uint8_t>& out, std::size_t at, const float lo[3], const float hi[3])
{
    for (int k = 0; k < 3; ++k)
    {
        PutF32(out, at + 4 * k, lo[k]);
        PutF32(out, at + 16 + 4 * k, hi[k]);
    }
}

// One corner of a box in its bone's own frame; `bone` is the node index, which must fit a byte.
struct Vertex
{
    float position[3];
    float normal[3];
    float u, v;
    std::uint8_t bone;
};

// The faces of a box: outward axis and sign, then the two tangent axes a and b with b x a
// along the normal, so that corners (a, b) = (0,0), (0,1), (1,0), (1,1) make a strip whose two
// triangles are clockwise seen from outside.
struct Face
{
    int axis;
    float sign;
    int a, b;
};
// Row one: b x a = y x z = +x. The row of the opposite sign swaps a and b, which turns both the
// normal and the winding around.
constexpr Face kFaces[6] = {{0, 1.0f, 2, 1},  {0, -1.0f, 1, 2}, {1, 1.0f, 0, 2},
                            {1, -1.0f, 2, 0}, {2, 1.0f, 1, 0},  {2, -1.0f, 0, 1}};

void AddBox(std::vector<Vertex>& vertices, std::uint8_t bone, const float lo[3], const float hi[3])
{
    for (const Face& f : kFaces)
        for (int corner = 0; corner < 4; ++corner)
        {
            // The high bit of the corner number picks the side along a, the low bit the side along
            // b, giving the order the strip relies on.
            const int ca = corner >> 1;
            const int cb = corner & 1;
            Vertex v{};
            v.position[f.axis] = f.sign > 0.0f ? hi[f.axis] : lo[f.axis];
            v.position[f.a] = ca ? hi[f.a] : lo[f.a];
            v.position[f.b] = cb ? hi[f.b] : lo[f.b];
            v.normal[f.axis] = f.sign;
            v.u = static_cast<float>(ca);
            v.v = static_cast<float>(cb);
            v.bone = bone;
            vertices.push_back(v);
        }
}

// Row by row, so the translation in m[12..14] lands in the last row.
void ToMatrix(const float m[16], Matrix44& out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = m[4 * r + c];
}

} // namespace

// Keeps the skeleton's node order, so parent indices and morph target bones mean the same in both
// descriptions.
ModelDesc ModelFromSkeleton(const SkeletonDesc& skeleton)
{
    ModelDesc d;
    for (const SkeletonNodeDesc& node : skeleton.nodes)
    {
        ModelBoneDesc b;
        b.parent = node.parent;
        std::memcpy(b.local, node.matrix, sizeof(b.local));
        b.carrier = node.weights != 0;
        d.nodes.push_back(b);
    }
    return d;
}

namespace
{

// Bind-pose world matrices, parents first; the rows are normalised so that scale is not carried
// into the bounds.
std::vector<Matrix44> PlacedBindPose(const ModelDesc& desc)
{
    const std::size_t n = desc.nodes.size();
    std::vector<Matrix44> world(n);
    // A single pass is enough because each parent's world matrix is ready before its children;
    // ModelWrite checks that order first.
    for (std::size_t i = 0; i < n; ++i)
    {
        Matrix44 local;
        ToMatrix(desc.nodes[i].local, local);
        if (desc.nodes[i].parent < 0)
            world[i] = local;
        else
            Matrix44_Multiply(local, world[static_cast<std::size_t>(desc.nodes[i].parent)], world[i]);
    }
    // Only the copy is normalised. The products above keep the scale, so a scaled parent still
    // moves its children's origins, but its own box is not enlarged.
    std::vector<Matrix44> placed = world;
    for (Matrix44& m : placed)
        Matrix44_NormaliseRows(m);
    return placed;
}

// A box for each bone that is not a carrier: around its children that are not carriers, or a
// small cube for a bone without any. Returns the number of boxes.
std::uint32_t AddBoneBoxes(const ModelDesc& desc, std::vector<Vertex>& vertices)
{
    const std::size_t n = desc.nodes.size();
    std::uint32_t bones = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (desc.nodes[i].carrier)
            continue;
        // Starting from zero rather than from the first child keeps the bone's origin inside the
        // box.
        float lo[3] = {0.0f, 0.0f, 0.0f};
        float hi[3] = {0.0f, 0.0f, 0.0f};
        bool spans = false;
        // Children come after their parent, so the search can start at i + 1.
        for (std::size_t c = i + 1; c < n; ++c)
            if (desc.nodes[c].parent == static_cast<int>(i) && !desc.nodes[c].carrier)
            {
                spans = true;
                for (int k = 0; k < 3; ++k)
                {
                    // Elements 12 to 14 of a child's local matrix are its origin in this bone's
                    // frame, the same frame the box is in.
                    lo[k] = std::min(lo[k], desc.nodes[c].local[12 + k]);
                    hi[k] = std::max(hi[k], desc.nodes[c].local[12 + k]);
                }
            }
        for (int k = 0; k < 3; ++k)
        {
            // A single child at (0, 0.5, 0) gives y from -0.04 to 0.54 and x and z from -0.04 to
            // 0.04, so the box has thickness even along axes without any spread.
            lo[k] = spans ? lo[k] - kGrow : -kLoneHalfSize;
            hi[k] = spans ? hi[k] + kGrow : kLoneHalfSize;
        }
        AddBox(vertices, static_cast<std::uint8_t>(i), lo, hi);
        ++bones;
    }
    return bones;
}

// One strip: each face's four indices, faces joined by the last index of one and the first of the
// next.
std::vector<std::uint16_t> StripIndices(std::size_t faces)
{
    std::vector<std::uint16_t> indices;
    for (std::size_t f = 0; f < faces; ++f)
    {
        // The second face continues 0 1 2 3 with 3 4, then 4 5 6 7. The triangles across the join
        // repeat an index and have no area, and each face starts at position 6 * f, an even one,
        // so its winding is not flipped.
        if (f > 0)
        {
            indices.push_back(static_cast<std::uint16_t>(4 * f - 1));
            indices.push_back(static_cast<std::uint16_t>(4 * f));
        }
        for (std::uint16_t k = 0; k < 4; ++k)
            indices.push_back(static_cast<std::uint16_t>(4 * f + k));
    }
    return indices;
}

// The bounds of the vertices placed on their bones (all zero for none).
void PlacedBounds(const std::vector<Vertex>& vertices, const std::vector<Matrix44>& placed, float lo[3],
                  float hi[3])
{
    for (int k = 0; k < 3; ++k)
    {
        // Inverted limits, so the first vertex replaces both.
        lo[k] = FLT_MAX;
        hi[k] = -FLT_MAX;
    }
    for (const Vertex& v : vertices)
    {
        Vec3 p;
        Vec3_TransformCoord(p, Vec3{v.position[0], v.position[1], v.position[2], 0.0f}, placed[v.bone]);
        const float xyz[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], xyz[k]);
            hi[k] = std::max(hi[k], xyz[k]);
        }
    }
    // When every node is a carrier there are no vertices, and the inverted limits must not reach
    // the file.
    if (vertices.empty())
        for (int k = 0; k < 3; ++k)
            lo[k] = hi[k] = 0.0f;
}

// The vertices after the skipped bytes at geometryAt, and the indices at indexAt.
void PutGeometry(std::vector<std::uint8_t>& b, std::uint32_t geometryAt, std::uint32_t indexAt,
                 const std::vector<Vertex>& vertices, const std::vector<std::uint16_t>& indices)
{
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        const Vertex& v = vertices[i];
        // Vertex 1, for example, starts 16 + 36 = 52 bytes after geometryAt.
        const std::size_t at = geometryAt + kSkippedVertexBytes + kModelVertexStride * i;
        for (int k = 0; k < 3; ++k)
        {
            PutF32(b, at + 4 * k, v.position[k]);
            PutF32(b, at + 12 + 4 * k, v.normal[k]);
        }
        PutF32(b, at + 24, v.u);
        PutF32(b, at + 28, v.v);
        b[at + 32] = v.bone; // the bone-list entry
        b[at + 35] = v.bone; // the palette index
    }
    for (std::size_t i = 0; i < indices.size(); ++i)
        StoreLE16(&b[indexAt + 2 * i], indices[i]);
}

// The morph area: the table {first weight, target count, entries offset}, the entries {data
// offset, length}, then each target's stream: one group (a control word of the first vertex's
// offset, counted from 48 bytes before the primitive's first vertex, the stride and the vertex
// count, then one offset triple per vertex).
constexpr std::uint32_t kMorphTableBytes = 8;
constexpr std::uint32_t kMorphEntryBytes = 8;
constexpr std::uint32_t kBlendGroupBase = 48;
// Must equal what AddBox appends for one bone: six faces of four corners. The stream size and the
// vertex count in the control word depend on it.
constexpr std::uint32_t kBoxVertices = 24;

// The control word and 24 triples of floats: 4 + 12 * 24 = 292 bytes.
std::uint32_t MorphStreamBytes()
{
    return 4 + 12 * kBoxVertices;
}

// Two targets need 8 + 16 + 584 = 608 bytes; without targets there is no table either.
std::uint32_t MorphAreaBytes(const ModelDesc& desc)
{
    const std::uint32_t n = static_cast<std::uint32_t>(desc.morphs.size());
    return n == 0 ? 0 : kMorphTableBytes + kMorphEntryBytes * n + MorphStreamBytes() * n;
}

// firstVertices runs parallel to desc.morphs. The offsets stored here count from the start of the
// file, and the area must have MorphAreaBytes of room.
void PutMorphs(std::vector<std::uint8_t>& b, std::uint32_t at, const ModelDesc& desc,
               const std::vector<std::uint32_t>& firstVertices)
{
    const std::uint32_t n = static_cast<std::uint32_t>(desc.morphs.size());
    StoreLE16(&b[at], desc.firstWeight);
    StoreLE16(&b[at + 2], n);
    StoreLE32(&b[at + 4], at + kMorphTableBytes);
    const std::uint32_t streamsAt = at + kMorphTableBytes + kMorphEntryBytes * n;
    for (std::uint32_t t = 0; t < n; ++t)
    {
        const std::uint32_t streamAt = streamsAt + MorphStreamBytes() * t;
        StoreLE32(&b[at + kMorphTableBytes + kMorphEntryBytes * t], streamAt);
        StoreLE32(&b[at + kMorphTableBytes + kMorphEntryBytes * t + 4], MorphStreamBytes());
        // A box starting at vertex 24 gives 48 + 36 * 24 = 912. With at most 255 nodes the largest
        // value is 48 + 36 * 6096 = 219504, which fits the 20 bits below; stride and count take
        // six bits each above it.
        const std::uint32_t offset = kBlendGroupBase + kModelVertexStride * firstVertices[t];
        StoreLE32(&b[streamAt], (offset & 0xFFFFFu) | (kModelVertexStride << 20) | (kBoxVertices << 26));
        // The same offset is repeated for every vertex, so the box moves as a whole without
        // changing shape.
        for (std::uint32_t v = 0; v < kBoxVertices; ++v)
            for (int k = 0; k < 3; ++k)
                PutF32(b, streamAt + 4 + 12 * v + 4 * static_cast<std::uint32_t>(k),
                       desc.morphs[t].offset[k]);
    }
}

} // namespace

// `error` and `facts` may be null, `out` may not. On failure `out` and `facts` are left as they
// were.
bool ModelWrite(const ModelDesc& desc, std::vector<std::uint8_t>* out, ModelFacts* facts, std::string* error)
{
    auto fail = [&](const std::string& why)
    {
        if (error)
            *error = why;
        return false;
    };
    const std::size_t n = desc.nodes.size();
    if (n == 0)
        return fail("no nodes");
    // The count at the head of the bone list and the bone of each vertex are single bytes.
    if (n > 255)
        return fail("more than 255 nodes for the bone list");
    // PlacedBindPose and AddBoneBoxes both depend on this order. Several nodes may have parent -1.
    for (std::size_t i = 0; i < n; ++i)
        if (desc.nodes[i].parent < -1 || desc.nodes[i].parent >= static_cast<int>(i))
            return fail("node " + std::to_string(i) + ": parent is not an earlier node");

    const std::vector<Matrix44> placed = PlacedBindPose(desc);

    std::vector<Vertex> vertices;
    const std::uint32_t bones = AddBoneBoxes(desc, vertices);
    if (vertices.size() > 0xFFFF)
        return fail("too many vertices for 16-bit indices");

    const std::vector<std::uint16_t> indices = StripIndices(vertices.size() / 4);

    // Each target's bone box: its first vertex.
    std::vector<std::uint32_t> firstVertices;
    for (const ModelMorphDesc& m : desc.morphs)
    {
        // A bone's vertices are consecutive, so the first match is the start of its box. A carrier
        // or an index out of range matches nothing and is refused below.
        const auto box =
            std::find_if(vertices.begin(), vertices.end(), [&](const Vertex& v) { return v.bone == m.bone; });
        if (m.bone < 0 || m.bone >= static_cast<int>(n) || box == vertices.end())
            return fail("morph target on node " + std::to_string(m.bone) + ", which has no box");
        firstVertices.push_back(static_cast<std::uint32_t>(box - vertices.begin()));
    }

    float lo[3];
    float hi[3];
    PlacedBounds(vertices, placed, lo, hi);

    const std::uint32_t boneListBytes = 1 + static_cast<std::uint32_t>(n);
    // Aligned to 4 for the morph words: with three nodes the bone list ends at 299 and the table
    // starts at 300.
    const std::uint32_t morphAt = (kBoneListAt + boneListBytes + 3u) & ~3u;
    const std::uint32_t morphEnd =
        desc.morphs.empty() ? kBoneListAt + boneListBytes : morphAt + MorphAreaBytes(desc);
    const std::uint32_t drawAt = desc.rawDrawDataOffset.value_or(Align16(morphEnd));
    // Taking the larger of the two keeps the geometry behind the bone list and morph data when a
    // raw offset points before their end. With three nodes and no targets the draw data is at 304
    // and the geometry at 336.
    const std::uint32_t geometryAt = Align16(std::max(drawAt, morphEnd) + kDrawDataBytes);
    // Includes the skipped bytes in front of the vertices: one box gives 16 + 36 * 24 = 880.
    const std::uint32_t vertexBytes =
        kSkippedVertexBytes + kModelVertexStride * static_cast<std::uint32_t>(vertices.size());
    const std::uint32_t indexAt = geometryAt + vertexBytes;
    const std::uint32_t size = indexAt + 2 * static_cast<std::uint32_t>(indices.size());

    // Zero-filled, so padding and fields not stored below read as 0.
    std::vector<std::uint8_t> b(size, 0);
    std::memcpy(b.data(), "FPM1", 4);
    // A raw size word changes only this field, not the real length.
    StoreLE32(&b[4], desc.rawSizeWord.value_or(size));
    StoreLE32(&b[8], kModelHeaderAt);
    StoreLE32(&b[12], geometryAt);

    PutBox(b, kModelHeaderAt + 64, lo, hi);
    // Records are linked by offsets from the start of the file: the model header points to the
    // group and the material, the group to the LOD entry, and that to the primitive.
    StoreLE32(&b[kModelHeaderAt + 96], 1);
    StoreLE32(&b[kModelHeaderAt + 100], kGroupAt);
    StoreLE32(&b[kModelHeaderAt + 104], 1);
    StoreLE32(&b[kModelHeaderAt + 108], kMaterialAt);

    PutBox(b, kGroupAt, lo, hi);
    StoreLE32(&b[kGroupAt + 32], 1);
    StoreLE32(&b[kGroupAt + 36], kLodAt);

    StoreLE32(&b[kLodAt + 32], 1);
    StoreLE32(&b[kLodAt + 40], kPrimitiveAt);

    PutBox(b, kPrimitiveAt, lo, hi);
    StoreLE32(&b[kPrimitiveAt + 32], drawAt);
    StoreLE32(&b[kPrimitiveAt + 40], kBoneListAt);
    // Without targets the morph offset in the primitive stays 0.
    if (!desc.morphs.empty())
    {
        StoreLE32(&b[kPrimitiveAt + 36], morphAt);
        PutMorphs(b, morphAt, desc, firstVertices);
    }

    StoreLE32(&b[kMaterialAt], kNameAt);
    PutF32(b, kMaterialAt + 4, 1.0f);
    std::memcpy(&b[kNameAt], kMaterialName, sizeof(kMaterialName));

    b[kBoneListAt] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i)
        b[kBoneListAt + 1 + i] = static_cast<std::uint8_t>(i);

    if (drawAt + kDrawDataBytes <= size)
    {
        StoreLE32(&b[drawAt], 0);
        StoreLE32(&b[drawAt + 4], vertexBytes);
        StoreLE32(&b[drawAt + 8], kModelVertexFormat);
        StoreLE16(&b[drawAt + 18], static_cast<std::uint32_t>(indices.size()));
        b[drawAt + 20] = static_cast<std::uint8_t>(kModelVertexStride);
    }

    PutGeometry(b, geometryAt, indexAt, vertices, indices);

    // Cut last, so the size word still gives the full length; a cut at or beyond the end changes
    // nothing.
    if (desc.cutLength && *desc.cutLength < b.size())
        b.resize(*desc.cutLength);
    // Filled before the move below empties b; `bytes` is the length after any cut.
    if (facts)
        *facts = {bones, static_cast<std::uint32_t>(vertices.size()),
                  static_cast<std::uint32_t>(indices.size()), static_cast<std::uint32_t>(b.size())};
    *out = std::move(b);
    return true;
}
