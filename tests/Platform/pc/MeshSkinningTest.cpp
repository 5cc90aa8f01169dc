// The mesh arithmetic on hand-built vertices: skinning through palettes and bone lists (both
// paths bit for bit), blend-shape streams against the scratch bounds, billboard corners, colour
// scaling and index rebasing.
#include "Platform/pc/MeshSkinning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

using namespace MeshSkinning;

// The floats take 12 + 12 + 8 = 32 bytes. The four that remain are the bone-list entry, two zero
// bytes and the palette index.
constexpr std::uint32_t kStride = 36;

// Only carries values to PutVertex. In memory `last` sits directly after `bone` and not at byte
// 35, so the struct cannot be copied whole as a vertex.
struct SkinnedVertex
{
    float position[3];
    float normal[3];
    float uv[2];
    std::uint8_t bone;     // byte 32: the bone-list entry
    std::uint8_t last = 0; // byte 35: the palette index without a bone list
};

void PutVertex(std::vector<std::uint8_t>& bytes, const SkinnedVertex& v)
{
    std::uint8_t record[kStride] = {};
    std::memcpy(record, v.position, 12);
    std::memcpy(record + 12, v.normal, 12);
    std::memcpy(record + 24, v.uv, 8);
    record[32] = v.bone;
    record[kStride - 1] = v.last;
    bytes.insert(bytes.end(), record, record + kStride);
}

std::vector<float> Floats(const std::vector<std::uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

Matrix44 Translation(float x, float y, float z)
{
    Matrix44 m;
    Matrix44_SetTranslation(m, x, y, z);
    return m;
}

// Derives the vertex count from the length of the source and sizes the output to match. The job
// writes into the caller's output, which must stay alive and keep its size until the skinning is
// done.
SkinningJob Job(const std::vector<std::uint8_t>& source, std::span<const Matrix44> palette,
                std::span<const std::uint8_t> boneList, std::vector<std::uint8_t>& output)
{
    const auto count = static_cast<std::uint32_t>(source.size() / kStride);
    // Refilling on each call wipes the run before, so a float that the skinning misses reads as
    // 0xCDCDCDCD and not as a good value left by an earlier job.
    output.assign(count * kSkinnedOutStride, 0xCD);
    return {source, kStride, count, palette, boneList, output};
}

// Each vertex carries two different indices, so taking the list away changes the matrix: vertex 0
// uses palette[1] with the list and palette[2] without, vertex 1 uses palette[2] and then
// palette[0].
TEST(MeshSkinning, BoneListAndPaletteSelectTheMatrix)
{
    Matrix44 turn; // a quarter turn about z, then moved by (0, 0, 5)
    Matrix44_SetRotationZ(turn, 1.57079637f);
    // Row 3 holds the translation, since points are multiplied as row vectors.
    turn.m[3][2] = 5.0f;
    const Matrix44 palette[3] = {Translation(10, 0, 0), Translation(0, 20, 0), turn};
    std::vector<std::uint8_t> source;
    PutVertex(source, {{1, 2, 3}, {1, 0, 0}, {0.25f, 0.75f}, 0, 2});
    PutVertex(source, {{1, 2, 3}, {0, 1, 0}, {0.5f, 0.5f}, 1, 0});

    // With a bone list: byte 32 names the entry, entry i is palette[list[i]].
    const std::uint8_t list[2] = {1, 2};
    std::vector<std::uint8_t> out;
    SkinningResult r = Skin(Job(source, palette, list, out));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.identityUses, 0u);
    std::vector<float> f = Floats(out);
    EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 8),
              (std::vector<float>{1, 22, 3, 1, 0, 0, 0.25f, 0.75f}));
    // The quarter turn takes (x, y) to (-y, x), so (1, 2) becomes (-2, 1). The angle is a rounded
    // pi / 2, whose cosine is not quite zero, hence the tolerance; z has no part in the turn and
    // is exactly 3 + 5.
    EXPECT_NEAR(f[8], -2.0f, 1e-5f);
    EXPECT_NEAR(f[9], 1.0f, 1e-5f);
    EXPECT_EQ(f[10], 8.0f);
    EXPECT_NEAR(f[11], -1.0f, 1e-5f); // the normal turns, the translation does not move it
    EXPECT_NEAR(f[12], 0.0f, 1e-5f);

    // Without one: the vertex's last byte names the palette matrix.
    r = Skin(Job(source, palette, {}, out));
    ASSERT_TRUE(r.ok);
    f = Floats(out);
    EXPECT_NEAR(f[0], -2.0f, 1e-5f);
    EXPECT_EQ(f[2], 8.0f);
    EXPECT_EQ(std::vector<float>(f.begin() + 8, f.begin() + 16),
              (std::vector<float>{11, 2, 3, 0, 1, 0, 0.5f, 0.5f}));
}

