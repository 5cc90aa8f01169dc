// The render-state, stage-state, texture and constant caches, the defaults they start from, the
// shader selection by registry index and the gamma ramp.
#include "Platform/pc/PlatformFixture.h"

#include "Host/GfxStates.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCStateCache.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"
#include "support/DebugPrintCapture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using namespace host;

namespace
{

// Checks which state calls reach a null graphics device and what the caches hold afterwards. A
// test creates the device through the fixture, usually clears the call log, drives the screen,
// material, scene or display code, then reads the log and the device's own state back. The log
// shows what was sent and in what order, and the device and cache getters show the values that
// resulted. Creating the device already logs the default states, so a test that expects silence
// has to clear the log first.
class StateCache : public PlatformTest
{
protected:
    // Returns void because the ASSERT macros need that, so the device is handed over through dev.
    // A test calls it before it touches dev, and may call it again with another profile after
    // releasing the screen.
    void Device(const NullGfxProfile& profile = GfxProfileBuilder::Standard())
    {
        Host(profile);
        ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
        dev = gfx->device();
        ASSERT_NE(dev, nullptr);
    }
    // Keeps the log order, so positions in the result can be compared with the expected send
    // order. Other calls, such as shader constants and gamma ramps, are dropped.
    std::vector<std::string> Sent() const
    {
        std::vector<std::string> out;
        // rfind with position 0 matches only at the start of the line. The space that ends each
        // prefix keeps "setTexture " from also matching setTextureStageState lines.
        for (const std::string& l : gfx->log())
            if (l.rfind("setTextureStageState ", 0) == 0 || l.rfind("setRenderState ", 0) == 0 ||
                l.rfind("setTexture ", 0) == 0)
                out.push_back(l);
        return out;
    }
    // Null until Device() has run. A pointer kept from before a release is stale, so Device()
    // fetches it again.
    NullGfxDevice* dev = nullptr;
};

} // namespace

TEST_F(StateCache, ResetSendsTheStageStatesThenTheRenderStatesInTheirOrder)
{
    Device();
    const std::vector<std::string> sent = Sent();
    // Four stages of 27 states fill entries 0 to 107 and the 60 render states fill 108 to 167. The
    // size is asserted first because the checks below index straight into the list.
    ASSERT_GE(sent.size(), 4u * 27u + 60u);
    // Each number from 1 to 28 except 12 appears once, in send order rather than numeric order.
    const std::uint32_t stageOrder[] = {13, 14, 25, 16, 17, 18, 19, 20, 21, 1,  26, 2,  3, 4,
                                        27, 5,  6,  28, 24, 7,  8,  10, 9,  22, 23, 11, 15};
    // Stage s starts at entry s * 27, so stage 2 begins at entry 54 with state 13. The space after
    // the state number keeps 1 from matching 13.
    for (std::uint32_t s = 0; s < 4; ++s)
        for (std::size_t i = 0; i < 27; ++i)
            EXPECT_EQ(sent[s * 27 + i].rfind("setTextureStageState " + std::to_string(s) + " " +
                                                 std::to_string(stageOrder[i]) + " ",
                                             0),
                      0u)
                << sent[s * 27 + i];
    EXPECT_EQ(sent[108], "setRenderState 23 4") << "ZFUNC LESSEQUAL first";
    EXPECT_EQ(sent[108 + 59], "setRenderState 162 4294967295") << "MULTISAMPLEMASK last";
    // These states must stay out of the log. The trailing space matters here too: without it 16
    // would match the line for state 162, which is sent.
    for (const std::string& l : sent)
        for (std::uint32_t cacheOnly : {10u, 16u, 132u, 136u, 140u, 152u, 153u, 170u})
            EXPECT_NE(l.rfind("setRenderState " + std::to_string(cacheOnly) + " ", 0), 0u) << l;
    // Stage 0 modulates texture by current and takes alpha from the diffuse colour; 1-3 are off.
    EXPECT_EQ(dev->stageState(0, kTssColorOp), kTopModulate);
    EXPECT_EQ(dev->stageState(0, kTssColorArg1), kTaTexture);
    EXPECT_EQ(dev->stageState(0, kTssColorArg2), kTaCurrent);
    EXPECT_EQ(dev->stageState(0, kTssAlphaOp), kTopSelectArg1);
    EXPECT_EQ(dev->stageState(0, kTssAlphaArg1), kTaDiffuse);
    EXPECT_EQ(dev->stageState(2, kTssColorOp), kTopDisable);
    EXPECT_EQ(dev->stageState(3, kTssTexCoordIndex), 3u);
    EXPECT_EQ(dev->renderState(kRsAmbient), 0x00101010u);
    EXPECT_EQ(dev->renderState(kRsCullMode), kCullCcw);
    // 0x3F800000 is the bit pattern of 1.0f, not the integer 1.
    EXPECT_EQ(PCScreen::Caches().RenderState(kRsFogDensity), 0x3F800000u) << "float states hold float bits";
    EXPECT_EQ(PCScreen::Caches().RenderState(kRsLastPixel), 1u) << "cache-only states are set in the cache";
}

