// Mesh copies, blend shapes and billboards on the null device: what lands in the frame's pools,
// and every source the copies refuse.
#include "Platform/pc/PlatformFixture.h"

#include "Common/Colour.h"
#include "Host/Null/NullGfx.h"
#include "Memory/HeapManager.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/MeshSkinning.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"
#include "support/DebugPrintCapture.h"
#include "support/GfxProfileBuilder.h"

#include <cstring>
#include <vector>

using namespace host;

namespace
{

// Checks how source meshes become copies in the frame's vertex and index pools. SkinnedBuffer
// builds source bytes and hands out primitives that view a range of them; the scene skins,
// recolours or morphs such a primitive and returns a pooled one. PoolVertices and PoolIndices then
// read the pooled bytes back for comparison with values worked out by hand. The SceneMesh fixture
// keeps a scene open through each test, because the copies live in the pools of the current frame.
// Refused sources are checked by the null result and the exact debug messages.
constexpr std::uint32_t kStride = 36;

// Skinned source vertices (stride 36): position, normal (0, 0, -1), texture coordinates, the
// bone-list entry at byte 32, the palette index in the last byte.
struct SkinnedBuffer
{
    void Add(float x, float y, float z, std::uint8_t bone = 0, std::uint8_t paletteIndex = 0)
    {
        // The eight floats fill bytes 0 to 31, the bone-list entry is byte 32 and the palette
        // index byte 35; bytes 33 and 34 stay zero.
        std::uint8_t v[kStride] = {};
        // Texture coordinates follow from the position, so a vertex at (32, 32) carries (0.32,
        // 0.32) and can be recognised in the copy.
        const float f[8] = {x, y, z, 0.0f, 0.0f, -1.0f, x / 100.0f, y / 100.0f};
        std::memcpy(v, f, sizeof f);
        v[32] = bone;
        v[kStride - 1] = paletteIndex;
        vertices.insert(vertices.end(), v, v + kStride);
    }
    // Indices are stored low byte first, as a 16-bit index buffer holds them: 0x0102 goes in as
    // 02, 01.
    void Index(std::initializer_list<std::uint16_t> list)
    {
        for (std::uint16_t i : list)
            indices.insert(indices.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    }
    // A primitive over [firstVertex, firstVertex + vertexCount) and [firstIndex, firstIndex + indexCount).
    Primitive Source(std::uint32_t firstVertex, std::uint16_t vertexCount, std::uint16_t firstIndex,
                     std::uint16_t indexCount, std::uint8_t stride = kStride) const
    {
        Primitive p;
        p.vertexBuffer = kLoadedDataBuffer;
        p.indexBuffer = kLoadedDataBuffer;
        // The primitive views these vectors and does not own their bytes, so this object must
        // outlive it, and adding vertices or indices afterwards may leave the view dangling. The
        // views cover the whole buffers, not just the chosen range, which lets the range checks be
        // tested.
        p.vertexData = vertices;
        p.indexData = indices;
        p.firstVertex = firstVertex;
        p.vertexCount = vertexCount;
        p.firstIndex = firstIndex;
        p.indexCount = indexCount;
        p.primitiveCount = static_cast<std::uint16_t>(indexCount / 3);
        p.stride = stride;
        p.type = kPrimitiveTriangleList;
        return p;
    }
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint8_t> indices;
};

Matrix44 Translation(float x, float y, float z)
{
    Matrix44 m;
    Matrix44_SetTranslation(m, x, y, z);
    return m;
}

// Copies the bytes out, so p need not be aligned for float. The caller must make sure that count *
// 4 bytes can be read there.
std::vector<float> FloatsAt(const std::uint8_t* p, int count)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    std::memcpy(out.data(), p, out.size() * 4);
    return out;
}

// Every test here runs between Scene::Begin and Scene::End, with the pools open for writing.
class SceneMesh : public PlatformTest
{
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        Host(GfxProfileBuilder::Standard());
        ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
        IMemory* heap = HeapManager::GetHeap(HEAP_RENDER);
        ASSERT_TRUE(EngineTextureManager::Init(heap));
        EngineMaterialManager::Init(heap);
        ASSERT_TRUE(Scene::Init(heap));
        ASSERT_TRUE(Scene::Begin());
        // Drops what set-up printed, so that a test can compare the whole list of messages with
        // its own.
        messages.clear();
    }
    void TearDown() override
    {
        // A SetUp that stopped early may have left no open scene to end.
        if (Scene::InScene())
            Scene::End();
        // The chosen path is set through a static call and would otherwise carry over into the
        // next test.
        Scene::SetMeshPath(MeshPath::Auto);
        Scene::Shutdown();
        EngineMaterialManager::Close();
        EngineTextureManager::Close();
        PlatformTest::TearDown();
    }