// A bad index does not fail the job: the vertex keeps its position and identityUses counts it. The
// entry and the palette index it leads to are separate checks, since a good entry can still hold a
// bad index.
TEST(MeshSkinning, IndicesOutOfRangeUseTheIdentity)
{
    const Matrix44 palette[2] = {Translation(10, 0, 0), Translation(0, 20, 0)};
    std::vector<std::uint8_t> source;
    PutVertex(source, {{1, 2, 3}, {0, 0, 1}, {0, 0}, 0, 7}); // entry 0 -> palette byte 9: outside
    PutVertex(source, {{1, 2, 3}, {0, 0, 1}, {0, 0}, 5, 1}); // entry 5: outside a list of 2
    PutVertex(source, {{1, 2, 3}, {0, 0, 1}, {0, 0}, 1, 0}); // entry 1 -> palette 1
    const std::uint8_t list[2] = {9, 1};
    std::vector<std::uint8_t> out;
    for (bool simd : {false, true})
    {
        SCOPED_TRACE(simd ? "simd" : "scalar");
        const SkinningJob job = Job(source, palette, list, out);
        const SkinningResult r = simd ? SkinSimd(job) : SkinScalar(job);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.identityUses, 2u); // the bad list byte and the entry outside the list
        const std::vector<float> f = Floats(out);
        EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 3), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(std::vector<float>(f.begin() + 8, f.begin() + 11), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(std::vector<float>(f.begin() + 16, f.begin() + 19), (std::vector<float>{1, 22, 3}));
    }

    // Without a bone list, a last byte beyond the palette.
    const SkinningResult r = SkinScalar(Job(source, palette, {}, out));
    // The last bytes are 7, 1 and 0 against a palette of two, so just the first vertex falls back
    // to the identity and keeps x = 1.
    EXPECT_EQ(r.identityUses, 1u);
    EXPECT_EQ(Floats(out)[0], 1.0f);
}

// The source holds 2 × 36 = 72 bytes and the output 2 × 32 = 64. A count of 3 would read 108
// bytes, an output of 63 is one byte short, and a stride of 32 has no byte 32 for the bone-list
// entry.
TEST(MeshSkinning, RefusesJobsThatLeaveTheirBuffers)
{
    std::vector<std::uint8_t> source;
    PutVertex(source, {{1, 2, 3}, {0, 0, 1}, {0, 0}, 0, 0});
    PutVertex(source, {{1, 2, 3}, {0, 0, 1}, {0, 0}, 0, 0});
    const Matrix44 palette[1] = {Translation(1, 1, 1)};
    std::vector<std::uint8_t> out(2 * kSkinnedOutStride, 0xCD);
    // Every entry is 0, a valid palette index, so only the length of the list can be the ground
    // for refusing it.
    const std::vector<std::uint8_t> longList(256, 0);
    struct Bad
    {
        const char* what;
        SkinningJob job;
    };
    const Bad kBad[] = {
        {"stride below 33", {source, 32, 2, palette, {}, out}},
        {"source shorter than the count", {source, kStride, 3, palette, {}, std::span<std::uint8_t>(out)}},
        {"output shorter than the count",
         {source, kStride, 2, palette, {}, std::span<std::uint8_t>(out).first(63)}},
        {"bone list of 256 entries", {source, kStride, 2, palette, longList, out}},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.job.Validate());
        EXPECT_FALSE(SkinScalar(c.job).ok);
        EXPECT_FALSE(SkinSimd(c.job).ok);
    }
    // The fill pattern is intact, so a refusal comes before the first write and not in the middle
    // of the vertices.
    EXPECT_EQ(out, std::vector<std::uint8_t>(2 * kSkinnedOutStride, 0xCD));
}