TEST_F(StateCache, OnlyChangesReachTheDeviceAndWholeSendsResendEverything)
{
    Device();
    // The materials below take a texture handle, so the texture manager comes up first and is
    // closed last.
    ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
    EngineMaterialManager::Init(HeapManager::GetHeap(HEAP_RENDER));
    TextureHandle tex = EngineTextureManager::Register_DynamicTexture("t", 1);
    // Both materials share one texture, so switching between them should show only what differs in
    // their own states.
    const MaterialHandle a = EngineMaterialManager::Register_Material(tex, 3, 0, __FILE__, __LINE__);
    const MaterialHandle b = EngineMaterialManager::Register_Material(tex, 3, 1, __FILE__, __LINE__);
    EngineMaterialManager::Set_BlendMode(b, 4);
    PCStateCache* cache = PCScreen::StateCache();

    gfx->clearLog();
    cache->SetRenderState(kRsZFunc, kCmpLessEqual);
    cache->SetTextureStageState(1, kTssColorOp, kTopDisable);
    EXPECT_TRUE(Sent().empty()) << "values the device already holds";

    // This first apply may send anything. It only brings the device to material a, so that the
    // repeat after the clear has nothing left to change.
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(a));
    gfx->clearLog();
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(a));
    EXPECT_TRUE(Sent().empty()) << "the same material again sends nothing";
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(b));
    const std::size_t changed = Sent().size();
    EXPECT_GT(changed, 0u);
    EXPECT_LT(changed, 12u) << "only the blend mode's states differ";

    gfx->clearLog();
    EngineMaterialManager::ApplyMaterialFull(EngineMaterialManager::Get(a));
    const std::vector<std::string> full = Sent();
    // The minimum is 4 textures, 108 stage states and 60 render states, 172 lines, even though
    // material b differed from a in only a few of them.
    EXPECT_GE(full.size(), 4u + 4u * 27u + 60u) << "textures, every stage state and every render state";
    EXPECT_EQ(std::count(full.begin(), full.end(), "setRenderState 23 4"), 1) << "ZFUNC resent once";

    EngineMaterialManager::Close();
    EngineTextureManager::Close();
}

TEST_F(StateCache, ConstantsSendTheTailFromTheFirstChangeAndRefuseRunsPastTheEnd)
{
    Device();
    float v[8][4] = {};
    for (int i = 0; i < 8; ++i)
        v[i][0] = static_cast<float>(i);
    // Fills registers 10 to 17 in both cache and device, so the next call has known values to
    // compare with.
    ASSERT_EQ(PCScreen::SetVertexShaderConstants(10, v, 8), kGfxOk);
    gfx->clearLog();
    v[2][3] = 5.0f;
    EXPECT_EQ(PCScreen::SetVertexShaderConstants(10, v, 8), kGfxOk);
    // Row 2 of a run starting at 10 is register 12, and the send goes on to the end of the run: 8
    // - 2 = 6 registers, although 13 to 17 did not change.
    EXPECT_EQ(gfx->log(), std::vector<std::string>{"setVertexShaderConstant 12 6"});
    EXPECT_EQ(std::bit_cast<float>(dev->constant(12)[3]), 5.0f);
    gfx->clearLog();
    EXPECT_EQ(PCScreen::SetVertexShaderConstants(10, v, 8), kGfxOk);
    EXPECT_TRUE(gfx->log().empty()) << "all equal: nothing sent";

    DebugPrintCapture messages;
    // Register 94 is the first one the "past register 95" run would touch, so a partial copy
    // before the refusal would put 1.0 there.
    const std::uint32_t before = PCScreen::Caches().Constants()[94][0];
    float four[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    struct Bad
    {
        const char* what;
        int first;
        int count;
    };
    // The first case would cover registers 94 to 97, two past the end.
    const Bad kBad[] = {{"past register 95", 94, 4}, {"negative first", -1, 1}, {"negative count", 3, -2}};
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        // Cleared on each pass so that each refused call must account for exactly one message.
        messages.clear();
        EXPECT_EQ(PCScreen::SetVertexShaderConstants(c.first, four, c.count), kGfxInvalidCall);
        EXPECT_EQ(messages.lines().size(), 1u);
    }
    EXPECT_TRUE(gfx->log().empty()) << "nothing sent";
    EXPECT_EQ(PCScreen::Caches().Constants()[94][0], before) << "the cache is unchanged";
    // 92 + 4 = 96 is the largest end allowed, the boundary next to the refused 94 + 4.
    EXPECT_EQ(PCScreen::SetVertexShaderConstants(92, four, 4), kGfxOk) << "registers 92-95 fit";
}