    // The bytes of a pooled primitive's vertices (while the pools are locked, the null device's
    // buffer holds what was written).
    static const std::uint8_t* PoolVertices(const Primitive& p, std::uint32_t vertex)
    {
        auto* b = static_cast<NullGfxVertexBuffer*>(
            static_cast<GfxVertexBuffer*>(SceneLocal::ResolveVertexBuffer(p.vertexBuffer)));
        // The vertex number counts from the start of the whole pool buffer, not from the
        // primitive's first vertex, so callers add the primitive's base themselves. Returns null
        // when the buffer does not resolve.
        return b ? b->bytes().data() + static_cast<std::size_t>(vertex) * p.stride : nullptr;
    }
    // Returns the primitive's own indexCount indices, starting at firstIndex. They are all zero if
    // the buffer does not resolve, which a comparison with real indices then shows.
    static std::vector<std::uint16_t> PoolIndices(const Primitive& p)
    {
        auto* b = static_cast<NullGfxIndexBuffer*>(
            static_cast<GfxIndexBuffer*>(SceneLocal::ResolveIndexBuffer(p.indexBuffer)));
        std::vector<std::uint16_t> out(p.indexCount);
        if (b)
            std::memcpy(out.data(), b->bytes().data() + p.firstIndex * 2u, out.size() * 2);
        return out;
    }

    DebugPrintCapture messages;
};

TEST_F(SceneMesh, SkinnedCopyLandsInThePoolWithIndicesRebased)
{
    // A quad at vertices 100-103 of its buffer, moved by bone entry 0 (palette matrix 1).
    SkinnedBuffer src;
    // A hundred filler vertices push the quad to 100, so that indices copied without being rebased
    // would differ from the expected ones.
    for (int i = 0; i < 100; ++i)
        src.Add(0, 0, 0);
    src.Add(0, 0, 1, 0);
    src.Add(0, 32, 1, 0);
    src.Add(32, 32, 1, 0);
    src.Add(32, 0, 1, 0);
    src.Index({100, 103, 101, 101, 103, 102});
    const Primitive source = src.Source(100, 4, 0, 6);
    const Matrix44 palette[2] = {Translation(0, 0, 0), Translation(10, 20, 0)};
    // The first byte is the number of entries and the entries follow. This is a list of one, whose
    // entry 0 names palette matrix 1.
    const std::uint8_t boneList[2] = {1, 1};

    // Both paths must give the same floats exactly. The pool moves on between the two copies, so
    // the base is read again for each.
    for (MeshPath path : {MeshPath::Scalar, MeshPath::Simd})
    {
        Scene::SetMeshPath(path);
        const Primitive* copy = Scene::PrepareMesh(&source, palette, 2, boneList);
        ASSERT_NE(copy, nullptr);
        // Position, normal and one set of texture coordinates; the bone bytes of the source are
        // used up by the skinning and not carried over.
        EXPECT_EQ(copy->format, 0x112u);
        EXPECT_EQ(copy->stride, MeshSkinning::kSkinnedOutStride);
        EXPECT_EQ(copy->vertexCount, 4);
        EXPECT_EQ(copy->indexCount, 6);
        EXPECT_EQ(copy->primitiveCount, 2);
        EXPECT_EQ(copy->type, kPrimitiveTriangleList);
        // The low 16 bits give the copy's first vertex within its pool buffer, which is what
        // PoolVertices and the rebased indices count from.
        const std::uint32_t base = copy->firstVertex & 0xFFFF;
        const std::uint8_t* v = PoolVertices(*copy, base);
        ASSERT_NE(v, nullptr);
        // The third vertex, 2 * 32 bytes in. Source vertex 102 at (32, 32, 1) moved by (10, 20, 0)
        // gives (42, 52, 1); the normal is unchanged because the matrix only translates.
        EXPECT_EQ(FloatsAt(v + 64, 8), (std::vector<float>{42, 52, 1, 0, 0, -1, 0.32f, 0.32f}));
        // Each index loses the source's first vertex and gains the pool base: 103 becomes 103 -
        // 100 + base, which is base + 3.
        const std::vector<std::uint16_t> want = {
            static_cast<std::uint16_t>(base),     static_cast<std::uint16_t>(base + 3),
            static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 1),
            static_cast<std::uint16_t>(base + 3), static_cast<std::uint16_t>(base + 2)};
        EXPECT_EQ(PoolIndices(*copy), want);
    }
    EXPECT_TRUE(messages.lines().empty());
}

