// Vertex formats, strips and quads turned into indexed lists, loaded primitives and the creation
// of the vertex programs.
#include "Platform/pc/SceneFixture.h"

#include "support/DebugPrintCapture.h"

#include <algorithm>
#include <cstring>

using namespace host;

namespace
{

// Checks how engine vertices are turned into indexed triangle lists in device formats, how loaded
// records are checked, and how the vertex programs are created. Most tests open a scene, append
// strips or quads to a PrimitiveBuilder, commit them, and read the null device's buffers back
// through the primitive. The last part runs scripted frames three times over: with quads built one
// by one, in runs and in batches. All three must leave the same device calls, bytes and primitive
// fields. The built form is the reference for the other two.
std::vector<std::uint16_t> Indices(const Primitive& p)
{
    auto* ib = static_cast<NullGfxIndexBuffer*>(SceneLocal::ResolveIndexBuffer(p.indexBuffer));
    std::vector<std::uint16_t> out(p.indexCount);
    if (ib)
        std::memcpy(out.data(), ib->bytes().data() + 2u * p.firstIndex, 2u * p.indexCount);
    return out;
}

// Each vertex carries its own number as x and is zero elsewhere.
std::vector<EngineVertex> Vertices(int n)
{
    std::vector<EngineVertex> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)].x = static_cast<float>(i);
    return v;
}

// Adds nothing to its base; it gives these tests a suite of their own and QuadBatches something to
// build on.
class ScenePrimitives : public SceneTest
{
};

} // namespace

TEST_F(ScenePrimitives, EngineFormatsBecomeDeviceFormatsAndStrides)
{
    Start();
    struct Case
    {
        std::uint32_t engine;
        std::uint32_t device;
        std::uint32_t stride;
    };
    // Strides add up from the parts: 12 bytes of position, 12 of normal, 4 of colour, 8 of texture
    // coordinates. Packed coordinates come out as two full floats here (12 + 4 + 8 = 24), because
    // Start is called without shaders. The last case has parts that appear as high bits beside
    // 0x2, and its stride need not be a multiple of four.
    const Case kCases[] = {
        {kEnginePosition, 0x2, 12},
        {kEnginePosition | kEngineNormal | kEngineTexCoords, 0x112, 32},
        {kEnginePosition | kEngineColour | kEnginePackedTexCoords, 0x142, 24},
        {kEnginePosition | kEngineWeight | kEngineExtended | kEngineByte, 0xD0000002u, 41},
    };
    for (const Case& c : kCases)
    {
        std::uint32_t device = 0;
        std::uint32_t stride = 0;
        Scene::ToDeviceFormat(c.engine, device, stride);
        EXPECT_EQ(device, c.device) << std::hex << c.engine;
        EXPECT_EQ(stride, c.stride) << std::hex << c.engine;
    }
    EXPECT_EQ(Scene::ToEngineFormat(0x112), kEnginePosition | kEngineNormal | kEngineTexCoords);
}

TEST_F(ScenePrimitives, StripsAndQuadsBecomeIndexedTriangleLists)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    struct Case
    {
        const char* what;
        int parity;
        std::vector<std::uint16_t> want;
    };
    // The parity swaps the last two indices of the first triangle and so turns its winding. A
    // strip cut into pieces needs this when a piece starts on an odd triangle.
    const Case kCases[] = {{"parity 0", 0, {0, 2, 1}}, {"parity 1", 1, {0, 1, 2}}};
    const std::vector<EngineVertex> v = Vertices(8);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition);
        Scene::DrawStrip(b, 3, v.data(), c.parity);
        Scene::CommitVertices();
        EXPECT_EQ(Indices(*b.primitive), c.want);
        EXPECT_EQ(b.primitive->primitiveCount, 1);
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition);
    Scene::DrawQuad(v.data(), b);
    Scene::DrawQuadCorners(v[4], b, v[5], v[6], v[7]);
    Scene::CommitVertices();
    // A quad is the strip of its four vertices: triangles (0, 2, 1) and (1, 2, 3). The second quad
    // is appended to the same primitive, so its indices start at 4.
    EXPECT_EQ(Indices(*b.primitive), (std::vector<std::uint16_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7}));
    EXPECT_EQ(b.primitive->vertexCount, 8);
    EXPECT_EQ(b.primitive->primitiveCount, 4);
    EXPECT_EQ(b.primitive->type, kPrimitiveTriangleList);
    // The same two quads in one run.
    PrimitiveBuilder run;
    Scene::BeginPrimitive(run, kEnginePosition);
    // One call for both quads must give the indices that the two separate calls gave.
    Scene::DrawQuads(run, v.data(), 2);
    Scene::CommitVertices();
    EXPECT_EQ(Indices(*run.primitive), Indices(*b.primitive));
    EXPECT_EQ(run.primitive->vertexCount, 8);
    EXPECT_EQ(run.primitive->primitiveCount, 4);
    Scene::End();
}