TEST(MeshSkinning, SimdGivesTheScalarBits)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    std::vector<Matrix44> palette(40);
    // All sixteen elements are random, within -1 to 1, so rounding is likely to differ if one path
    // adds or multiplies in another order than the other.
    for (Matrix44& m : palette)
        for (auto& row : m.m)
            for (float& e : row)
                e = value(random) * 0.01f;
    std::vector<std::uint8_t> list(30);
    // The remainder keeps each byte inside the 40 matrices, as it does below for both indices of a
    // vertex, so this run stays off the identity fallback.
    for (std::uint8_t& b : list)
        b = static_cast<std::uint8_t>(random() % palette.size());
    std::vector<std::uint8_t> source;
    for (int i = 0; i < 3000; ++i)
        PutVertex(source, {{value(random), value(random), value(random)},
                           {value(random), value(random), value(random)},
                           {value(random), value(random)},
                           static_cast<std::uint8_t>(random() % list.size()),
                           static_cast<std::uint8_t>(random() % palette.size())});
    for (bool withList : {true, false})
    {
        SCOPED_TRACE(withList ? "bone list" : "palette bytes");
        std::vector<std::uint8_t> scalar, simd;
        const std::span<const std::uint8_t> bones =
            withList ? std::span<const std::uint8_t>(list) : std::span<const std::uint8_t>();
        ASSERT_TRUE(SkinScalar(Job(source, palette, bones, scalar)).ok);
        ASSERT_TRUE(SkinSimd(Job(source, palette, bones, simd)).ok);
        // Bytes are compared and not floats, so even a zero of the other sign counts as a
        // difference.
        EXPECT_EQ(scalar, simd);
    }
}

// Writes each word low byte first. The result is bytes and not words, so a test can add a single
// byte and cut the stream off within a float.
std::vector<std::uint8_t> Stream(std::initializer_list<std::uint32_t> controlsAndBits)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t w : controlsAndBits)
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    return out;
}

std::uint32_t Bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::vector<std::uint8_t> Scratch(std::initializer_list<float> floats, std::size_t bytes)
{
    std::vector<std::uint8_t> out(bytes, 0);
    std::size_t at = 0;
    for (float f : floats)
    {
        std::memcpy(out.data() + at, &f, 4);
        at += 4;
    }
    return out;
}

TEST(MeshSkinning, BlendTargetsAddWeightedTriples)
{
    // The offset takes the low 20 bits, the stride the next 6 and the count the top 6: 40 << 20 is
    // 0x02800000 and 63 << 26 is 0xFC000000, which with 0xABCDE give 0xFE8ABCDE. One group can
    // thus hold at most 63 triples.
    EXPECT_EQ(EncodeBlendControl(0xABCDE, 40, 63), 0xFE8ABCDEu);
    const BlendControl c = DecodeBlendControl(0xFE8ABCDEu);
    EXPECT_EQ(c.offset, 0xABCDEu);
    EXPECT_EQ(c.stride, 40u);
    EXPECT_EQ(c.count, 63u);

    // Two vertices of 24 bytes; the base sits 48 bytes before the first, as the scene gives it.
    const std::vector<std::uint8_t> start = Scratch({1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0}, 48);
    const std::vector<std::uint8_t> target =
        Stream({EncodeBlendControl(48, 24, 2), Bits(1), Bits(2), Bits(3), Bits(10), Bits(20), Bits(30)});
    std::vector<std::uint8_t> scratch = start;
    EXPECT_EQ(ApplyBlendTarget(scratch, -48, target, 0.0f).skippedWrites, 0u);
    EXPECT_EQ(scratch, start);

    ApplyBlendTarget(scratch, -48, target, 0.5f);
    // 72 - 48 is byte 24, so this triple lands on the second vertex and adds to what the call
    // before left: x is 4 + 0.5 × 10 - 4 = 5.
    ApplyBlendTarget(scratch, -48, Stream({EncodeBlendControl(48 + 24, 0, 1), Bits(-4), Bits(0), Bits(0)}),
                     1.0f);
    EXPECT_EQ(Floats(scratch), (std::vector<float>{1.5f, 3, 4.5f, 0, 0, 0, 5, 15, 21, 0, 0, 0}));
}