TEST_F(SceneMesh, MeshPreparationRefusesSourcesOutsideTheirData)
{
    SkinnedBuffer src;
    for (int i = 0; i < 8; ++i)
        src.Add(static_cast<float>(i), 0, 0);
    // The indices use vertices 2 to 5, so a source starting at vertex 2 with 4 vertices just
    // covers them. Each bad source below breaks one limit from there.
    src.Index({2, 3, 4, 4, 3, 5});
    const Matrix44 palette[1] = {Translation(0, 0, 0)};
    struct Bad
    {
        const char* what;
        Primitive source;
        const char* message;
    };
    // The buffer has 8 vertices and 6 indices. Vertices 6 to 9 run past the first limit, and
    // indices 1 to 6 past the second. Starting at vertex 3 leaves index 2 below the range, and a
    // count of 3 from vertex 2 ends at 4, leaving index 5 above it. A stride of 32 has no room for
    // the bone entry at byte 32, hence the lower limit of 33.
    const Bad kBad[] = {
        {"stride below 33", src.Source(2, 4, 0, 6, 32),
         "Scene::PrepareMesh - skinned stride 32 is below 33\n"},
        {"vertices past the buffer", src.Source(6, 4, 0, 6),
         "Scene::PrepareMesh - source vertices leave their buffer\n"},
        {"indices past the buffer", src.Source(2, 4, 1, 6),
         "Scene::PrepareMesh - source indices leave their buffer\n"},
        {"index below the first vertex", src.Source(3, 4, 0, 6),
         "Scene::PrepareMesh - an index lies outside the source's vertices\n"},
        {"index at first vertex + count", src.Source(2, 3, 0, 6),
         "Scene::PrepareMesh - an index lies outside the source's vertices\n"},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the comparison below also proves that a refusal prints one
        // message and no more.
        messages.clear();
        EXPECT_EQ(Scene::PrepareMesh(&c.source, palette, 1, nullptr), nullptr);
        EXPECT_EQ(messages.lines(), std::vector<std::string>{c.message});
    }
    // The same data with correct ranges is accepted, which shows that the refusals come from the
    // changed values. A null bone list is allowed.
    const Primitive good = src.Source(2, 4, 0, 6);
    EXPECT_NE(Scene::PrepareMesh(&good, palette, 1, nullptr), nullptr);
}

TEST_F(SceneMesh, UnresolvableBuffersGiveTheLockMessages)
{
    SkinnedBuffer src;
    for (int i = 0; i < 4; ++i)
        src.Add(0, 0, 0);
    src.Index({0, 1, 2});
    const Matrix44 palette[1] = {Translation(0, 0, 0)};
    Primitive noIndices = src.Source(0, 4, 0, 3);
    noIndices.indexBuffer = 77; // a static slot that holds no buffer
    Primitive noVertices = src.Source(0, 4, 0, 3);
    noVertices.vertexBuffer = 77;
    EXPECT_EQ(Scene::PrepareMesh(&noIndices, palette, 1, nullptr), nullptr);
    EXPECT_EQ(Scene::PrepareIndexedMesh(&noVertices, 0x80808080u), nullptr);
    // The messages come in the order of the two calls: the first source lacks its index buffer,
    // the second its vertex buffer.
    EXPECT_EQ(messages.lines(), (std::vector<std::string>{"Failed to lock index buffer \n",
                                                          "Failed to lock vertex buffer \n"}));
}