TEST_F(ScenePrimitives, LongStripsAreIndexedInChunks)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    // n vertices make n - 2 triangles, so 2050 gives 2048, 2051 one more, and 5000 gives 4998.
    for (int n : {2050, 2051, 5000})
    {
        SCOPED_TRACE(n);
        const std::vector<EngineVertex> v = Vertices(n);
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition);
        Scene::DrawStrip(b, n, v.data(), 0);
        Scene::CommitVertices();
        const std::vector<std::uint16_t> got = Indices(*b.primitive);
        ASSERT_EQ(got.size(), 3u * static_cast<std::size_t>(n - 2));
        for (int t = 0; t < n - 2; ++t)
        {
            // Even triangles are swapped, odd ones not: (0, 2, 1), (1, 2, 3), (2, 4, 3). A chunk
            // that restarted its numbering or its parity would break the pattern at the seam.
            const bool swap = (t & 1) == 0;
            const std::uint16_t want[3] = {static_cast<std::uint16_t>(t),
                                           static_cast<std::uint16_t>(swap ? t + 2 : t + 1),
                                           static_cast<std::uint16_t>(swap ? t + 1 : t + 2)};
            // An assertion, so that one wrong triangle stops the test instead of printing
            // thousands that follow from it.
            ASSERT_EQ(std::memcmp(&got[3u * static_cast<std::size_t>(t)], want, sizeof want), 0) << t;
        }
    }
    Scene::End();
}

TEST_F(ScenePrimitives, APrimitiveThatOutgrowsItsStagingIsMarkedFailed)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    DebugPrintCapture messages;
    const std::vector<EngineVertex> v = Vertices(12000);
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition);
    Scene::DrawStrip(b, 6000, v.data(), 0);
    // The first strip fits: 5,998 triangles have 17,994 indices, or 35,988 bytes. The second would
    // bring the total to 71,976 bytes.
    EXPECT_EQ(b.primitive->primitiveCount, 5998);
    Scene::DrawStrip(b, 6000, v.data(), 0); // 35,988 indices do not fit 64 KB
    // A count of zero marks the failure, and the triangles that had fitted are given up with it.
    // The primitive is not cut short.
    EXPECT_EQ(b.primitive->primitiveCount, 0);
    Scene::DrawStrip(b, 3, v.data(), 0);
    EXPECT_EQ(b.primitive->primitiveCount, 0) << "further appends are refused";
    // Two appends were refused, but the message is printed once for the primitive.
    EXPECT_EQ(messages.count("the primitive is not drawn"), 1);
    // Committing must not bring the failed primitive back.
    Scene::CommitVertices();
    EXPECT_EQ(b.primitive->primitiveCount, 0);
    Scene::End();
}

