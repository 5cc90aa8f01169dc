// The drawing level of the null graphics back end: its log, the state tests read back, the
// handle and format rules, the reset refusal and the injected failures.
#include "Host/GfxStates.h"
#include "Host/Null/NullGfx.h"
#include "support/GfxProfileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{

using namespace host;

// Each test drives the null back end through a 64 x 32 windowed device that this fixture creates
// and releases. Calls go in through raw, the general interface; the state they leave is read back
// through device, the null back end's own type, or looked up as text in the log. The tests pair
// accepted calls with refused ones, and check what a refusal leaves behind as well as its result.
struct NullDevice
{
    explicit NullDevice(NullGfxProfile profile = GfxProfileBuilder::Standard()) : gfx(std::move(profile))
    {
        params.backBufferWidth = 64;
        params.backBufferHeight = 32;
        params.backBufferFormat = kFormatA8R8G8B8;
        params.windowed = true;
        params.enableAutoDepthStencil = true;
        params.autoDepthStencilFormat = kFormatD24S8;
        gfx.createDevice(0, GfxDeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, params, &raw);
        device = gfx.device();
    }
    // The body runs before the members are destroyed, so the device is released while gfx still
    // exists.
    ~NullDevice()
    {
        if (raw)
            raw->release();
    }
    // Matches a whole line, so the expected text needs every argument as logged. It tells neither
    // the order of lines nor how often one occurs, and the log keeps earlier lines, so a repeated
    // call can match an old one.
    bool has(const std::string& line) const
    {
        const auto& log = gfx.log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    NullGfx gfx;
    GfxPresentParams params;
    GfxDevice* raw = nullptr;
    NullGfxDevice* device = nullptr;
};

// Stream 0 with three floats in register 0 and a packed colour in register 2: 12 + 4 = 16 bytes a
// vertex. The two zeros after the end token are padding and not part of the declaration.
const std::uint32_t kDeclaration[6] = {
    GfxVsdStream(0), GfxVsdReg(0, kVsdtFloat3), GfxVsdReg(2, kVsdtColour), kVsdEnd, 0, 0};
const std::uint32_t kProgram[3] = {kGfxProgramVersion, kGfxProgramColour, kGfxProgramEnd};

} // namespace

