// The GL back end's fixed-function pipeline and our vertex programs, drawn on the offscreen
// driver and read back: pixel centres, the stage combiner, blending, culling, the alpha, depth
// and stencil tests, lighting, the program inputs, texture targets and the gamma ramp.
#include "Host/GfxStates.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KVT_GL_LEAKS_IGNORED_BEGIN() __lsan_disable()
#define KVT_GL_LEAKS_IGNORED_END() __lsan_enable()
#else
#define KVT_GL_LEAKS_IGNORED_BEGIN()
#define KVT_GL_LEAKS_IGNORED_END()
#endif

namespace
{

using namespace host;

constexpr int kW = 64;
constexpr int kH = 48;

struct ScreenVertex
{
    float x, y, z, rhw;
    std::uint32_t colour;
    float u, v;
};

class GfxSdlDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KVT_GL_LEAKS_IGNORED_BEGIN();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        WindowCreateInfo info;
        info.className = "KVT";
        info.title = "test";
        info.width = kW;
        info.height = kH;
        if (!window.create(info))
            GTEST_SKIP() << "no SDL video";
        gfx = std::make_unique<SdlGfx>();
        GfxCaps caps;
        if (gfx->adapterCount() == 0 || gfx->deviceCaps(0, GfxDeviceType::Hal, caps) != kGfxOk)
            GTEST_SKIP() << "no GL context with clip control";
        EXPECT_EQ(caps.caps2 & kCaps2CanCalibrateGamma, 0u);
        window.showWindowed(0, 0, kW, kH);
        GfxPresentParams pp;
        pp.backBufferWidth = kW;
        pp.backBufferHeight = kH;
        pp.backBufferFormat = kFormatA8R8G8B8;
        pp.backBufferCount = 1;
        pp.windowed = true;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = kFormatD24S8;
        ASSERT_EQ(
            gfx->createDevice(0, GfxDeviceType::Hal, &window, kCreateHardwareVertexProcessing, pp, &device),
            kGfxOk);
        ASSERT_EQ(device->createVertexBuffer(4096, kUsageDynamic | kUsageWriteOnly, 0, kPoolDefault, &vb),
                  kGfxOk);
        // The game's defaults that differ from the device's: no culling unless a case asks.
        device->setRenderState(kRsCullMode, kCullNone);
        device->setRenderState(kRsLighting, 0);
        device->beginScene();
        device->clear(kClearTarget | kClearZBuffer | kClearStencil, 0xFF000000u, 1.0f, 0);
    }

    void TearDown() override
    {
        if (vb)
            vb->release();
        for (GfxTexture* t : textures)
            t->release();
        if (device)
            device->release();
        gfx.reset();
        window.destroy();
        KVT_GL_LEAKS_IGNORED_END();
    }

    // A texture of w x h from A8R8G8B8 words.
    GfxTexture* texture(int w, int h, const std::vector<std::uint32_t>& texels)
    {
        GfxTexture* t = nullptr;
        EXPECT_EQ(device->createTexture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1, 0,
                                        kFormatA8R8G8B8, kPoolManaged, &t),
                  kGfxOk);
        GfxLockedRect lr;
        t->lockRect(0, lr, 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<std::uint8_t*>(lr.bits) + y * lr.pitch,
                        &texels[static_cast<std::size_t>(y * w)], static_cast<std::size_t>(w) * 4);
        t->unlockRect(0);
        textures.push_back(t);
        return t;
    }

    // Draws a pre-transformed rectangle (x0, y0)-(x1, y1) in pixels.
    void rect(float x0, float y0, float x1, float y1, std::uint32_t colour, float z = 0.5f)
    {
        const ScreenVertex v[4] = {{x0, y0, z, 1, colour, 0, 0},
                                   {x1, y0, z, 1, colour, 1, 0},
                                   {x0, y1, z, 1, colour, 0, 1},
                                   {x1, y1, z, 1, colour, 1, 1}};
        strip(v, 4);
    }

    void strip(const ScreenVertex* v, int n, std::uint32_t type = kPtTriangleStrip)
    {
        void* bits = nullptr;
        ASSERT_EQ(vb->lock(0, 0, &bits, kLockDiscard), kGfxOk);
        std::memcpy(bits, v, sizeof(ScreenVertex) * static_cast<std::size_t>(n));
        vb->unlock();
        device->setStreamSource(0, vb, sizeof(ScreenVertex));
        ASSERT_EQ(device->setVertexShader(0x144), kGfxOk);
        ASSERT_EQ(device->drawPrimitive(type, 0,
                                        static_cast<std::uint32_t>(type == kPtTriangleList ? n / 3 : n - 2)),
                  kGfxOk);
    }

    std::uint32_t pixel(int x, int y)
    {
        int w = 0;
        int h = 0;
        EXPECT_TRUE(SdlGfx::readTarget(device, target, w, h));
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0xDEADBEEFu;
        return target[static_cast<std::size_t>(y * w + x)] & 0x00FFFFFFu;
    }

    SdlWindow window;
    std::unique_ptr<SdlGfx> gfx;
    GfxDevice* device = nullptr;
    GfxVertexBuffer* vb = nullptr;
    std::vector<GfxTexture*> textures;
    std::vector<std::uint32_t> target;
};

std::uint32_t Rgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

} // namespace