// Without programs the packed word becomes two floats, read as signed 4.12 as the device's
// declaration reads it: a font glyph at the page's left or top edge starts half a texel before it,
// which must stay a small negative coordinate and not become 16 (a page repeated 16 times).
TEST_F(ScenePrimitives, PackedCoordinatesAreSignedFloatsWithoutPrograms)
{
    struct Case
    {
        std::uint16_t u, v;
        float fu, fv;
    };
    // The value is the signed 16-bit number divided by 4096. 0x1000 gives 1 and 0x0800 gives 0.5.
    // 0xFFF0 is -16 and gives about -0.004, where an unsigned reading would give nearly 16. 0x7FFF
    // and 0x8000 are the two ends of the range. Dividing by a power of two is exact in float, so
    // the results can be compared with equality.
    const Case cases[] = {{0x1000, 0x0800, 1.0f, 0.5f},
                          {0xFFF0, 0xFFF0, -16.0f / 4096.0f, -16.0f / 4096.0f},
                          {0x7FFF, 0x8000, 32767.0f / 4096.0f, -8.0f}};
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.u);
        ASSERT_TRUE(Scene::Begin());
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition | kEnginePackedTexCoords);
        // 12 bytes of position and 8 for two floats; the packed word alone would have made 16.
        EXPECT_EQ(b.primitive->stride, 20);
        std::vector<EngineVertex> v = Vertices(3);
        // u is the low half and v the high half: 0x1000 and 0x0800 make 0x08001000. The word is
        // then copied into the float field bit for bit, as an assignment would convert its value.
        const std::uint32_t packed = c.u | static_cast<std::uint32_t>(c.v) << 16;
        for (EngineVertex& e : v)
            std::memcpy(&e.u, &packed, 4);
        Scene::DrawStrip(b, 3, v.data(), 0);
        Scene::CommitVertices();
        auto* vb =
            static_cast<NullGfxVertexBuffer*>(SceneLocal::ResolveVertexBuffer(b.primitive->vertexBuffer));
        ASSERT_NE(vb, nullptr);
        float uv[2] = {};
        // The coordinates follow the 12 bytes of position in the first vertex.
        std::memcpy(uv, vb->bytes().data() + 20u * b.primitive->baseVertexIndex + 12, 8);
        EXPECT_EQ(uv[0], c.fu);
        EXPECT_EQ(uv[1], c.fv);

        // A batched screen quad converts its corners the same way.
        QuadBatch batch;
        Scene::BeginQuads(batch, 1);
        // The batch has a colour as well, so its coordinates start at byte 16 and not 12.
        ASSERT_EQ(batch.stride, 24u);
        // The first pair of coordinates belongs to the corner (x0, y0), which is the first vertex
        // and the one read back.
        Scene::AddQuad(batch, 0, 0, 8, 8, c.u, c.v, 0x1000, 0x1000, 0xFFFFFFFFu);
        Scene::EndQuads(batch);
        ASSERT_NE(batch.primitive, nullptr);
        auto* qb =
            static_cast<NullGfxVertexBuffer*>(SceneLocal::ResolveVertexBuffer(batch.primitive->vertexBuffer));
        ASSERT_NE(qb, nullptr);
        std::memcpy(uv, qb->bytes().data() + 24u * batch.primitive->baseVertexIndex + 16, 8);
        EXPECT_EQ(uv[0], c.fu);
        EXPECT_EQ(uv[1], c.fv);
        Scene::End();
    }
}