TEST(GfxNullDraw, BuffersAndDrawsAreLoggedAndKept)
{
    NullDevice d;
    GfxVertexBuffer* vb = nullptr;
    GfxIndexBuffer* ib = nullptr;
    // Room for eight vertices of 28 bytes, 224 in all; 28 is also the vertex size of the format
    // 0x144 set below.
    ASSERT_EQ(d.raw->createVertexBuffer(28 * 8, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, &vb),
              kGfxOk);
    ASSERT_EQ(d.raw->createIndexBuffer(64, kUsageWriteOnly, kFormatIndex16, kPoolManaged, &ib), kGfxOk);
    void* bits = nullptr;
    // A size of 0 locks from the offset to the end: 224 - 28 = 196 bytes, the seven vertices
    // filled next.
    ASSERT_EQ(vb->lock(28, 0, &bits, kLockDiscard), kGfxOk);
    std::memset(bits, 0xAB, 28 * 7);
    EXPECT_EQ(vb->lock(0, 0, &bits, 0), kGfxInvalidCall) << "one lock at a time";
    ASSERT_EQ(vb->unlock(), kGfxOk);
    // 200 + 28 = 228, four bytes more than the buffer has.
    EXPECT_EQ(vb->lock(200, 28, &bits, 0), kGfxInvalidCall) << "past the end";
    const auto& bytes = static_cast<NullGfxVertexBuffer*>(vb)->bytes();
    // Byte 27 is the last of the vertex before the lock's offset and stays 0; byte 28 is the first
    // one written.
    EXPECT_EQ(bytes[27], 0);
    EXPECT_EQ(bytes[28], 0xAB);
    ASSERT_EQ(ib->lock(0, 12, &bits, 0), kGfxOk);
    const std::uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(bits, idx, sizeof idx);
    ib->unlock();

    d.raw->beginScene();
    EXPECT_EQ(d.raw->setStreamSource(0, vb, 28), kGfxOk);
    EXPECT_EQ(d.raw->setIndices(ib, 0), kGfxOk);
    EXPECT_EQ(d.raw->setVertexShader(0x144), kGfxOk);
    EXPECT_EQ(d.raw->drawIndexedPrimitive(kPtTriangleList, 0, 4, 0, 2), kGfxOk);
    // A strip of 6 triangles reads 6 + 2 = 8 vertices, exactly the whole buffer, so starting one
    // vertex later has to fail.
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleStrip, 0, 6), kGfxOk);
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleStrip, 1, 6), kGfxInvalidCall) << "reads vertex 8 of 8";
    // The 64 bytes hold 32 indices of 16 bits; two triangles from index 28 would need 28 + 6 = 34.
    EXPECT_EQ(d.raw->drawIndexedPrimitive(kPtTriangleList, 0, 4, 28, 2), kGfxInvalidCall)
        << "indices past the end";
    d.raw->endScene();
    EXPECT_TRUE(d.has("createVertexBuffer vb1 224 520 0 0"));
    EXPECT_TRUE(d.has("createIndexBuffer ib1 64 8 101 1"));
    EXPECT_TRUE(d.has("lock vb1 28 0 8192"));
    EXPECT_TRUE(d.has("setStreamSource 0 vb1 28"));
    EXPECT_TRUE(d.has("setIndices ib1 0"));
    EXPECT_TRUE(d.has("setVertexShader 0x144"));
    EXPECT_TRUE(d.has("drawIndexedPrimitive 4 0 4 0 2"));
    // A refused draw is logged too, with "refused" at the end of its line.
    EXPECT_TRUE(d.has("drawPrimitive 5 1 6 refused"));
    // Four draws were tried, but only the two accepted ones count.
    EXPECT_EQ(d.device->drawCount(), 2);
    EXPECT_EQ(d.device->streamSource(), vb);
    EXPECT_EQ(d.device->streamStride(), 28u);

    // A buffer released while bound is unbound.
    vb->release();
    ib->release();
    EXPECT_EQ(d.device->streamSource(), nullptr);
    EXPECT_EQ(d.device->indices(), nullptr);
    EXPECT_TRUE(d.gfx.leaks().size() == 1) << "only the device";
}

TEST(GfxNullDraw, FormatsAndShaderHandles)
{
    struct Case
    {
        std::uint32_t fvf;
        bool valid;
        std::uint32_t size;
    };
    // The size is that of one vertex in bytes, and 0 for a code that is refused.
    const Case kCases[] = {
        {0x144, true, 28},      {0x42, true, 16},       {0x152, true, 36},   {0x2, true, 12},
        {0xA0000042, true, 16}, {0x80000142, true, 24}, {0x10102, true, 24}, {0x30102, true, 16},
        {0x1C4, true, 32},      {0xC0000100, false, 0}, {0x6, false, 0},     {0x22, false, 0},
        {0x0, false, 0},        {0x3, false, 0},        {0x902, false, 0},   {0x1002, false, 0},
    };
    NullDevice d;
    for (const Case& c : kCases)
    {
        const GfxFvfLayout l = GfxFvfLayoutOf(c.fvf);
        EXPECT_EQ(l.valid, c.valid) << std::hex << c.fvf;
        EXPECT_EQ(l.size, c.size) << std::hex << c.fvf;
        EXPECT_EQ(d.raw->setVertexShader(c.fvf), c.valid ? kGfxOk : kGfxInvalidCall) << std::hex << c.fvf;
        // A refused code leaves 0, not the code set before it: 0xC0000100 follows the accepted
        // 0x1C4 and still reads back as 0.
        EXPECT_EQ(d.device->vertexShader(), c.valid ? c.fvf : 0u);
    }

    std::uint32_t a = 0;
    std::uint32_t b = 0;
    ASSERT_EQ(d.raw->createVertexShader(kDeclaration, kProgram, &a, kUsageSoftwareProcessing), kGfxOk);
    ASSERT_EQ(d.raw->createVertexShader(kDeclaration, kProgram, &b, 0), kGfxOk);
    // Handles of created shaders have the low bit set, while the accepted format codes in the
    // table are all even, so setVertexShader can take either kind in one argument.
    EXPECT_EQ(a & 1u, 1u);
    EXPECT_EQ(b & 1u, 1u);
    EXPECT_NE(a, b);
    const NullGfxShader* s = d.device->shader(a);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->program, static_cast<int>(kGfxProgramColour));
    // The stored declaration runs up to and including the end token, 4 of the 6 words.
    EXPECT_EQ(s->declaration, std::vector<std::uint32_t>(kDeclaration, kDeclaration + 4));
    EXPECT_EQ(s->usage, kUsageSoftwareProcessing);
    EXPECT_EQ(d.raw->setVertexShader(a), kGfxOk);
    EXPECT_EQ(d.device->vertexShader(), a);
    // Deleting the current shader also unsets it, and from then on its handle can be neither set
    // nor deleted again.
    EXPECT_EQ(d.raw->deleteVertexShader(a), kGfxOk);
    EXPECT_EQ(d.device->vertexShader(), 0u);
    EXPECT_EQ(d.raw->setVertexShader(a), kGfxInvalidCall) << "deleted";
    EXPECT_EQ(d.raw->setVertexShader(0xFFFFFFFFu), kGfxInvalidCall);
    EXPECT_EQ(d.raw->deleteVertexShader(a), kGfxInvalidCall);

    // After a refusal no shader is current, and draws fail until one is set.
    GfxVertexBuffer* vb = nullptr;
    // Four vertices, just what a strip of two triangles reads.
    d.raw->createVertexBuffer(28 * 4, 0, 0, kPoolManaged, &vb);
    d.raw->beginScene();
    d.raw->setStreamSource(0, vb, 28);
    d.raw->setVertexShader(0x144);
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
    d.raw->setVertexShader(0xC0000100);
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxInvalidCall);
    d.raw->setVertexShader(b);
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk) << "16-byte vertices at stride 28";
    d.raw->endScene();
    vb->release();
}