TEST_F(GfxSdlDraw, EdgesOnPixelCentresFallByTheTopLeftRule)
{
    struct Case
    {
        float x0, y0, x1, y1;
        int left, top, right, bottom; // covered pixels, inclusive
    };
    const Case kCases[] = {
        {-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 3, 3},       {10, 2, 11, 3, 10, 2, 10, 2},
        {20.25f, 2.25f, 21.25f, 3.25f, 21, 3, 21, 3}, {30, 10, 34, 14, 30, 10, 33, 13},
        {0, 20, 31.5f, 47.5f, 0, 20, 31, 47},
    };
    for (const Case& c : kCases)
        rect(c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFFu);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0);
        for (int y = c.top - 1; y <= c.bottom + 1; ++y)
            for (int x = c.left - 1; x <= c.right + 1; ++x)
            {
                const bool in = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                if (x >= 0 && y >= 0 && x < kW && y < kH)
                {
                    EXPECT_EQ(pixel(x, y), in ? 0xFFFFFFu : 0u) << x << "," << y;
                }
            }
    }
}

TEST_F(GfxSdlDraw, StageOperationsAndArguments)
{
    GfxTexture* t = texture(1, 1, {0xFFC86432u}); // (200, 100, 50)
    device->setTexture(0, t);
    struct Case
    {
        std::uint32_t op, arg1, arg2;
        std::uint32_t colour; // the vertex colour
        std::uint32_t expected;
    };
    const Case kCases[] = {
        {kTopModulate2x, kTaTexture, kTaDiffuse, 0xFF808080u, Rgb(201, 100, 50)},
        {kTopModulate2x, kTaTexture, kTaDiffuse, 0xFF404040u, Rgb(100, 50, 25)},
        {kTopModulate2x, kTaTexture, kTaTFactor, 0xFFFFFFFFu, Rgb(199, 100, 50)},
        {kTopModulate2x, kTaTexture, kTaDiffuse, 0xFF804020u, Rgb(201, 50, 13)},
        {kTopModulate, kTaTexture, kTaDiffuse, 0xFF808080u, Rgb(100, 50, 25)},
        {kTopModulate4x, kTaTexture, kTaDiffuse, 0xFF808080u, Rgb(255, 201, 100)},
        {kTopSelectArg1, kTaTexture, kTaDiffuse, 0xFF123456u, Rgb(200, 100, 50)},
        {kTopSelectArg2, kTaTexture, kTaDiffuse, 0xFF123456u, Rgb(0x12, 0x34, 0x56)},
        {kTopSelectArg1, kTaTexture | kTaComplement, kTaDiffuse, 0xFF000000u, Rgb(55, 155, 205)},
        {kTopAdd, kTaTexture, kTaDiffuse, 0xFF808080u, Rgb(255, 228, 178)},
        {kTopBumpEnvMap, kTaTexture, kTaDiffuse, 0xFF112233u, Rgb(0x11, 0x22, 0x33)}, // unknown: disabled
    };
    device->setRenderState(kRsTextureFactor, 0xFF7F7F7Fu);
    int x = 0;
    for (const Case& c : kCases)
    {
        device->setTextureStageState(0, kTssColorOp, c.op);
        device->setTextureStageState(0, kTssColorArg1, c.arg1);
        device->setTextureStageState(0, kTssColorArg2, c.arg2);
        rect(static_cast<float>(x), 0, static_cast<float>(x + 4), 4, c.colour);
        x += 4;
    }
    x = 0;
    for (const Case& c : kCases)
    {
        EXPECT_EQ(pixel(x + 1, 1), c.expected) << "op " << c.op << " at " << x;
        x += 4;
    }
    // A disabled stage 1 ends the cascade; an enabled one takes stage 0's result as CURRENT.
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->setTextureStageState(0, kTssColorArg1, kTaTexture);
    device->setTextureStageState(1, kTssColorOp, kTopModulate);
    device->setTextureStageState(1, kTssColorArg1, kTaCurrent);
    device->setTextureStageState(1, kTssColorArg2, kTaDiffuse);
    rect(0, 10, 4, 14, 0xFF808080u);
    EXPECT_EQ(pixel(1, 11), Rgb(100, 50, 25));
    device->setTexture(0, nullptr);
}