TEST_F(ScenePrimitives, LoadedPrimitivesAreViewsCheckedAgainstTheirBlock)
{
    Start();
    // A record at 0, then 3 vertices of stride 40 at 32 and 5 indices at 152.
    std::vector<std::uint8_t> block(162, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&block[at], &v, 4); };
    auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&block[at], &v, 2); };
    put32(0, 32);
    put32(4, 152);
    put32(8, 0x2 | 0x10 | 0x40 | 0x100 | 0x20000000u);
    put16(18, 5);  // index count
    block[20] = 0; // stride: from the format
    put16(22, 3);  // vertex count
    Primitive p;
    ASSERT_TRUE(Scene::FixupLoadedPrimitive(p, block, 0));
    EXPECT_EQ(p.stride, 40);
    // The five indices form a strip, which has two triangles fewer than indices.
    EXPECT_EQ(p.primitiveCount, 3);
    EXPECT_EQ(p.type, kPrimitiveTriangleStrip);
    // The primitive points into the block and copies nothing, so the block must outlive it.
    EXPECT_EQ(p.vertexData.data(), block.data() + 32);
    EXPECT_EQ(p.vertexData.size(), 120u);
    EXPECT_EQ(p.indexData.size(), 10u);
    EXPECT_EQ(p.vertexBuffer, kLoadedDataBuffer);

    DebugPrintCapture messages;
    struct Bad
    {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        std::uint32_t recordOffset;
    };
    // 43 + 120 and 153 + 10 both come to 163, one byte too many. 0xFFFFFFF0 + 120 wraps to 104 in
    // 32 bits and would look valid, so the check must not add in that width. A record at 140 has
    // its vertex count at 162, already outside. That last case rewrites the vertex offset with the
    // value it had.
    const Bad kBad[] = {{"vertices past the block", 0, 43, 0},
                        {"indices past the block", 4, 153, 0},
                        {"an offset that wraps", 0, 0xFFFFFFF0u, 0},
                        {"a record past the block", 0, 32, 140}};
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        // Each case spoils a fresh copy, so only one thing is wrong at a time.
        std::vector<std::uint8_t> bad = block;
        std::memcpy(&bad[c.at], &c.value, 4);
        Primitive q;
        messages.clear();
        EXPECT_FALSE(Scene::FixupLoadedPrimitive(q, bad, c.recordOffset));
        EXPECT_EQ(messages.lines().size(), 1u);
    }
}

TEST_F(ScenePrimitives, TheUsageTableIsTrustedWhenItsCrcMatches)
{
    EXPECT_EQ(Scene::ComputeVertexFormatCrc(), 0x05EC1160u);
    struct Case
    {
        const char* what;
        bool changeToken;
        int created;
    };
    // With a matching CRC the usage table limits which programs are made. Changing one declaration
    // token breaks the match, and programs are then made for all formats, so the count rises from
    // 346 to 537.
    const Case kCases[] = {{"the shipped tables", false, 341 + 5},
                           {"one declaration token changed", true, 532 + 5}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Changed before Start, because the check and the creation happen during it.
        if (c.changeToken)
            SceneLocal::g_declarationTokens[7][2] = 0x40030001u; // input 1 as FLOAT4
        DebugPrintCapture messages;
        Start(GfxProfileBuilder::Standard(), true);
        EXPECT_EQ(dev->shaderCount(), static_cast<std::size_t>(c.created));
        // The message must appear in the changed case and must be absent in the other.
        EXPECT_EQ(messages.has("Vertex format usage CRC doesn't match... Will create all shaders with all "
                               "formats...\n"),
                  c.changeToken);
        SceneTest::TearDown();
        // The tokens are global, so they are put back before the next round or test can see the
        // change.
        SceneLocal::ResetDeclarations();
        PlatformTest::SetUp();
    }
}

namespace
{

// One-pass quad batches, and the same quads given to DrawQuads in runs, against them built with
// DrawQuadCorners, over frames that fill the pools: strips of scripted sizes between batches of
// scripted room and quads written, so batches land in a pool, fall back to the staging blocks, move
// to an earlier pool with room for what they hold, and overgrow the staging blocks (a run then
// fails at the quad a built one does).
class QuadBatches : public ScenePrimitives
{
protected:
    // Built appends one quad at a time and is the reference. Batched goes through BeginQuads,
    // AddQuad and EndQuads. Runs hands several quads at once to DrawQuads.
    enum class Mode
    {
        Built,
        Batched,
        Runs,
    };
    // The room is what a batch asks for up front, and the quads are what it then writes, often
    // fewer. Only the batched mode looks at the room.
    struct Step
    {
        int strip; // vertices of the strip before it (0: none)
        std::uint32_t room;
        std::uint32_t quads;
    };
    // All that a run leaves behind to be compared. The primitives are copies of the headers, taken
    // as they are recorded.
    struct Frame
    {
        std::vector<std::string> log;
        std::vector<std::vector<std::uint8_t>> buffers; // each primitive's vertices, then its indices
        std::vector<std::string> messages;
        std::vector<Primitive> primitives;
    };