TEST(GfxNullDraw, DeclarationsAndProgramsOutsideOursAreRefused)
{
    NullDevice d;
    struct Case
    {
        const char* what;
        std::uint32_t tokens[6];
    };
    // Each row breaks one rule. The last has no end token among its six words, so it must be
    // refused before the parser runs past the array.
    const Case kBad[] = {
        {"no stream", {GfxVsdReg(0, kVsdtFloat3), kVsdEnd, 0, 0, 0, 0}},
        {"stream 1", {GfxVsdStream(1), GfxVsdReg(0, kVsdtFloat3), kVsdEnd, 0, 0, 0}},
        {"FLOAT1", {GfxVsdStream(0), GfxVsdReg(0, kVsdtFloat1), kVsdEnd, 0, 0, 0}},
        {"UBYTE4", {GfxVsdStream(0), GfxVsdReg(0, kVsdtUByte4), kVsdEnd, 0, 0, 0}},
        {"register twice",
         {GfxVsdStream(0), GfxVsdReg(0, kVsdtFloat3), GfxVsdReg(0, kVsdtFloat2), kVsdEnd, 0, 0}},
        {"a constant token", {GfxVsdStream(0), GfxVsdReg(0, kVsdtFloat3), 0x80000000u, kVsdEnd, 0, 0}},
        {"no end", {GfxVsdStream(0), GfxVsdReg(0, kVsdtFloat3), 0, 0, 0, 0}},
    };
    for (const Case& c : kBad)
    {
        // Starts at 7, so the 0 seen afterwards was written by the refused call.
        std::uint32_t h = 7;
        EXPECT_EQ(d.raw->createVertexShader(c.tokens, kProgram, &h, 0), kGfxInvalidCall) << c.what;
        EXPECT_EQ(h, 0u) << c.what;
    }
    const GfxDeclaration ok = GfxParseDeclaration(kDeclaration);
    EXPECT_TRUE(ok.valid);
    EXPECT_EQ(ok.size, 16u);
    // The colour follows the three floats of register 0, hence offset 12. Register 1 is not in the
    // declaration, which its type of -1 shows.
    EXPECT_EQ(ok.offset[2], 12);
    EXPECT_EQ(ok.type[1], -1);

    const std::uint32_t kNoVersion[3] = {0xFFFE0100u, 0, kGfxProgramEnd};
    const std::uint32_t kUnknown[3] = {kGfxProgramVersion, kGfxProgramCount, kGfxProgramEnd};
    std::uint32_t h = 7;
    EXPECT_EQ(d.raw->createVertexShader(kDeclaration, kNoVersion, &h, 0), kGfxInvalidCall);
    EXPECT_EQ(d.raw->createVertexShader(kDeclaration, kUnknown, &h, 0), kGfxInvalidCall);
    EXPECT_EQ(h, 0u);
    // No refused creation may leave a shader behind.
    EXPECT_EQ(d.device->shaderCount(), 0u);
}