// A triple that crosses either end is dropped whole, even where part of it lies inside: float 0
// misses the first triple and float 3 the second. The stream still moves past them, so the next
// group is read from its own control word.
TEST(MeshSkinning, BlendTargetWritesStayInsideTheScratch)
{
    std::vector<std::uint8_t> scratch = Scratch({1, 1, 1, 1}, 16);
    // Offset 40 from base -48 starts 8 bytes before the scratch; 20 bytes on, the triple runs
    // 8 bytes past its end.
    const BlendTargetResult r =
        ApplyBlendTarget(scratch, -48,
                         Stream({EncodeBlendControl(40, 20, 2), Bits(9), Bits(9), Bits(9), Bits(9), Bits(9),
                                 Bits(9), EncodeBlendControl(48, 0, 1), Bits(1), Bits(1), Bits(1)}),
                         1.0f);
    EXPECT_EQ(r.skippedWrites, 2u);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(Floats(scratch), (std::vector<float>{2, 2, 2, 1}));

    // A group whose triples run past the stream's length stops at the last whole triple.
    scratch = Scratch({1, 1, 1, 1}, 16);
    // The control word promises three triples, but 17 bytes follow it: one whole triple of 12, and
    // 5 over. With stride 0 each triple would land on byte 0, so 2 and not 3 shows that just one
    // was added.
    std::vector<std::uint8_t> cut =
        Stream({EncodeBlendControl(48, 0, 3), Bits(1), Bits(1), Bits(1), Bits(1)});
    cut.push_back(0);
    const BlendTargetResult t = ApplyBlendTarget(scratch, -48, cut, 1.0f);
    EXPECT_TRUE(t.truncated);
    EXPECT_EQ(Floats(scratch), (std::vector<float>{2, 2, 2, 1}));
}

TEST(MeshSkinning, BillboardOfRotationZeroIsAnUprightSquare)
{
    const Matrix44 view = Matrix44_Identity();
    const float centre[3] = {112, 16, 0.5f};
    BillboardQuad quad;
    BillboardCorners(quad, view, centre, 0.0f, 16.0f);
    // The last argument, 16, is half the side: x runs from 112 - 16 to 112 + 16. The corners go
    // round the square from low x and low y; u is 4096 at high x and v is 4096 at low y.
    const float want[4][3] = {{96, 0, 0.5f}, {128, 0, 0.5f}, {128, 32, 0.5f}, {96, 32, 0.5f}};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(std::vector<float>(quad.position[k], quad.position[k] + 3),
                  std::vector<float>(want[k], want[k] + 3));
        EXPECT_EQ(quad.u[k], (k == 1 || k == 2) ? 4096 : 0);
        EXPECT_EQ(quad.v[k], k < 2 ? 4096 : 0);
    }
}

TEST(MeshSkinning, BillboardSimdGivesTheScalarBits)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    for (int i = 0; i < 500; ++i)
    {
        Matrix44 view;
        Matrix44_SetEuler(view, value(random), value(random), value(random));
        view.m[3][0] = value(random);
        const float centre[3] = {value(random), value(random), value(random)};
        const float angle = value(random);
        BillboardQuad a, b;
        BillboardCornersScalar(a, view, centre, angle, 3.0f);
        BillboardCornersSimd(b, view, centre, angle, 3.0f);
        ASSERT_EQ(std::memcmp(a.position, b.position, sizeof a.position), 0) << i;
    }
}