    static std::vector<std::vector<Step>> Script()
    {
        std::vector<std::vector<Step>> frames(5);
        // A fixed seed makes each call return the same script, so a failure can be repeated.
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t n)
        {
            // The low bits of such a generator repeat after short periods, so the lowest eight are
            // dropped.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (std::vector<Step>& f : frames)
            for (int i = 0; i < 40; ++i)
            {
                // Every seventh step may ask for up to 2,000 quads, the others for up to 300. This
                // mixes batches that fit in what is left of a pool with some that do not.
                const std::uint32_t room = 1 + next(i % 7 == 0 ? 2000 : 300);
                // A strip is left out about one time in three and otherwise has 3 to 3,002
                // vertices. The quads go from none to the full room. The braces matter: they
                // guarantee that the calls run from left to right, so the script is the same with
                // every compiler.
                f.push_back({next(3) == 0 ? 0 : 3 + static_cast<int>(next(3000)), room, next(room + 1)});
            }
        // Twelve bytes of indices per quad make 65,640 bytes, more than 64 KB; 5,461 quads would
        // be the most to fit. Compare expects the failure in this frame by its number, 2.
        frames[2].push_back({0, 6000, 5470}); // more quads than the staging blocks hold
        // A step with no strip, no room and no quads, at the very start of the frame.
        frames[3].insert(frames[3].begin(), {0, 0, 0});
        return frames;
    }

    static void Corners(std::uint32_t q, float& x0, float& y0, float& x1, float& y1, std::uint16_t uv[4],
                        std::uint32_t& colour)
    {
        // Everything follows from q alone, so each mode draws the same quads. Quad 1 goes from
        // (1.25, -2.5) to (8.75, -2.25). When q is a multiple of 13 the height is zero, so flat
        // quads are covered too.
        x0 = static_cast<float>(q % 97) * 1.25f;
        y0 = static_cast<float>(q % 31) - 3.5f;
        x1 = x0 + 7.5f;
        y1 = y0 + 0.25f * static_cast<float>(q % 13);
        for (int k = 0; k < 4; ++k)
            uv[k] = static_cast<std::uint16_t>(q * 977u + 4099u * static_cast<std::uint32_t>(k));
        colour = 0xFF000000u | q * 2654435761u;
    }

