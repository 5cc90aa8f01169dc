/*
 * Checks the rider skeletons and the model bytes written from them. The first test takes skeleton
 * bytes through the check, the image and the node tree to world positions. The model tests turn a
 * skeleton into a ModelDesc, write it, and read the result back through Body, which follows the
 * offsets stored in the bytes instead of sharing structures with the writer. A node's box has 6
 * faces of 4 vertices and the faces form one strip, so vertex / 24 gives the box and face / 6 does
 * the same. The refusal cases call ModelWrite directly, since WriteBody expects success.
 */
#include "GameUpdate/Animation/AnimTestSupport.h"

#include "Common/ByteOrder.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "datawriters/ModelWriter.h"
#include "datawriters/RiderSkeletons.h"

#include <cstring>

namespace
{

using RiderSkeletonTest = AnimLibTest;

struct RiderCase
{
    RiderSize size;
    // Node 27's name differs between the two sizes, so it belongs to the case, while "head" is the
    // same in both.
    const char* node27;
    Vec3 head, rightHand;
};

TEST_F(RiderSkeletonTest, BothRidersLoadWithTheirNamesAndWorldPositions)
{
    const RiderCase cases[] = {
        {RiderSize::Medium, "RightapeBot", {0.0f, 0.7f, 0.0f, 0.0f}, {0.7f, 0.55f, 0.0f, 0.0f}},
        {RiderSize::Small, "RightCapeBot", {0.0f, 0.56f, 0.0f, 0.0f}, {0.56f, 0.44f, 0.0f, 0.0f}},
    };
    for (const RiderCase& c : cases)
    {
        SCOPED_TRACE(RiderSkeletonFileName(c.size));
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(RiderSkeletonWrite(c.size, &bytes, &error)) << error;
        // Check comes before the image is built from the same bytes, and a failed ASSERT leaves
        // the test before anything reads them.
        ASSERT_TRUE(SkeletonImage::Check(bytes, &error)) << error;
        const SkeletonImage image(bytes);
        EXPECT_EQ(image.NodeCount(), 30u);
        EXPECT_EQ(image.Word(), 0u);
        EXPECT_EQ(image.FindNode(image.RootOffset(), "head"), SkeletonRecordOffset(5));
        EXPECT_EQ(image.FindNode(image.RootOffset(), c.node27), SkeletonRecordOffset(27));
        AnimationNode** nodes = AnimationNode::CreateNodes(image);
        ASSERT_NE(nodes, nullptr);
        // Must run before the position checks below, which read the world matrices it fills. The
        // result equals the node count, so a node left out of the walk would show here.
        EXPECT_EQ(AnimationNode::UpdateWorldMatrices(nodes[0]), 30);
        EXPECT_STREQ(nodes[0]->GetName(), "Root");
        EXPECT_STREQ(nodes[29]->GetName(), "BroomControl");
        EXPECT_EQ(nodes[29]->parent, nodes[0]);
        EXPECT_EQ(nodes[13]->parent, nodes[12]);
        EXPECT_EQ(nodes[20]->parent, nodes[4]);
        for (auto [i, want] : {std::pair{5, c.head}, std::pair{9, c.rightHand}})
        {
            const Matrix44& w = nodes[i]->world;
            EXPECT_NEAR(w.m[3][0], want.x, 1e-6f) << i;
            EXPECT_NEAR(w.m[3][1], want.y, 1e-6f) << i;
            EXPECT_NEAR(w.m[3][2], want.z, 1e-6f) << i;
        }
        AnimationNode::FreeNodes(nodes, 30);
    }
}

// A reader of the body written from the format tables, as the renderer walks it.
struct Body
{
    explicit Body(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
    // Asking at() for the last byte and stepping back bounds-checks the whole word: in a 100-byte
    // file offset 96 is the last that works, and 97 throws instead of reading past the end.
    std::uint32_t U32(std::size_t at) const { return LoadLE32(&bytes.at(at + 3) - 3); }
    std::uint16_t U16(std::size_t at) const { return LoadLE16(&bytes.at(at + 1) - 1); }
    float F32(std::size_t at) const
    {
        const std::uint32_t v = U32(at);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // Follows the chain from the header: word 8 gives the model, model + 100 the mesh group, group
    // + 36 the LOD entry and entry + 40 the primitive. These offsets count from the start of the
    // file.
    std::uint32_t Primitive() const
    {
        const std::uint32_t model = U32(8);
        const std::uint32_t lod = U32(U32(model + 100) + 36);
        return U32(lod + 40);
    }
    std::uint32_t DrawData() const { return U32(Primitive() + 32); }
    // Unlike the offsets in Primitive, the one in the draw data is relative to the base held in
    // word 12. The vertices begin 16 bytes further on, 36 bytes apart, so vertex 24, the first of
    // box 1, lies 864 bytes after vertex 0.
    std::uint32_t VertexAt(std::uint32_t i) const { return U32(12) + U32(DrawData()) + 16 + 36 * i; }
    // Uses the same base as VertexAt but skips no 16 bytes; indices are 2 bytes each.
    std::uint16_t Index(std::uint32_t k) const { return U16(U32(12) + U32(DrawData() + 4) + 2 * k); }
    Vec3 Position(std::uint32_t i) const
    {
        const std::uint32_t at = VertexAt(i);
        return Vec3{F32(at), F32(at + 4), F32(at + 8), 0.0f};
    }
    Vec3 Normal(std::uint32_t i) const
    {
        const std::uint32_t at = VertexAt(i);
        return Vec3{F32(at + 12), F32(at + 16), F32(at + 20), 0.0f};
    }
    std::vector<std::uint8_t> bytes;
};

// A failed write is only recorded by EXPECT_TRUE, so the caller still gets a Body, and its reads
// throw if the bytes are too short. The facts pointer may be null.
Body WriteBody(const ModelDesc& desc, ModelFacts* facts)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ModelWrite(desc, &bytes, facts, &error)) << error;
    return Body(std::move(bytes));
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

TEST(ModelWriter, RiderBodyHasTheLayoutTheLoaderReads)
{
    ModelFacts facts;
    const Body body = WriteBody(ModelFromSkeleton(RiderSkeleton(RiderSize::Medium)), &facts);
    EXPECT_EQ(facts.bones, 30u);
    // 30 boxes of 6 faces with 4 corners each: 30 * 24 = 720. Corners are not shared between faces
    // because each face has its own normal.
    EXPECT_EQ(facts.vertices, 720u);
    // 180 faces take 4 indices each plus 2 that join a face to the next; the last face needs no
    // join, so 180 * 6 - 2 = 1078.
    EXPECT_EQ(facts.indices, 1078u);
    ASSERT_EQ(facts.bytes, body.bytes.size());
    EXPECT_EQ(std::memcmp(body.bytes.data(), "FPM1", 4), 0);
    EXPECT_EQ(body.U32(4), body.bytes.size());
    const std::uint32_t model = body.U32(8);
    EXPECT_EQ(body.U32(model + 96), 1u); // one mesh group
    EXPECT_EQ(body.U32(model + 104), 1u);
    const std::uint32_t material = body.U32(model + 108);
    EXPECT_STREQ(reinterpret_cast<const char*>(&body.bytes.at(body.U32(material))), "rider.body");
    EXPECT_EQ(body.F32(material + 4), 1.0f);
    const std::uint32_t group = body.U32(model + 100);
    EXPECT_EQ(body.U32(group + 32), 1u); // one LOD entry
    EXPECT_EQ(body.U32(body.U32(group + 36) + 32), 1u);
    const std::uint32_t prim = body.Primitive();
    EXPECT_EQ(body.U32(prim + 36), 0u); // no morph table
    const std::uint32_t draw = body.DrawData();
    EXPECT_EQ(draw % 16, 0u);
    EXPECT_EQ(body.U32(draw + 8), 0x10000112u);
    EXPECT_EQ(body.U16(draw + 18), 1078u);
    EXPECT_EQ(body.bytes.at(draw + 20), 36u);
    const std::uint32_t bones = body.U32(prim + 40);
    ASSERT_EQ(body.bytes.at(bones), 30u);
    // The list is a count byte followed by one byte per bone, and here it maps each entry to the
    // node of the same number.
    for (std::uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(body.bytes.at(bones + 1 + i), i);
    // The last index lies inside the file.
    EXPECT_EQ(body.U32(12) + body.U32(draw + 4) + 2 * 1078, body.bytes.size());

    // Vertex bones: box b belongs to node b, entry and palette index agree.
    for (std::uint32_t v = 0; v < 720; ++v)
    {
        const std::uint32_t at = body.VertexAt(v);
        // Integer division finds the box: vertices 120 to 143 give 5, the head.
        ASSERT_EQ(body.bytes.at(at + 32), v / 24) << v;
        ASSERT_EQ(body.bytes.at(at + 35), v / 24) << v;
        ASSERT_EQ(body.bytes.at(at + 33) | body.bytes.at(at + 34), 0) << v;
    }
    // Head's box (node 5, no children) is the 0.06 cube; UpperSpine's (node 4) spans its children.
    float headLo = 1.0f, headHi = -1.0f;
    for (std::uint32_t v = 5 * 24; v < 6 * 24; ++v)
        for (float c : {body.Position(v).x, body.Position(v).y, body.Position(v).z})
        {
            headLo = std::min(headLo, c);
            headHi = std::max(headHi, c);
        }
    EXPECT_EQ(headLo, -0.06f);
    EXPECT_EQ(headHi, 0.06f);
    float hiY = -1.0f, loZ = 1.0f;
    for (std::uint32_t v = 4 * 24; v < 5 * 24; ++v)
    {
        hiY = std::max(hiY, body.Position(v).y);
        loZ = std::min(loZ, body.Position(v).z);
    }
    // The box reaches from the node's own origin to its children's translations, widened by 0.04.
    // The sum is rounded, hence the float comparison in place of an exact one.
    EXPECT_FLOAT_EQ(hiY, 0.25f + 0.04f);
    EXPECT_FLOAT_EQ(loZ, -0.12f - 0.04f);
}

// Walks the strip face by face. A strip flips its winding at each odd position, so a face must
// start at an even index for one vertex order to suit them all.
TEST(ModelWriter, FacesStartEvenAndTurnClockwiseFromOutside)
{
    ModelFacts facts;
    const Body body = WriteBody(ModelFromSkeleton(RiderSkeleton(RiderSize::Small)), &facts);
    for (std::uint32_t f = 0; f < facts.vertices / 4; ++f)
    {
        const std::uint32_t start = 6 * f;
        ASSERT_EQ(body.Index(start), 4 * f);
        if (f > 0)
        {
            // The join repeats the last corner of the face before and the first of this one. For
            // face 1 the indices from 3 on run 3, 4, 4, so the triangles between the faces have no
            // area.
            EXPECT_EQ(body.Index(start - 2), 4 * f - 1);
            EXPECT_EQ(body.Index(start - 1), 4 * f);
        }
        // Triangles at start (even) and start + 1 (odd, taken as 1, 3, 2 of the face).
        const std::uint32_t tri[2][3] = {
            {body.Index(start), body.Index(start + 1), body.Index(start + 2)},
            {body.Index(start + 1), body.Index(start + 3), body.Index(start + 2)}};
        const Vec3 n = body.Normal(4 * f);
        EXPECT_FLOAT_EQ(Dot(n, n), 1.0f);
        // The normal points out of the box: away from the box's centre.
        Vec3 centre{};
        // Averages the 24 vertices of the box that owns the face: face 7 is in box 1, vertices 24
        // to 47. Each corner occurs three times, so the average is still the centre.
        for (std::uint32_t v = 24 * (f / 6); v < 24 * (f / 6) + 24; ++v)
        {
            const Vec3 p = body.Position(v);
            centre = Vec3{centre.x + p.x / 24, centre.y + p.y / 24, centre.z + p.z / 24, 0.0f};
        }
        EXPECT_GT(Dot(n, Sub(body.Position(4 * f), centre)), 0.0f) << f;
        for (const auto& t : tri)
        {
            Vec3 c;
            // The cross product of the two edges changes sign with the winding, so its agreement
            // with the stored normal proves the order of the three indices.
            Vec3_Cross(c, Sub(body.Position(t[1]), body.Position(t[0])),
                       Sub(body.Position(t[2]), body.Position(t[0])));
            EXPECT_GT(Dot(c, n), 0.0f) << "face " << f; // clockwise on a left-handed screen
        }
    }
}

// Bounds enclose every vertex placed by its bone's bind world, and are reached.
TEST(ModelWriter, BoundsEncloseThePlacedVerticesAndCarriersGetNoBox)
{
    SkeletonDesc s;
    // Face sits 9 units up and is the carrier. It gets neither a bone nor a box, which is why the
    // counts below are for two nodes.
    s.nodes = {SkeletonNode("Root", -1, 1.0f, 2.0f, 3.0f), SkeletonNode("Arm", 0, 0.5f, 0.0f, 0.0f),
               SkeletonNode("Face", 0, 0.0f, 9.0f, 0.0f, 2)};
    s.nodes[0].matrix[0] = 2.0f; // a scaled root: the scale is not carried
    ModelFacts facts;
    const Body body = WriteBody(ModelFromSkeleton(s), &facts);
    EXPECT_EQ(facts.bones, 2u);
    EXPECT_EQ(facts.vertices, 48u);
    EXPECT_EQ(facts.indices, 6u * 12 - 2);
    const std::uint32_t model = body.U32(8);
    // Root's box spans x from -0.04 to 0.54 at (1, 2, 3); Arm's cube sits at (2, 2, 3), its bind
    // translation taken through the scaled root.
    const float want[6] = {1.0f - 0.04f, 2.0f - 0.06f, 3.0f - 0.06f,
                           2.0f + 0.06f, 2.0f + 0.06f, 3.0f + 0.06f};
    // Model, mesh group and primitive hold the same bounds in the same form: three floats of
    // minimum, a zero, three of maximum, a zero.
    const std::uint32_t boxes[3] = {model + 64, body.U32(model + 100), body.Primitive()};
    for (std::uint32_t box : boxes)
    {
        const float got[6] = {body.F32(box),      body.F32(box + 4),  body.F32(box + 8),
                              body.F32(box + 16), body.F32(box + 20), body.F32(box + 24)};
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-6f) << box << " " << k;
        EXPECT_EQ(body.F32(box + 12), 0.0f);
        EXPECT_EQ(body.F32(box + 28), 0.0f);
    }
    // The Face carrier's translation does not stretch Root's box.
    float hiY = -10.0f;
    for (std::uint32_t v = 0; v < 24; ++v)
        hiY = std::max(hiY, body.Position(v).y);
    EXPECT_FLOAT_EQ(hiY, 0.04f);
}

TEST(ModelWriter, WritesTheSameBytesTwiceAndRefusesWhatItCannotWrite)
{
    const ModelDesc rider = ModelFromSkeleton(RiderSkeleton(RiderSize::Medium));
    EXPECT_EQ(WriteBody(rider, nullptr).bytes, WriteBody(rider, nullptr).bytes);

    ModelDesc badParent = rider;
    // A node that names itself is the nearest case to a valid parent, as only indices below 3 are
    // earlier than node 3.
    badParent.nodes[3].parent = 3;
    ModelDesc tooMany;
    // The bone count is stored in one byte, so 255 is the most it can hold and 256 the first
    // number to be refused.
    tooMany.nodes.resize(256);
    struct Bad
    {
        const char* what;
        ModelDesc desc;
        const char* error;
    };
    const Bad cases[] = {{"no nodes", ModelDesc{}, "no nodes"},
                         {"a later parent", badParent, "node 3: parent is not an earlier node"},
                         {"256 nodes", tooMany, "more than 255 nodes for the bone list"}};
    for (const Bad& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> out;
        std::string error;
        EXPECT_FALSE(ModelWrite(c.desc, &out, nullptr, &error));
        EXPECT_EQ(error, c.error);
        // A refusal must leave the output empty, so a caller never holds part of a model.
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