TEST(MeshSkinning, ColourScale)
{
    struct Case
    {
        std::uint32_t colour, scale, want;
    };
    // Each channel is colour × scale / 128 with the fraction dropped: 0x7F × 0x40 / 128 is 63.5
    // and gives 0x3F, and 0x01 gives 0.
    const Case kCases[] = {
        {0x12345678u, 0x80808080u, 0x12345678u}, // 128 is 1.0
        {0xFF7F0301u, 0x40404040u, 0x7F3F0100u}, // halves, truncated
        {0xFFFF0080u, 0xFF808080u, 0xFFFF0080u}, // alpha 255 × 255 / 128 clamps to 255
        {0x80808080u, 0x01FF00C0u, 0x01FF00C0u}, // each byte scales its own channel
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ScaleColour(c.colour, c.scale), c.want) << std::hex << c.colour << " " << c.scale;
}

TEST(MeshSkinning, ScaledVertexCopyPacksTheParts)
{
    // Source stride 40: position, colour and texture coordinates, then padding.
    std::vector<std::uint8_t> source(80, 0xEE);
    const float pos[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const std::uint32_t colours[2] = {0x80402010u, 0xFF000080u};
    const float uv[2][2] = {{0.5f, 1}, {0, 0.25f}};
    for (int i = 0; i < 2; ++i)
    {
        std::memcpy(source.data() + i * 40, pos[i], 12);
        std::memcpy(source.data() + i * 40 + 12, &colours[i], 4);
        std::memcpy(source.data() + i * 40 + 16, uv[i], 8);
    }
    // These parts take 12 + 4 + 8 = 24 bytes of each record, so an output stride of 24 packs them
    // without gaps: the second vertex starts at 24, its colour at 36 and its texture coordinates
    // at 40.
    const VertexParts parts{true, false, true, 8};
    std::vector<std::uint8_t> out(48, 0);
    ASSERT_TRUE(CopyScaledVertices(source, 40, 2, parts, 0x40404040u, out, 24));
    std::uint32_t c0, c1;
    std::memcpy(&c0, out.data() + 12, 4);
    std::memcpy(&c1, out.data() + 36, 4);
    EXPECT_EQ(c0, 0x40201008u);
    EXPECT_EQ(c1, 0x7F000040u);
    EXPECT_EQ(std::memcmp(out.data() + 24, pos[1], 12), 0);
    EXPECT_EQ(std::memcmp(out.data() + 40, uv[1], 8), 0);

    // The second vertex's parts end at 40 + 24 = 64, so 63 source bytes are one too few. Below, 47
    // output bytes miss 48 by one, and a stride of 20 cannot hold parts of 24.
    EXPECT_FALSE(
        CopyScaledVertices(std::span<const std::uint8_t>(source).first(63), 40, 2, parts, 0, out, 24));
    EXPECT_FALSE(CopyScaledVertices(source, 40, 2, parts, 0, std::span<std::uint8_t>(out).first(47), 24));
    EXPECT_FALSE(CopyScaledVertices(source, 20, 2, parts, 0, out, 24));
}

TEST(MeshSkinning, IndicesAreRebasedInsideTheCopy)
{
    const std::uint16_t in[4] = {100, 102, 101, 103};
    std::vector<std::uint8_t> source(8);
    std::memcpy(source.data(), in, 8);
    std::vector<std::uint8_t> out(8);
    // An index becomes index - first + base: 103 - 100 + 0 is 3, and with base 65000 it is 65003,
    // which still fits 16 bits.
    ASSERT_TRUE(RebaseIndices(source, 4, 100, 4, 0, out));
    std::uint16_t got[4];
    std::memcpy(got, out.data(), 8);
    EXPECT_EQ(std::vector<std::uint16_t>(got, got + 4), (std::vector<std::uint16_t>{0, 2, 1, 3}));
    ASSERT_TRUE(RebaseIndices(source, 4, 100, 4, 65000, out));
    std::memcpy(got, out.data(), 8);
    EXPECT_EQ(got[3], 65003);

    // An index below the first vertex or at first + count would wrap or leave the copy.
    EXPECT_FALSE(RebaseIndices(source, 4, 101, 4, 0, out));
    // The range is first to first + count - 1, here 100 to 102, so 103 is the first one out.
    EXPECT_FALSE(RebaseIndices(source, 4, 100, 3, 0, out));
    // Five indices need 10 bytes, and both buffers hold 8.
    EXPECT_FALSE(RebaseIndices(source, 5, 100, 4, 0, out));
}

} // namespace