TEST(GfxNullDraw, ConstantRunsStayInsideTheRegisters)
{
    NullDevice d;
    float v[4][4];
    for (int i = 0; i < 16; ++i)
        v[i / 4][i % 4] = static_cast<float>(i);
    // 94 + 4 = 98 goes past the 96 registers. The run is refused whole: register 94 would have
    // fitted, yet it stays 0.
    EXPECT_EQ(d.raw->setVertexShaderConstant(94, v, 4), kGfxInvalidCall);
    EXPECT_EQ(d.device->constant(94)[0], 0u);
    EXPECT_EQ(d.raw->setVertexShaderConstant(92, v, 4), kGfxOk);
    float back = 0;
    // Registers are kept as raw 32-bit words, so the float is copied out by its bytes. Register 95
    // takes the last row of v, whose last value is 15.
    std::memcpy(&back, &d.device->constant(95)[3], 4);
    EXPECT_EQ(back, 15.0f);
    EXPECT_EQ(d.raw->setVertexShaderConstant(96, v, 1), kGfxInvalidCall);
    EXPECT_TRUE(d.has("setVertexShaderConstant 92 4"));
}

TEST(GfxNullDraw, FixedFunctionStateIsKept)
{
    NullDevice d;
    GfxMatrix m;
    // Each cell holds row * 4 + column, so a transposed copy would show: [3][2] is 14, while
    // [2][3] is 11.
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = static_cast<float>(i);
    EXPECT_EQ(d.raw->setTransform(kTsProjection, m), kGfxOk);
    EXPECT_EQ(d.raw->setTransform(1, m), kGfxInvalidCall);
    EXPECT_EQ(d.device->transform(kTsProjection).m[3][2], 14.0f);
    EXPECT_EQ(d.device->transform(kTsWorld).m[2][2], 1.0f) << "identity until set";
    GfxMaterial mat;
    mat.specular = {0.2f, 0.2f, 0.19f, 0};
    mat.power = 8;
    d.raw->setMaterial(mat);
    EXPECT_EQ(d.device->material().power, 8.0f);
    GfxLight light;
    light.diffuse = {0.5f, 0.5f, 0.5f, 1};
    light.direction = {0, 0, 1};
    EXPECT_EQ(d.raw->setLight(2, light), kGfxOk);
    // Light indices run from 0 to 7.
    EXPECT_EQ(d.raw->setLight(8, light), kGfxInvalidCall);
    EXPECT_EQ(d.raw->lightEnable(2, true), kGfxOk);
    EXPECT_TRUE(d.device->lightEnabled(2));
    EXPECT_TRUE(d.has("setLight 2 3 0.5 0.5 0.5 1 0 0 1"));
    EXPECT_EQ(d.raw->setViewport({8, 4, 32, 16, 0, 1}), kGfxOk);
    // 40 + 32 = 72 is wider than the target's 64.
    EXPECT_EQ(d.raw->setViewport({40, 0, 32, 16, 0, 1}), kGfxInvalidCall) << "outside the 64 x 32 target";
    // The refused viewport leaves the former one in force, unlike a refused vertex shader, which
    // clears the current one.
    EXPECT_EQ(d.device->viewport().x, 8u);
    EXPECT_TRUE(d.has("setViewport 8 4 32 16 0 1"));

    GfxGammaRamp ramp;
    EXPECT_EQ(d.raw->getGammaRamp(ramp), kGfxOk);
    // The ramp starts out linear: entry i is i * 257, which takes 255 to 65535.
    EXPECT_EQ(ramp.green[128], 128 * 257);
    ramp.red[255] = 1234;
    EXPECT_EQ(d.raw->setGammaRamp(kSgrCalibrate, ramp), kGfxOk);
    EXPECT_EQ(d.device->gammaRamp().red[255], 1234);
    EXPECT_EQ(d.device->gammaFlags(), kSgrCalibrate);
    EXPECT_EQ(d.raw->setGammaRamp(2, ramp), kGfxInvalidCall);
}