TEST_F(GfxSdlDraw, BlendingFactorsAndOperations)
{
    struct Case
    {
        std::uint32_t src, dest, op;
        std::uint32_t expected;
    };
    // Source (200, 100, 50) at alpha 64 over (100, 150, 200).
    const Case kCases[] = {
        {kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, Rgb(125, 137, 162)},
        {kBlendOne, kBlendOne, kBlendOpAdd, Rgb(255, 250, 250)},
        {kBlendOne, kBlendOne, kBlendOpRevSubtract, Rgb(0, 50, 150)},
        {kBlendOne, kBlendOne, kBlendOpSubtract, Rgb(100, 0, 0)},
        {kBlendOne, kBlendOne, kBlendOpMin, Rgb(100, 100, 50)},
        {kBlendOne, kBlendOne, kBlendOpMax, Rgb(200, 150, 200)},
        {kBlendZero, kBlendSrcColor, kBlendOpAdd, Rgb(78, 59, 39)},
        {kBlendDestColor, kBlendZero, kBlendOpAdd, Rgb(78, 59, 39)},
        {kBlendBothSrcAlpha, kBlendZero, kBlendOpAdd, Rgb(125, 137, 162)},
        {kBlendInvDestAlpha, kBlendOne, kBlendOpAdd, Rgb(100, 150, 200)},
    };
    device->clear(kClearTarget, 0xFF6496C8u, 1.0f, 0);
    device->setRenderState(kRsAlphaBlendEnable, 1);
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg2);
    device->setTextureStageState(0, kTssColorArg2, kTaDiffuse);
    device->setTextureStageState(0, kTssAlphaOp, kTopSelectArg2);
    device->setTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
    int x = 0;
    for (const Case& c : kCases)
    {
        device->setRenderState(kRsSrcBlend, c.src);
        device->setRenderState(kRsDestBlend, c.dest);
        device->setRenderState(kRsBlendOp, c.op);
        rect(static_cast<float>(x), 0, static_cast<float>(x + 4), 4, 0x40C86432u);
        x += 4;
    }
    // The driver's blender rounds as it likes: within 1 per channel.
    x = 0;
    for (const Case& c : kCases)
    {
        const std::uint32_t p = pixel(x + 1, 1);
        for (int shift = 0; shift <= 16; shift += 8)
            EXPECT_NEAR(static_cast<int>((p >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF),
                        1)
                << c.src << " " << c.dest << " " << c.op;
        x += 4;
    }
    // Colour writes by channel.
    device->setRenderState(kRsAlphaBlendEnable, 0);
    device->setRenderState(kRsColorWriteEnable, kColorWriteGreen);
    rect(0, 10, 4, 14, 0xFFFFFFFFu);
    EXPECT_EQ(pixel(1, 11), Rgb(100, 255, 200));
    device->setRenderState(kRsColorWriteEnable, 0xF);
}