    Frame Run(const std::vector<Step>& steps, Mode mode, MaterialHandle m)
    {
        // Overwrites what the previous run left. Without this, a mode that failed to write some
        // bytes could pass on the equal bytes of the run before it.
        for (NullGfxVertexBuffer* vb : gfx->liveVertexBuffers)
            std::fill(vb->bytes().begin(), vb->bytes().end(), 0xCD);
        for (NullGfxIndexBuffer* ib : gfx->liveIndexBuffers)
            std::fill(ib->bytes().begin(), ib->bytes().end(), 0xCD);
        gfx->clearLog();
        DebugPrintCapture messages;
        Frame out;
        // An ASSERT cannot be used here, as it returns without a value and this function returns a
        // Frame.
        EXPECT_TRUE(Scene::Begin());
        FullScreen();
        constexpr std::uint32_t kFormat = kEnginePosition | kEngineColour | kEnginePackedTexCoords;
        for (const Step& s : steps)
        {
            if (s.strip > 0)
            {
                PrimitiveBuilder b;
                Scene::BeginPrimitive(b, kFormat);
                const std::vector<EngineVertex> v = Vertices(s.strip);
                Scene::DrawStrip(b, s.strip, v.data(), 0);
                Scene::CommitVertices();
                Scene::AddDrawRecordScreen(m, b.primitive, kRecordNoCull);
                if (b.primitive)
                    out.primitives.push_back(*b.primitive);
            }
            Primitive* p = nullptr;
            if (mode == Mode::Batched)
            {
                // The batch asks for its room first and may write fewer quads. The primitive is
                // taken after EndQuads has closed the batch.
                QuadBatch batch;
                Scene::BeginQuads(batch, s.room);
                for (std::uint32_t q = 0; q < s.quads; ++q)
                {
                    float x0, y0, x1, y1;
                    std::uint16_t uv[4];
                    std::uint32_t colour;
                    Corners(q, x0, y0, x1, y1, uv, colour);
                    Scene::AddQuad(batch, x0, y0, x1, y1, uv[0], uv[1], uv[2], uv[3], colour);
                }
                Scene::EndQuads(batch);
                p = batch.primitive;
            }
            else
            {
                PrimitiveBuilder b;
                Scene::BeginPrimitive(b, kFormat);
                std::vector<EngineVertex> corners;
                for (std::uint32_t q = 0; q < s.quads; ++q)
                {
                    float x0, y0, x1, y1;
                    std::uint16_t uv[4];
                    std::uint32_t colour;
                    Corners(q, x0, y0, x1, y1, uv, colour);
                    EngineVertex v[4] = {};
                    // The corners run round the quad from (x0, y0) by way of (x1, y0). The
                    // coordinates follow the same path, with uv[0] and uv[1] at the first corner
                    // and uv[2] and uv[3] at the opposite one, to match what AddQuad is given.
                    const float xs[4] = {x0, x1, x1, x0};
                    const float ys[4] = {y0, y0, y1, y1};
                    const std::uint32_t us[4] = {uv[0], uv[2], uv[2], uv[0]};
                    const std::uint32_t vs[4] = {uv[1], uv[1], uv[3], uv[3]};
                    for (int k = 0; k < 4; ++k)
                    {
                        v[k].x = xs[k];
                        v[k].y = ys[k];
                        v[k].colour = colour;
                        const std::uint32_t packed = us[k] | vs[k] << 16;
                        std::memcpy(&v[k].u, &packed, 4);
                    }
                    // Runs collects all corners first and draws them afterwards in lengths of 1,
                    // 38, 75, 112 and so on, the last cut to what is left. Uneven lengths make the
                    // runs end at different places in the pools and the staging blocks.
                    if (mode == Mode::Runs)
                        corners.insert(corners.end(), v, v + 4);
                    else
                        Scene::DrawQuadCorners(v[0], b, v[1], v[2], v[3]);
                }
                // Runs of 1 to 200 quads.
                for (std::size_t q = 0, n = 1; mode == Mode::Runs && q < s.quads; q += n, n = n % 200 + 37)
                    Scene::DrawQuads(b, corners.data() + 4 * q,
                                     static_cast<int>(std::min<std::size_t>(n, s.quads - q)));
                Scene::CommitVertices();
                p = b.primitive;
            }
            if (p)
            {
                out.primitives.push_back(*p);
                Scene::AddDrawRecordScreen(m, p, kRecordNoCull);
            }
        }
        Scene::End();
        // Taken after Scene::End, so that the draws of the recorded primitives are in the log.
        out.log = gfx->log();
        // The bytes each primitive's draw reads.
        for (const Primitive& p : out.primitives)
        {
            auto* vb = static_cast<NullGfxVertexBuffer*>(SceneLocal::ResolveVertexBuffer(p.vertexBuffer));
            auto* ib = static_cast<NullGfxIndexBuffer*>(SceneLocal::ResolveIndexBuffer(p.indexBuffer));
            // Widened before the multiplication, so the byte offsets cannot overflow a narrower
            // type.
            const std::size_t v = std::size_t{p.baseVertexIndex} * p.stride,
                              i = 2u * std::size_t{p.firstIndex};
            // A primitive whose range does not lie in its buffer is given no bytes, so nothing is
            // read past the end. An empty entry is still added below, which keeps two entries per
            // primitive.
            if (vb && v + p.vertexCount * p.stride > vb->bytes().size())
                vb = nullptr;
            if (ib && i + 2u * p.indexCount > ib->bytes().size())
                ib = nullptr;
            out.buffers.push_back(
                vb ? std::vector<std::uint8_t>(vb->bytes().begin() + v,
                                               vb->bytes().begin() + v + p.vertexCount * p.stride)
                   : std::vector<std::uint8_t>());
            out.buffers.push_back(ib ? std::vector<std::uint8_t>(ib->bytes().begin() + i,
                                                                 ib->bytes().begin() + i + 2u * p.indexCount)
                                     : std::vector<std::uint8_t>());
        }
        out.messages = messages.lines();
        return out;
    }