TEST_F(StateCache, ShaderByIndexTakesTheHandleTheIndexOrNone)
{
    Device();
    const std::uint32_t* decl = SceneLocal::kFixedDeclarations[SceneLocal::kColourShader];
    // The returned value is the registry index. The rest of the test relies on these two landing
    // at 0 and 1.
    ASSERT_EQ(Scene::CreateVertexShader(decl, SceneLocal::Program(SceneLocal::kFirstFixedProgram), 0), 0);
    ASSERT_EQ(Scene::CreateVertexShader(decl, SceneLocal::Program(0), 0), 1);
    const std::uint32_t handle = Scene::VertexShaderHandle(1);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(handle & 1, 1u) << "handles are odd";
    EXPECT_EQ(PCScreen::SetVertexShaderByIndex(1), kGfxOk);
    EXPECT_EQ(dev->vertexShader(), handle);
    // A recreation the device refuses leaves entry 1 without a handle: its index is a format.
    gfx->profile().failCreateAt = gfx->creates + 2;
    // Entry 0 uses the first creation from here and entry 1 the second, which is the one set to
    // fail.
    Scene::RecreateVertexShaders();
    EXPECT_EQ(Scene::VertexShaderHandle(1), 0u);
    // With no handle stored, the index itself goes to the device, which is why the log shows 0x1.
    PCScreen::SetVertexShaderByIndex(1);
    EXPECT_EQ(gfx->log().back(), "setVertexShader 0x1 refused");
    PCScreen::SetVertexShaderByIndex(2);
    EXPECT_EQ(gfx->log().back(), "setVertexShader 0xFFFFFFFF refused") << "beyond the registry";
    EXPECT_NE(dev->drawPrimitive(kPtTriangleList, 0, 1), kGfxOk) << "no shader is current";
    SceneLocal::ReleaseVertexShaders();
}

TEST_F(StateCache, GammaRampFromTheSetting)
{
    struct Case
    {
        const char* what;
        std::uint32_t caps2;
        std::uint32_t flags;
    };
    const Case kCases[] = {{"calibrating adapter", kCaps2CanCalibrateGamma, kSgrCalibrate},
                           {"adapter without calibration", 0, kSgrNoCalibration}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // The loop needs a new device on each pass because the calibration capability is part of
        // the profile it is created with.
        PCScreen::Release();
        Device(GfxProfileBuilder(GfxProfileBuilder::Standard()).Caps2(c.caps2).Build());
        gfx->clearLog();
        PCDisplay::ApplyGammaRamp(-10.0f);
        EXPECT_TRUE(gfx->log().empty()) << "no positive gamma: the ramp stays";
        PCDisplay::ApplyGammaRamp(1.0f);
        ASSERT_EQ(gfx->log().back(), "setGammaRamp " + std::to_string(c.flags));
        const GfxGammaRamp& r = dev->gammaRamp();
        EXPECT_EQ(r.red[0], 0);
        // The curve gives about 3016.5 here and 44686.8 at entry 128. The fraction is dropped,
        // which is also why the loop below allows a difference of 1.
        EXPECT_EQ(r.red[1], 3016);
        EXPECT_EQ(r.red[128], 44686);
        EXPECT_EQ(r.red[255], 65535);
        for (int i = 0; i < 256; ++i)
        {
            const double want = std::pow(i / 255.0, 1.0 / 1.8) * 65535.0;
            EXPECT_NEAR(r.green[i], want, 1.0) << i;
            EXPECT_EQ(r.blue[i], r.red[i]);
        }
        PCDisplay::ApplyGammaRamp(0.3846f);
        // An exact identity ramp would hold 128 * 257 = 32896 at this entry, one more than
        // expected here.
        EXPECT_EQ(dev->gammaRamp().red[128], 32895) << "about the identity";
    }
}