TEST(GfxNullDraw, ResetIsRefusedWhileADefaultResourceLives)
{
    NullDevice d;
    GfxVertexBuffer* pool = nullptr;
    GfxVertexBuffer* managed = nullptr;
    GfxIndexBuffer* indices = nullptr;
    GfxSurface* depth = nullptr;
    d.raw->createVertexBuffer(256, kUsageDynamic, 0, kPoolDefault, &pool);
    d.raw->createVertexBuffer(256, 0, 0, kPoolManaged, &managed);
    d.raw->createIndexBuffer(256, kUsageDynamic, kFormatIndex16, kPoolDefault, &indices);
    ASSERT_EQ(d.raw->createDepthStencilSurface(32, 32, kFormatD24S8, 0, &depth), kGfxOk);
    EXPECT_TRUE(d.has("createDepthStencilSurface ds1 32 32 75"));
    GfxPresentParams params = d.params;
    // A refusal names one holder, so the resources are released one by one to bring up the next.
    // The managed buffer is alive throughout and never stands in the way.
    EXPECT_NE(d.raw->reset(params), kGfxOk);
    EXPECT_TRUE(d.has("reset refused: vb1 held"));
    pool->release();
    EXPECT_NE(d.raw->reset(params), kGfxOk);
    EXPECT_TRUE(d.has("reset refused: ib1 held"));
    indices->release();
    EXPECT_NE(d.raw->reset(params), kGfxOk);
    // The depth surface was created without naming a pool, but it blocks a reset like the default
    // pool's buffers.
    EXPECT_TRUE(d.has("reset refused: ds1 held"));
    depth->release();
    EXPECT_EQ(d.raw->reset(params), kGfxOk) << "the managed buffer survives";
    void* bits = nullptr;
    EXPECT_EQ(managed->lock(0, 0, &bits, 0), kGfxOk);
    managed->unlock();
    managed->release();
}

TEST(GfxNullDraw, TheNthLockCreationAndDrawFail)
{
    NullGfxProfile p = GfxProfileBuilder::Standard();
    // The counts start at 1, and only the call with that number fails; the ones after it work
    // again.
    p.failBufferLockAt = 2;
    p.failCreateAt = 3;
    p.failDrawAt = 2;
    NullDevice d(p);
    GfxVertexBuffer* vb[3] = {};
    EXPECT_EQ(d.raw->createVertexBuffer(64, 0, 0, kPoolManaged, &vb[0]), kGfxOk);
    std::uint32_t h = 0;
    EXPECT_EQ(d.raw->createVertexShader(kDeclaration, kProgram, &h, 0), kGfxOk);
    // Buffers and shaders share one creation count: the first buffer is 1, the shader 2, and this
    // buffer 3.
    EXPECT_EQ(d.raw->createVertexBuffer(64, 0, 0, kPoolManaged, &vb[1]), kGfxOutOfVideoMemory);
    EXPECT_EQ(vb[1], nullptr);
    EXPECT_EQ(d.raw->createVertexBuffer(64, 0, 0, kPoolManaged, &vb[2]), kGfxOk);
    void* bits = nullptr;
    EXPECT_EQ(vb[0]->lock(0, 0, &bits, 0), kGfxOk);
    vb[0]->unlock();
    // The injected failure clears the pointer and leaves the buffer unlocked, so the next lock
    // succeeds without an unlock in between.
    EXPECT_EQ(vb[0]->lock(0, 0, &bits, 0), kGfxInvalidCall);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(vb[0]->lock(0, 0, &bits, 0), kGfxOk);
    vb[0]->unlock();
    d.raw->beginScene();
    d.raw->setStreamSource(0, vb[0], 16);
    d.raw->setVertexShader(h);
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleList, 0, 1), kGfxOk);
    // The same arguments worked a moment ago, so the refusal can only come from the injected
    // count.
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleList, 0, 1), kGfxInvalidCall);
    EXPECT_EQ(d.raw->drawPrimitive(kPtTriangleList, 0, 1), kGfxOk);
    d.raw->endScene();
    // vb[1] was never created and is still null, so only the other two are released.
    vb[0]->release();
    vb[2]->release();
}