    void Compare(bool shaders)
    {
        Start(GfxProfileBuilder::Standard(), shaders);
        // One material for all runs, so the logs cannot differ through the material.
        const MaterialHandle m = Material(80);
        const std::vector<std::vector<Step>> script = Script();
        // Each frame built once to make the pools it needs, then built and batched from them.
        for (std::size_t f = 0; f < script.size(); ++f)
        {
            SCOPED_TRACE(f);
            // The result is dropped. This run creates the pools, and the runs after it find them
            // already there, so their logs can be equal.
            Run(script[f], Mode::Built, m);
            const Frame built = Run(script[f], Mode::Built, m);
            const Frame runs = Run(script[f], Mode::Runs, m);
            EXPECT_EQ(runs.log, built.log);
            EXPECT_EQ(runs.messages, built.messages);
            // A plain truth check, because a failed EXPECT_EQ would try to print the contents of
            // the buffers.
            EXPECT_TRUE(runs.buffers == built.buffers);
            const Frame batched = Run(script[f], Mode::Batched, m);
            EXPECT_EQ(batched.log, built.log);
            EXPECT_EQ(batched.messages, built.messages);
            // Only this frame of the script holds the step that is too big, and the message must
            // come once however many quads follow the failing one.
            if (f == 2)
            {
                EXPECT_EQ(
                    std::count(
                        batched.messages.begin(), batched.messages.end(),
                        "Scene: the primitive outgrows its staging blocks; the primitive is not drawn\n"),
                    1);
            }
            // The sizes are asserted first, since the loops below index both lists by the length
            // of the built one.
            ASSERT_EQ(batched.buffers.size(), built.buffers.size());
            for (std::size_t i = 0; i < built.buffers.size(); ++i)
                EXPECT_TRUE(batched.buffers[i] == built.buffers[i]) << "primitive " << i / 2;
            ASSERT_EQ(batched.primitives.size(), built.primitives.size());
            for (std::size_t i = 0; i < built.primitives.size(); ++i)
            {
                // Equal bytes are not enough: the batched primitive must also sit at the same
                // place in the same pool, or later primitives would be laid out differently.
                const Primitive& a = batched.primitives[i];
                const Primitive& b = built.primitives[i];
                EXPECT_TRUE(a.vertexBuffer == b.vertexBuffer && a.indexBuffer == b.indexBuffer &&
                            a.format == b.format && a.firstIndex == b.firstIndex &&
                            a.primitiveCount == b.primitiveCount && a.firstVertex == b.firstVertex &&
                            a.indexCount == b.indexCount && a.stride == b.stride && a.type == b.type &&
                            a.vertexCount == b.vertexCount && a.baseVertexIndex == b.baseVertexIndex)
                    << "primitive " << i;
            }
        }
    }
};

} // namespace

TEST_F(QuadBatches, FloatCoordinatesMatchBuiltQuads)
{
    // Without shaders the packed words are widened to floats as they are written, so this also
    // compares that conversion between the modes.
    Compare(false);
}

TEST_F(QuadBatches, PackedCoordinatesMatchBuiltQuads)
{
    // With shaders the packed word goes into the vertex as it is, which gives a smaller stride and
    // other points at which a pool is full.
    Compare(true);
}