TEST_F(GfxSdlDraw, CullingJudgesTheWindingOnScreen)
{
    // Clockwise on screen (y down): (0,0) (4,0) (0,4); counter-clockwise: (0,0) (0,4) (4,0).
    struct Case
    {
        std::uint32_t cull;
        bool clockwise;
        bool drawn;
    };
    const Case kCases[] = {
        {kCullCcw, true, true}, {kCullCcw, false, false}, {kCullCw, true, false},
        {kCullCw, false, true}, {kCullNone, true, true},  {kCullNone, false, true},
    };
    float x = 0;
    for (const Case& c : kCases)
    {
        device->setRenderState(kRsCullMode, c.cull);
        const ScreenVertex a{x, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
        const ScreenVertex b{x + 6, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
        const ScreenVertex d{x, 6, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
        const ScreenVertex cw[3] = {a, b, d};
        const ScreenVertex ccw[3] = {a, d, b};
        strip(c.clockwise ? cw : ccw, 3, kPtTriangleList);
        x += 8;
    }
    x = 0;
    for (const Case& c : kCases)
    {
        EXPECT_EQ(pixel(static_cast<int>(x) + 1, 1), c.drawn ? 0xFFFFFFu : 0u)
            << "cull " << c.cull << (c.clockwise ? " clockwise" : " counter-clockwise");
        x += 8;
    }
}

TEST_F(GfxSdlDraw, AlphaDepthAndStencilTests)
{
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg2);
    device->setTextureStageState(0, kTssColorArg2, kTaDiffuse);
    device->setTextureStageState(0, kTssAlphaOp, kTopSelectArg2);
    device->setTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
    device->setRenderState(kRsAlphaTestEnable, 1);
    device->setRenderState(kRsAlphaFunc, kCmpGreaterEqual);
    device->setRenderState(kRsAlphaRef, 192);
    rect(0, 0, 4, 4, 0xBFFFFFFFu);
    rect(4, 0, 8, 4, 0xC0FFFFFFu);
    EXPECT_EQ(pixel(1, 1), 0u);
    EXPECT_EQ(pixel(5, 1), 0xFFFFFFu);
    device->setRenderState(kRsAlphaTestEnable, 0);

    // Depth: the nearer quad first stays; without the test the later one replaces it.
    rect(0, 8, 4, 12, 0xFFFF0000u, 0.25f);
    rect(0, 8, 4, 12, 0xFF00FF00u, 0.75f);
    EXPECT_EQ(pixel(1, 9), Rgb(255, 0, 0));
    device->setRenderState(kRsZEnable, kZbFalse);
    rect(0, 8, 4, 12, 0xFF0000FFu, 0.75f);
    EXPECT_EQ(pixel(1, 9), Rgb(0, 0, 255));
    device->setRenderState(kRsZEnable, kZbTrue);
    // A depth bias moves an equal depth toward the viewer.
    device->setRenderState(kRsZFunc, kCmpLess);
    rect(8, 8, 12, 12, 0xFFFF0000u, 0.5f);
    rect(8, 8, 12, 12, 0xFF00FF00u, 0.5f);
    EXPECT_EQ(pixel(9, 9), Rgb(255, 0, 0));
    device->setRenderState(kRsZBias, 4);
    rect(8, 8, 12, 12, 0xFF00FF00u, 0.5f);
    EXPECT_EQ(pixel(9, 9), Rgb(0, 255, 0));
    device->setRenderState(kRsZBias, 0);
    device->setRenderState(kRsZFunc, kCmpLessEqual);

    // Stencil: the first quad marks, the second draws only where unmarked.
    device->setRenderState(kRsStencilEnable, 1);
    device->setRenderState(kRsStencilFunc, kCmpEqual);
    device->setRenderState(kRsStencilRef, 0);
    device->setRenderState(kRsStencilPass, kStencilOpIncr);
    device->setRenderState(kRsZEnable, kZbFalse);
    rect(0, 20, 8, 24, 0xFFFF0000u);
    rect(4, 20, 12, 24, 0xFF00FF00u);
    EXPECT_EQ(pixel(1, 21), Rgb(255, 0, 0));
    EXPECT_EQ(pixel(5, 21), Rgb(255, 0, 0));
    EXPECT_EQ(pixel(9, 21), Rgb(0, 255, 0));
    // A depth clear also clears the stencil marks to 0.
    device->clear(kClearZBuffer, 0, 1.0f, 0);
    rect(0, 20, 4, 24, 0xFF0000FFu);
    EXPECT_EQ(pixel(1, 21), Rgb(0, 0, 255));
    device->setRenderState(kRsStencilEnable, 0);

    // A clear fills the viewport whatever the write masks hold, and leaves them as they were.
    device->setRenderState(kRsColorWriteEnable, 0);
    device->setViewport({16, 30, 8, 8, 0, 1});
    device->clear(kClearTarget, 0xFF0000FFu, 1.0f, 0);
    device->setViewport({0, 0, kW, kH, 0, 1});
    rect(16, 40, 20, 44, 0xFFFFFFFFu);
    EXPECT_EQ(pixel(16, 30), Rgb(0, 0, 255));
    EXPECT_EQ(pixel(15, 30), 0u) << "outside the viewport";
    EXPECT_EQ(pixel(17, 41), 0u) << "colour writes still off";
}

TEST_F(GfxSdlDraw, DirectionalLightsAsTheDeviceComputesThem)
{
    struct LitVertex
    {
        float x, y, z, nx, ny, nz;
    };
    // Pixels as x, y with z 0.5: an orthographic projection of the whole back buffer.
    GfxMatrix proj;
    proj.m[0][0] = 2.0f / kW;
    proj.m[1][1] = -2.0f / kH;
    proj.m[2][2] = 1.0f;
    proj.m[3][0] = -1.0f;
    proj.m[3][1] = 1.0f;
    proj.m[3][3] = 1.0f;
    GfxMatrix identity;
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    device->setTransform(kTsProjection, proj);
    device->setTransform(kTsView, identity);
    device->setTransform(kTsWorld, identity);
    device->setRenderState(kRsLighting, 1);
    device->setRenderState(kRsAmbient, 0x00333333u);
    GfxMaterial m;
    m.diffuse = m.ambient = {1, 1, 1, 1};
    device->setMaterial(m);
    GfxLight l;
    l.type = kLightDirectional;
    l.diffuse = {0.5f, 0.5f, 0.5f, 1};
    l.direction = {0, 0, 1}; // the light shines away from the viewer: it lights normals facing it
    device->setLight(0, l);
    device->lightEnable(0, true);
    const float c60 = 0.5f;
    const float s60 = std::sqrt(3.0f) / 2.0f;
    const float normals[3][3] = {{0, 0, -1}, {0, s60, -c60}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
    {
        const float x0 = static_cast<float>(i * 8);
        const float* n = normals[i];
        const LitVertex v[4] = {{x0, 0, 0.5f, n[0], n[1], n[2]},
                                {x0 + 8, 0, 0.5f, n[0], n[1], n[2]},
                                {x0, 8, 0.5f, n[0], n[1], n[2]},
                                {x0 + 8, 8, 0.5f, n[0], n[1], n[2]}};
        void* bits = nullptr;
        vb->lock(0, 0, &bits, kLockDiscard);
        std::memcpy(bits, v, sizeof v);
        vb->unlock();
        device->setStreamSource(0, vb, sizeof(LitVertex));
        ASSERT_EQ(device->setVertexShader(kFvfXyz | kFvfNormal), kGfxOk);
        ASSERT_EQ(device->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
    }
    const int expected[3] = {179, 115, 51}; // 0.2 + 0.5 x (1, 0.5, 0)
    for (int i = 0; i < 3; ++i)
    {
        const std::uint32_t p = pixel(i * 8 + 3, 3);
        EXPECT_NEAR(static_cast<int>(p & 0xFF), expected[i], 1) << i;
        EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF);
    }
    device->setRenderState(kRsLighting, 0);
}

TEST_F(GfxSdlDraw, ProgramsReadShort2AndBgraInputs)
{
    // Declaration 0: position, a weight colour, the vertex colour, packed coordinates.
    const std::uint32_t decl[6] = {GfxVsdStream(0),           GfxVsdReg(0, kVsdtFloat3),
                                   GfxVsdReg(1, kVsdtColour), GfxVsdReg(2, kVsdtColour),
                                   GfxVsdReg(3, kVsdtShort2), kVsdEnd};
    const std::uint32_t function[3] = {kGfxProgramVersion, GfxProgramId(0, 0), kGfxProgramEnd};
    std::uint32_t handle = 0;
    ASSERT_EQ(device->createVertexShader(decl, function, &handle, 0), kGfxOk);
    EXPECT_EQ(handle & 1u, 1u);
    // c49-c52: the pixel projection, transposed.
    float c[96][4] = {};
    c[49][0] = 2.0f / kW;
    c[49][3] = -1.0f;
    c[50][1] = -2.0f / kH;
    c[50][3] = 1.0f;
    c[51][2] = 1.0f;
    c[52][3] = 1.0f;
    c[84][0] = c[84][1] = 1.0f / 4096;
    c[84][2] = c[84][3] = 1.0f;
    c[85][0] = 1.0f;
    ASSERT_EQ(device->setVertexShaderConstant(0, c, 96), kGfxOk);
    struct V
    {
        float x, y, z;
        std::uint8_t weight[4];
        std::uint8_t bgra[4];
        std::int16_t u, v;
    };
    static_assert(sizeof(V) == 24);
    // u 0.75 (3072) and 0.25 pick the right and the left texel of a 2 x 1 texture.
    const V quads[2][4] = {{{0, 0, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 3072, 0},
                            {8, 0, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 3072, 0},
                            {0, 8, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 3072, 0},
                            {8, 8, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 3072, 0}},
                           {{8, 0, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 1024, -4096},
                            {16, 0, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 1024, -4096},
                            {8, 8, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 1024, -4096},
                            {16, 8, 0.5f, {}, {0x30, 0x20, 0x10, 0xFF}, 1024, -4096}}};
    GfxTexture* t = texture(2, 1, {0xFF0000FFu, 0xFF00FF00u});
    device->setTexture(0, t);
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->setTextureStageState(0, kTssColorArg1, kTaTexture);
    for (int q = 0; q < 2; ++q)
    {
        void* bits = nullptr;
        vb->lock(0, 0, &bits, kLockDiscard);
        std::memcpy(bits, quads[q], sizeof quads[q]);
        vb->unlock();
        device->setStreamSource(0, vb, sizeof(V));
        ASSERT_EQ(device->setVertexShader(handle), kGfxOk);
        ASSERT_EQ(device->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
    }
    EXPECT_EQ(pixel(3, 3), Rgb(0, 255, 0)) << "u 0.75";
    EXPECT_EQ(pixel(11, 3), Rgb(0, 0, 255)) << "u 0.25, v -1 wraps";
    // The vertex colour, B G R A in memory, through the diffuse output.
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg2);
    device->setTextureStageState(0, kTssColorArg2, kTaDiffuse);
    device->drawPrimitive(kPtTriangleStrip, 0, 2);
    EXPECT_EQ(pixel(11, 3), Rgb(0x10, 0x20, 0x30));
    device->setTexture(0, nullptr);
    device->deleteVertexShader(handle);
}

TEST_F(GfxSdlDraw, ReflectionCoordinatesOfANormalFacingTheCamera)
{
    // Variant 2 over declaration 2: position, normal, colour, packed coordinates.
    const std::uint32_t decl[6] = {GfxVsdStream(0),           GfxVsdReg(0, kVsdtFloat3),
                                   GfxVsdReg(1, kVsdtFloat3), GfxVsdReg(2, kVsdtColour),
                                   GfxVsdReg(3, kVsdtShort2), kVsdEnd};
    const std::uint32_t function[3] = {kGfxProgramVersion, GfxProgramId(0, 2), kGfxProgramEnd};
    std::uint32_t handle = 0;
    ASSERT_EQ(device->createVertexShader(decl, function, &handle, 0), kGfxOk);
    float c[96][4] = {};
    // Object x, y in pixels around (4, 4) of a tiny quad at z 5; the camera at the origin on z.
    c[49][0] = 1.0f / 32;
    c[50][1] = -1.0f / 24;
    c[51][2] = 0.1f;
    c[52][3] = 1.0f;
    c[84][0] = c[84][1] = 1.0f / 4096;
    c[85][0] = 1.0f;
    c[88][0] = 1.0f; // the camera's right and up axes, its position in w
    c[89][1] = 1.0f;
    c[90][0] = 1.0f;
    device->setVertexShaderConstant(0, c, 96);
    struct V
    {
        float x, y, z, nx, ny, nz;
        std::uint32_t colour;
        std::int16_t u, v;
    };
    // Pixels 31 and 32 of row 23 and 24 straddle clip (0, 0).
    const V quad[4] = {{-2, -2, 5, 0, 0, -1, 0xFFFFFFFFu, 0, 0},
                       {2, -2, 5, 0, 0, -1, 0xFFFFFFFFu, 0, 0},
                       {-2, 2, 5, 0, 0, -1, 0xFFFFFFFFu, 0, 0},
                       {2, 2, 5, 0, 0, -1, 0xFFFFFFFFu, 0, 0}};
    void* bits = nullptr;
    vb->lock(0, 0, &bits, kLockDiscard);
    std::memcpy(bits, quad, sizeof quad);
    vb->unlock();
    // A 3 x 3 texture whose centre texel alone is white: coordinates near (0.5, 0.5) pick it.
    std::vector<std::uint32_t> texels(9, 0xFF000000u);
    texels[4] = 0xFFFFFFFFu;
    device->setTexture(0, texture(3, 3, texels));
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->setTextureStageState(0, kTssColorArg1, kTaTexture);
    device->setStreamSource(0, vb, sizeof(V));
    ASSERT_EQ(device->setVertexShader(handle), kGfxOk);
    ASSERT_EQ(device->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
    EXPECT_EQ(pixel(32, 24), 0xFFFFFFu);
    device->setTexture(0, nullptr);
}

TEST_F(GfxSdlDraw, TextureTargetsWithTheirOwnDepthAndRectangleCopies)
{
    GfxTexture* rt = nullptr;
    ASSERT_EQ(device->createTexture(16, 16, 1, kUsageRenderTarget, kFormatA8R8G8B8, kPoolDefault, &rt),
              kGfxOk);
    GfxSurface* level = nullptr;
    GfxSurface* depth = nullptr;
    GfxSurface* back = nullptr;
    GfxSurface* ownDepth = nullptr;
    rt->getSurfaceLevel(0, &level);
    ASSERT_EQ(device->createDepthStencilSurface(16, 16, kFormatD24S8, 0, &depth), kGfxOk);
    device->getBackBuffer(&back);
    device->getDepthStencilSurface(&ownDepth);
    ASSERT_EQ(device->setRenderTarget(level, depth), kGfxOk);
    device->clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
    rect(0, 0, 8, 16, 0xFFFF0000u, 0.25f);
    rect(0, 0, 16, 16, 0xFF00FF00u, 0.75f);
    EXPECT_EQ(pixel(2, 2), Rgb(255, 0, 0)) << "the target's depth";
    EXPECT_EQ(pixel(12, 2), Rgb(0, 255, 0));
    // The device's own depth surface serves a texture target as well.
    ASSERT_EQ(device->setRenderTarget(level, ownDepth), kGfxOk);
    device->clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
    rect(0, 0, 8, 16, 0xFF0000FFu, 0.25f);
    rect(0, 0, 16, 16, 0xFF00FF00u, 0.75f);
    EXPECT_EQ(pixel(2, 2), Rgb(0, 0, 255));
    EXPECT_EQ(pixel(12, 2), Rgb(0, 255, 0));
    ASSERT_EQ(device->setRenderTarget(back, ownDepth), kGfxOk);
    const GfxRect r{8, 0, 16, 4};
    const GfxPoint p{40, 40};
    EXPECT_EQ(device->copyRects(level, &r, 1, back, &p), kGfxOk);
    EXPECT_EQ(pixel(41, 41), Rgb(0, 255, 0));
    const GfxRect outside{8, 0, 17, 4};
    EXPECT_EQ(device->copyRects(level, &outside, 1, back, &p), kGfxInvalidCall);

    GfxPresentParams pp;
    pp.backBufferWidth = kW;
    pp.backBufferHeight = kH;
    pp.backBufferFormat = kFormatA8R8G8B8;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = kFormatD24S8;
    device->endScene();
    back->release();
    ownDepth->release();
    level->release();
    rt->release();
    vb->release();
    vb = nullptr;
    EXPECT_NE(device->reset(pp), kGfxOk) << "the depth surface lives";
    depth->release();
    EXPECT_EQ(device->reset(pp), kGfxOk);
}

TEST_F(GfxSdlDraw, TheGammaRampActsInTheWindowOnly)
{
    GfxGammaRamp ramp;
    for (int i = 0; i < 256; ++i)
    {
        const double v = std::pow(i / 255.0, 1.0 / 1.8) * 65535.0;
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = static_cast<std::uint16_t>(v);
    }
    ASSERT_EQ(device->setGammaRamp(kSgrNoCalibration, ramp), kGfxOk);
    device->clear(kClearTarget, 0xFF808080u, 1.0f, 0);
    device->endScene();
    device->present();
    std::vector<std::uint32_t> shown;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(SdlGfx::readWindow(device, shown, w, h));
    ASSERT_GT(w, 10);
    EXPECT_EQ(shown[static_cast<std::size_t>(5 * w + 5)] & 0xFFFFFFu, Rgb(174, 174, 174));
    GfxDisplayMode desktop;
    gfx->adapterDisplayMode(0, desktop);
    GfxSurface* image = nullptr;
    ASSERT_EQ(device->createImageSurface(desktop.width, desktop.height, kFormatA8R8G8B8, &image), kGfxOk);
    ASSERT_EQ(device->getFrontBuffer(image), kGfxOk);
    GfxLockedRect locked;
    image->lockRect(locked);
    WindowRect client;
    ASSERT_TRUE(window.clientRect(client));
    const auto* px = static_cast<const std::uint32_t*>(locked.bits);
    EXPECT_EQ(px[(client.top + 5) * (locked.pitch / 4) + client.left + 5] & 0xFFFFFFu, Rgb(128, 128, 128));
    image->unlockRect();
    image->release();
    GfxGammaRamp back;
    device->getGammaRamp(back);
    EXPECT_EQ(back.red[128], ramp.red[128]);
    device->beginScene();
}

TEST_F(GfxSdlDraw, TheFrameCopyQuadCopiesEveryPixelOnBothPaths)
{
    // A picture whose every pixel differs from its neighbours.
    std::vector<std::uint32_t> texels(static_cast<std::size_t>(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            texels[static_cast<std::size_t>(y * kW + x)] = 0xFF000000u | Rgb(x * 4, y * 5, (x + y) % 7 * 30);
    device->setTexture(0, texture(kW, kH, texels));
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->setTextureStageState(0, kTssColorArg1, kTaTexture);
    device->setTextureStageState(0, kTssAddressU, kTaddressClamp);
    device->setTextureStageState(0, kTssAddressV, kTaddressClamp);
    const float du = 0.5f / kW;
    const float dv = 0.5f / kH;
    const auto check = [&](const char* path)
    {
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                bad += pixel(x, y) != (texels[static_cast<std::size_t>(y * kW + x)] & 0xFFFFFFu);
        EXPECT_EQ(bad, 0) << path;
    };
    // Fixed path: positions 0 to width - 0.5, left-bottom, right-bottom, left-top, right-top.
    const float r = kW - 0.5f;
    const float b = kH - 0.5f;
    const ScreenVertex fixed[4] = {{0, b, 0, 1, 0xFFFFFFFFu, du, 1 - dv},
                                   {r, b, 0, 1, 0xFFFFFFFFu, 1 - du, 1 - dv},
                                   {0, 0, 0, 1, 0xFFFFFFFFu, du, dv},
                                   {r, 0, 0, 1, 0xFFFFFFFFu, 1 - du, dv}};
    strip(fixed, 4);
    check("fixed");
    device->clear(kClearTarget, 0xFF000000u, 1.0f, 0);
    // Shader path: the pre-transformed program over the same positions in clip space (corners
    // at -1 and 1 would read the neighbouring texel on the right and bottom halves).
    const std::uint32_t decl[5] = {GfxVsdStream(0), GfxVsdReg(0, kVsdtFloat4), GfxVsdReg(1, kVsdtColour),
                                   GfxVsdReg(2, kVsdtFloat2), kVsdEnd};
    const std::uint32_t function[3] = {kGfxProgramVersion, kGfxProgramPreTransformed, kGfxProgramEnd};
    std::uint32_t handle = 0;
    ASSERT_EQ(device->createVertexShader(decl, function, &handle, 0), kGfxOk);
    const float cr = 1.0f - 1.0f / kW;
    const float cb = -1.0f + 1.0f / kH;
    const ScreenVertex clip[4] = {{-1, cb, 0, 1, 0xFFFFFFFFu, du, 1 - dv},
                                  {cr, cb, 0, 1, 0xFFFFFFFFu, 1 - du, 1 - dv},
                                  {-1, 1, 0, 1, 0xFFFFFFFFu, du, dv},
                                  {cr, 1, 0, 1, 0xFFFFFFFFu, 1 - du, dv}};
    void* bits = nullptr;
    vb->lock(0, 0, &bits, kLockDiscard);
    std::memcpy(bits, clip, sizeof clip);
    vb->unlock();
    device->setStreamSource(0, vb, sizeof(ScreenVertex));
    ASSERT_EQ(device->setVertexShader(handle), kGfxOk);
    ASSERT_EQ(device->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
    check("shader");
    device->setTexture(0, nullptr);
}

TEST_F(GfxSdlDraw, ManagedBuffersAndTexturesDrawTheSameAfterAReset)
{
    GfxVertexBuffer* managed = nullptr;
    ASSERT_EQ(device->createVertexBuffer(sizeof(ScreenVertex) * 4, 0, 0, kPoolManaged, &managed), kGfxOk);
    const ScreenVertex v[4] = {{2, 2, 0.5f, 1, 0xFF808080u, 0, 0},
                               {10, 2, 0.5f, 1, 0xFF808080u, 1, 0},
                               {2, 10, 0.5f, 1, 0xFF808080u, 0, 1},
                               {10, 10, 0.5f, 1, 0xFF808080u, 1, 1}};
    void* bits = nullptr;
    managed->lock(0, 0, &bits, 0);
    std::memcpy(bits, v, sizeof v);
    managed->unlock();
    device->setTexture(0, texture(1, 1, {0xFFC86432u}));
    device->setTextureStageState(0, kTssColorOp, kTopModulate2x);
    device->setTextureStageState(0, kTssColorArg2, kTaDiffuse);
    const auto draw = [&]
    {
        device->clear(kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
        device->setStreamSource(0, managed, sizeof(ScreenVertex));
        device->setVertexShader(0x144);
        EXPECT_EQ(device->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
        return pixel(5, 5);
    };
    const std::uint32_t before = draw();
    EXPECT_EQ(before, Rgb(201, 100, 50));
    device->endScene();
    vb->release();
    vb = nullptr;
    gfx->forceDeviceLoss();
    EXPECT_EQ(device->testCooperativeLevel(), kGfxDeviceLost);
    GfxPresentParams pp;
    pp.backBufferWidth = kW;
    pp.backBufferHeight = kH;
    pp.backBufferFormat = kFormatA8R8G8B8;
    pp.windowed = true;
    pp.enableAutoDepthStencil = true;
    pp.autoDepthStencilFormat = kFormatD24S8;
    ASSERT_EQ(device->reset(pp), kGfxOk);
    device->beginScene();
    EXPECT_EQ(draw(), before);
    device->endScene();
    managed->release();
    device->beginScene();
}

TEST_F(GfxSdlDraw, LitAndTextureMatrixVariantsAndTheFixedTextureTransform)
{
    // Left texel blue, right texel green.
    device->setTexture(0, texture(2, 1, {0xFF0000FFu, 0xFF00FF00u}));
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->setTextureStageState(0, kTssColorArg1, kTaTexture);
    float c[96][4] = {};
    c[49][0] = 2.0f / kW;
    c[49][3] = -1.0f;
    c[50][1] = -2.0f / kH;
    c[50][3] = 1.0f;
    c[51][2] = 1.0f;
    c[52][3] = 1.0f;
    c[84][0] = c[84][1] = c[84][2] = c[84][3] = 1.0f;
    c[85][0] = 1.0f;
    c[62][0] = c[62][1] = c[62][2] = 0.1f; // ambient, alpha 0.5
    c[62][3] = 0.5f;
    c[63][0] = c[63][1] = c[63][2] = 0.4f; // light 0: colour, direction
    c[64][2] = -1.0f;
    c[77][0] = c[77][1] = c[77][2] = c[77][3] = 1.0f;
    c[88][0] = 1.0f; // u + 0.5
    c[88][2] = 0.5f;
    c[89][1] = 1.0f;
    device->setVertexShaderConstant(0, c, 96);
    struct V
    {
        float x, y, z, nx, ny, nz;
        std::uint32_t colour;
        float u, v;
    };
    const auto quad = [&](float x0, float u)
    {
        const V q[4] = {{x0, 0, 0.5f, 0, 0, -1, 0xFF808080u, u, 0},
                        {x0 + 8, 0, 0.5f, 0, 0, -1, 0xFF808080u, u, 0},
                        {x0, 8, 0.5f, 0, 0, -1, 0xFF808080u, u, 0},
                        {x0 + 8, 8, 0.5f, 0, 0, -1, 0xFF808080u, u, 0}};
        void* bits = nullptr;
        vb->lock(0, 0, &bits, kLockDiscard);
        std::memcpy(bits, q, sizeof q);
        vb->unlock();
        device->setStreamSource(0, vb, sizeof(V));
        EXPECT_EQ(device->drawPrimitive(kPtTriangleStrip, 0, 2), kGfxOk);
    };
    // Variant 4 of set 0 over declaration 3: (ambient + light) x vertex colour = 0.5 x 0.502.
    const std::uint32_t decl3[6] = {GfxVsdStream(0),           GfxVsdReg(0, kVsdtFloat3),
                                    GfxVsdReg(1, kVsdtFloat3), GfxVsdReg(2, kVsdtColour),
                                    GfxVsdReg(3, kVsdtFloat2), kVsdEnd};
    const std::uint32_t lit[3] = {kGfxProgramVersion, GfxProgramId(0, 4), kGfxProgramEnd};
    const std::uint32_t texMatrix[3] = {kGfxProgramVersion, GfxProgramId(0, 16), kGfxProgramEnd};
    std::uint32_t hLit = 0;
    std::uint32_t hTex = 0;
    ASSERT_EQ(device->createVertexShader(decl3, lit, &hLit, 0), kGfxOk);
    ASSERT_EQ(device->createVertexShader(decl3, texMatrix, &hTex, 0), kGfxOk);
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg2);
    device->setTextureStageState(0, kTssColorArg2, kTaDiffuse);
    device->setVertexShader(hLit);
    quad(0, 0.25f);
    EXPECT_NEAR(static_cast<int>(pixel(3, 3) & 0xFF), 64, 1);
    // Variant 16: (u, v, 1, 0) through c88-c89 moves u from 0.25 to 0.75.
    device->setTextureStageState(0, kTssColorOp, kTopSelectArg1);
    device->setVertexShader(hTex);
    quad(8, 0.25f);
    EXPECT_EQ(pixel(11, 3), Rgb(0, 255, 0));

    // The fixed path: a COUNT2 texture transform does the same; DISABLE passes the coordinates.
    GfxMatrix m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    m.m[2][0] = 0.5f;
    device->setTransform(kTsTexture0, m);
    device->setTextureStageState(0, kTssTextureTransformFlags, kTtffCount2);
    const auto screenQuad = [&](float x0, float u)
    {
        const ScreenVertex q[4] = {{x0, 16, 0.5f, 1, 0xFFFFFFFFu, u, 0},
                                   {x0 + 8, 16, 0.5f, 1, 0xFFFFFFFFu, u, 0},
                                   {x0, 24, 0.5f, 1, 0xFFFFFFFFu, u, 0},
                                   {x0 + 8, 24, 0.5f, 1, 0xFFFFFFFFu, u, 0}};
        strip(q, 4);
    };
    screenQuad(0, 0.25f);
    device->setTextureStageState(0, kTssTextureTransformFlags, kTtffDisable);
    screenQuad(8, 0.25f);
    EXPECT_EQ(pixel(3, 19), Rgb(0, 255, 0));
    EXPECT_EQ(pixel(11, 19), Rgb(0, 0, 255));

    // Addressing past 1: wrap, mirror, border.
    device->setTextureStageState(0, kTssBorderColor, 0xFFFF0000u);
    const struct
    {
        std::uint32_t mode;
        float u;
        std::uint32_t expected;
    } kAddress[] = {{kTaddressWrap, 1.25f, Rgb(0, 0, 255)},
                    {kTaddressMirror, 1.25f, Rgb(0, 255, 0)},
                    {kTaddressClamp, 1.25f, Rgb(0, 255, 0)},
                    {kTaddressBorder, 1.5f, Rgb(255, 0, 0)}};
    float x = 16;
    for (const auto& a : kAddress)
    {
        device->setTextureStageState(0, kTssAddressU, a.mode);
        screenQuad(x, a.u);
        EXPECT_EQ(pixel(static_cast<int>(x) + 3, 19), a.expected) << "address " << a.mode;
        x += 8;
    }
    device->setTexture(0, nullptr);
}