TEST_F(SceneMesh, BoneIndicesOutOfRangeTakeTheIdentityWithOneMessage)
{
    SkinnedBuffer src;
    src.Add(1, 2, 3, 0);
    src.Add(1, 2, 3, 4); // entry 4 of a list of 2
    src.Add(1, 2, 3, 1);
    src.Index({0, 1, 2});
    const Primitive source = src.Source(0, 3, 0, 3);
    // Neither matrix is the identity, so falling back to matrix 0 instead would show as x = 11.
    const Matrix44 palette[2] = {Translation(10, 0, 0), Translation(0, 10, 0)};
    const std::uint8_t boneList[3] = {2, 9, 1}; // entry 0 names palette matrix 9
    const Primitive* copy = Scene::PrepareMesh(&source, palette, 2, boneList);
    ASSERT_NE(copy, nullptr);
    const std::uint8_t* v = PoolVertices(*copy, copy->firstVertex & 0xFFFF);
    // The first vertex fails at the palette, as its entry names matrix 9 of 2. The second fails at
    // the bone list, as it asks for entry 4 of 2. Both keep their position. The third takes entry
    // 1, palette matrix 1, and moves from y = 2 to 12.
    EXPECT_EQ(FloatsAt(v, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(FloatsAt(v + 32, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(FloatsAt(v + 64, 3), (std::vector<float>{1, 12, 3}));
    // Both failures are added up and reported once per mesh, not once per vertex.
    EXPECT_EQ(messages.lines(),
              std::vector<std::string>{
                  "Scene::PrepareMesh - 2 bone or palette indices out of range; identity used\n"});
}

TEST_F(SceneMesh, IndexedCopyScalesColoursAndClampsThem)
{
    // Format 0x142: position, colour, texture coordinates; stride 24.
    std::vector<std::uint8_t> vertices(3 * 24, 0);
    // Written at byte 12, after the three position floats; the texture coordinates take bytes 16
    // to 23.
    const std::uint32_t colours[3] = {0xFF808080u, 0x80402010u, 0x02FFFF01u};
    for (int i = 0; i < 3; ++i)
        std::memcpy(vertices.data() + i * 24 + 12, &colours[i], 4);
    const std::uint16_t idx[3] = {0, 1, 2};
    std::vector<std::uint8_t> indices(6);
    std::memcpy(indices.data(), idx, 6);
    Primitive source;
    source.vertexBuffer = kLoadedDataBuffer;
    source.indexBuffer = kLoadedDataBuffer;
    source.vertexData = vertices;
    source.indexData = indices;
    source.format = 0x142;
    source.stride = 24;
    source.vertexCount = 3;
    source.indexCount = 3;
    source.primitiveCount = 1;
    struct Case
    {
        std::uint32_t scale;
        std::uint32_t want[3];
    };
    // Each channel becomes channel * scale / 128, rounded down and held at 255, so 0x80 in the
    // scale leaves it as it was. With a scale of 0x40, 0xFF becomes 127 (0x7F) and 0x01 becomes 0.
    // With an alpha scale of 0xFF, 0x02 becomes 3, and 0xFF would become 508 and is clamped.
    const Case kCases[] = {
        {0x80808080u, {0xFF808080u, 0x80402010u, 0x02FFFF01u}},
        {0x40404040u, {0x7F404040u, 0x40201008u, 0x017F7F00u}},
        {0xFF808080u, {0xFF808080u, 0xFF402010u, 0x03FFFF01u}}, // alpha above 128 clamps at 255
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.scale);
        const Primitive* copy = Scene::PrepareIndexedMesh(&source, c.scale);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->stride, 24);
        const std::uint8_t* v = PoolVertices(*copy, copy->firstVertex & 0xFFFF);
        for (int i = 0; i < 3; ++i)
        {
            std::uint32_t got;
            std::memcpy(&got, v + i * 24 + 12, 4);
            EXPECT_EQ(got, c.want[i]) << i;
        }
    }
}

TEST_F(SceneMesh, BlendShapeMorphsItsOwnVerticesOffTheFirstVertex)
{
    // A quad at vertices 10-13 and indices 6-11 of its buffers.
    SkinnedBuffer src;
    for (int i = 0; i < 14; ++i)
        src.Add(static_cast<float>(i), 0, 0);
    // The first six indices are decoys for vertices 0 to 3. The source starts at index 6, so
    // picking them up would mean that firstIndex was ignored.
    src.Index({0, 1, 2, 0, 2, 3, 10, 11, 12, 10, 12, 13});
    const Primitive source = src.Source(10, 4, 6, 6);
    ASSERT_TRUE(Scene::BeginBlendShape(&source, true, true));
    // Groups address vertices from 48 bytes before the first one.
    std::vector<std::uint32_t> target = {MeshSkinning::EncodeBlendControl(48, kStride, 4)};
    // The arguments are byte offset, step between vertices and vertex count. Offset 48 is the
    // first vertex, so 48 + 36 is the second, vertex 11 of the buffer.
    std::vector<std::uint32_t> second = {MeshSkinning::EncodeBlendControl(48 + kStride, 0, 1)};
    // Four offsets of (2, 4, 0), one per vertex. The floats are stored as raw 32-bit words because
    // the stream mixes them with control words.
    for (int i = 0; i < 4; ++i)
        for (float f : {2.0f, 4.0f, 0.0f})
        {
            std::uint32_t w;
            std::memcpy(&w, &f, 4);
            target.push_back(w);
        }
    for (float f : {0.0f, 0.0f, 8.0f})
    {
        std::uint32_t w;
        std::memcpy(&w, &f, 4);
        second.push_back(w);
    }
    // The size is given in bytes: one control word and twelve floats make 52 here, and the second
    // target has 16.
    Scene::AddBlendShapeTarget(target.data(), static_cast<std::uint32_t>(target.size() * 4), 0.5f);
    Scene::AddBlendShapeTarget(second.data(), static_cast<std::uint32_t>(second.size() * 4), 1.0f);
    Primitive* header = Scene::EndBlendShape();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->vertexBuffer, kScratchBuffer);
    EXPECT_EQ(header->indexBuffer, kScratchBuffer);
    EXPECT_EQ(Scene::EndBlendShape(), nullptr) << "the header is handed out once";
    const std::uint8_t* scratch = Scene::BlendShapeVertexScratch();
    // The scratch keeps the source's vertex numbers, so the quad is still at 10. Vertex 10 moves
    // from (10, 0, 0) by half of (2, 4, 0) to (11, 2, 0). Vertex 11 becomes (12, 2, 0) the same
    // way, and the second target at full weight adds 8 to z.
    EXPECT_EQ(FloatsAt(scratch + 10 * kStride, 3), (std::vector<float>{11, 2, 0}));
    EXPECT_EQ(FloatsAt(scratch + 11 * kStride, 3), (std::vector<float>{12, 2, 8}));

    const Matrix44 still = Matrix44_Identity();
    // The header can go to PrepareMesh like a loaded source. Skinned with the identity, the
    // morphed positions must come through unchanged, now 32 bytes apart.
    const Primitive* copy = Scene::PrepareMesh(header, &still, 1, nullptr);
    ASSERT_NE(copy, nullptr);
    const std::uint32_t base = copy->firstVertex & 0xFFFF;
    EXPECT_EQ(FloatsAt(PoolVertices(*copy, base) + 32, 3), (std::vector<float>{12, 2, 8}));
    // Indices 10 and 13, the first and last of the source's six, become the base and base + 3.
    EXPECT_EQ(PoolIndices(*copy)[0], base);
    EXPECT_EQ(PoolIndices(*copy)[5], base + 3);
    EXPECT_TRUE(messages.lines().empty());
}

TEST_F(SceneMesh, BlendShapesStayInsideTheScratch)
{
    // 7,282 vertices of 36 bytes are more than the 256 KB scratch holds.
    SkinnedBuffer big;
    for (int i = 0; i < 7282; ++i)
        big.Add(0, 0, 0);
    big.Index({0, 1, 2});
    // 7,282 * 36 is 262,152 bytes, 8 more than the 262,144 of the scratch; one vertex fewer would
    // fit.
    const Primitive tooBig = big.Source(0, 7282, 0, 3);
    EXPECT_FALSE(Scene::BeginBlendShape(&tooBig, true, true));
    EXPECT_EQ(messages.lines(),
              std::vector<std::string>{"Scene::BeginBlendShape - source vertices do not fit the scratch\n"});
    // After a refused begin there is no open shape. Adding a target must then do no harm, and
    // ending must give null. PrepareMesh takes a null source too, so a caller can pass the result
    // straight on.
    const std::uint32_t anywhere[4] = {MeshSkinning::EncodeBlendControl(48, 0, 1), 0, 0, 0};
    Scene::AddBlendShapeTarget(anywhere, sizeof anywhere, 1.0f);
    EXPECT_EQ(Scene::EndBlendShape(), nullptr);
    EXPECT_EQ(Scene::PrepareMesh(nullptr, nullptr, 0, nullptr), nullptr);

    // A target reaching past the scratch's end is skipped with one message.
    messages.clear();
    const Primitive small = big.Source(0, 4, 0, 3);
    ASSERT_TRUE(Scene::BeginBlendShape(&small, true, true));
    const float one = 1.0f;
    std::uint32_t w;
    std::memcpy(&w, &one, 4);
    // Offsets count from 48 bytes before vertex 0, so this one lands 8 bytes before the scratch's
    // end. A position needs 12 bytes and would run 4 past it.
    const std::uint32_t past[7] = {MeshSkinning::EncodeBlendControl(0x40000 + 40, 0, 2), w, w, w, w, w, w};
    Scene::AddBlendShapeTarget(past, sizeof past, 1.0f);
    EXPECT_EQ(messages.lines(), std::vector<std::string>{
                                    "Scene::AddBlendShapeTarget - 2 writes outside the scratch skipped\n"});
    // Skipped writes do not spoil the shape; it can still be ended and used.
    EXPECT_NE(Scene::EndBlendShape(), nullptr);
}

TEST_F(SceneMesh, BillboardsAreQuadsOfTheirColour)
{
    // The seventh value is half the side of the square: the first point spans 16 units each way
    // from (112, 16).
    const BillboardPoint points[2] = {
        {112.0f, 16.0f, 0.5f, 0, 0x80208040u, 0.0f, 16.0f, 0},
        {10.0f, 10.0f, 0.0f, 0, 0x40000000u, 1.0f, 2.0f, 0},
    };
    const Matrix44 view = Matrix44_Identity();
    const Primitive* p = Scene::DrawBillboards(view, 2, points);
    ASSERT_NE(p, nullptr);
    // Four vertices, six indices and two triangles for each of the two points.
    EXPECT_EQ(p->vertexCount, 8);
    EXPECT_EQ(p->indexCount, 12);
    EXPECT_EQ(p->primitiveCount, 4);
    EXPECT_EQ(p->type, kPrimitiveTriangleList);
    EXPECT_EQ(p->format, 0x142u); // position, colour, one texture set (the fixed path)
    const std::uint8_t* v = PoolVertices(*p, p->baseVertexIndex);
    ASSERT_NE(v, nullptr);
    // Corner 0 is (-h, -h) with u 0 and v 1.
    EXPECT_EQ(FloatsAt(v, 3), (std::vector<float>{96, 0, 0.5f}));
    std::uint32_t colour;
    std::memcpy(&colour, v + 12, 4);
    // The point's colour is converted to the device's order on the way into the vertex.
    EXPECT_EQ(colour, ConvertColourToArgb(0x80208040u));
    EXPECT_EQ(FloatsAt(v + 16, 2), (std::vector<float>{0.0f, 1.0f}));
    // A quad's corners go in as the strip (0, 1, 3, 2).
    EXPECT_EQ(FloatsAt(v + 3 * 24, 3), (std::vector<float>{128, 32, 0.5f}));
    // No points give no primitive, not an empty one.
    EXPECT_EQ(Scene::DrawBillboards(view, 0, points), nullptr);
}

} // namespace
