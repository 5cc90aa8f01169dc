// The material manager: sharing by key, handle checks, limits, setters, and the states sent at
// the PCStateCache seam.
#include "Platform/pc/PlatformFixture.h"

#include "Host/GfxStates.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "support/DebugPrintCapture.h"
#include "support/RecordingStateCache.h"

#include <string>

using namespace host;

namespace
{

// Each test begins with a device, both managers running, one registered texture and an empty
// message list, so handle numbers, counts and messages come from the test body alone.
class MaterialManager : public PlatformTest
{
protected:
    // The order matters: the device comes first, then the texture manager, then the material
    // manager, and the texture last because Reg falls back on it. A failed ASSERT here makes gtest
    // skip the test body, but TearDown still runs.
    void SetUp() override
    {
        PlatformTest::SetUp();
        Host(GfxProfileBuilder::Standard());
        ASSERT_EQ(PCScreen::CreateDevice(), kGfxOk);
        ASSERT_TRUE(EngineTextureManager::Init(HeapManager::GetHeap(HEAP_RENDER)));
        EngineMaterialManager::Init(HeapManager::GetHeap(HEAP_RENDER));
        ASSERT_TRUE(EngineMaterialManager::Initialised());
        tex = EngineTextureManager::Register_DynamicTexture("t", 1);
        messages.clear();
    }
    // Closes in the reverse order of SetUp, so the materials go while the textures that carry
    // their lists still exist.
    void TearDown() override
    {
        EngineMaterialManager::Close();
        EngineTextureManager::Close();
        PlatformTest::TearDown();
    }
    // A null texture is replaced by the fixture's own, so this helper cannot be used to register a
    // null texture; the test that needs one calls Register_Material directly.
    MaterialHandle Reg(int layer, std::uint32_t user = 0, TextureHandle t = nullptr)
    {
        return EngineMaterialManager::Register_Material(t ? t : tex, layer, user, __FILE__, __LINE__);
    }
    TextureHandle tex = nullptr;
    DebugPrintCapture messages;
};

} // namespace

TEST_F(MaterialManager, SharedByKeyAndFreedLastInFirstOut)
{
    const MaterialHandle def = EngineMaterialManager::DefaultHandle();
    EXPECT_EQ(def, 0);
    MaterialHandle a = Reg(3);
    MaterialHandle b = Reg(3);
    EXPECT_EQ(a, b);
    // The count is in the low ten bits of refCount, hence the mask 0x3FF, and two registrations of
    // one key give 2.
    EXPECT_EQ(EngineMaterialManager::Get(a)->refCount & 0x3FF, 2);
    EXPECT_NE(Reg(4), a) << "another layer";
    EXPECT_NE(Reg(3, 7), a) << "another user value";
    // Reg(3, 7) finds the material made by the previous check, so it adds a reference and leaves
    // the list as it was; the order in which the two arguments are evaluated does not matter.
    EXPECT_EQ(tex->materialLists[3], Reg(3, 7)) << "the newest heads the texture's list";
    // Two references are held. Releasing b leaves one and returns false, with b still holding its
    // number; releasing a drops the last one, returns true and sets a to the default handle. That
    // is why the stale number is then taken from b.
    EXPECT_FALSE(EngineMaterialManager::UnRegister_Material(&b));
    EXPECT_TRUE(EngineMaterialManager::UnRegister_Material(&a));
    EXPECT_EQ(a, def);
    const MaterialHandle freed = b;
    EXPECT_FALSE(EngineMaterialManager::CheckHandle(freed));
    EXPECT_TRUE(messages.has(
        "EngineMaterialManager::FATAL - INVALID MaterialHandle (handle=" + std::to_string(freed) + ")\n"));
    EXPECT_EQ(Reg(9), freed) << "a freed handle is taken again first";
    const std::string key = EngineMaterialManager::Get(Reg(9))->key;
    EXPECT_EQ(key.rfind("l9t", 0), 0u);
    EXPECT_NE(key.find("u0"), std::string::npos);
}

TEST_F(MaterialManager, HandleChecksAndTheDefaultMaterial)
{
    const MaterialHandle def = EngineMaterialManager::DefaultHandle();
    // Handles below and above the table. Both calls must print one message, two per round, and the
    // refused release must leave the caller's handle as it was.
    for (MaterialHandle h : {MaterialHandle{-1}, MaterialHandle{896}, MaterialHandle{30000}})
    {
        SCOPED_TRACE(h);
        messages.clear();
        MaterialHandle copy = h;
        EXPECT_FALSE(EngineMaterialManager::UnRegister_Material(&copy));
        EXPECT_EQ(copy, h);
        EngineMaterialManager::Set_BlendMode(h, 3);
        EXPECT_EQ(messages.count("INVALID MaterialHandle"), 2);
    }
    // Releasing the default handle returns false however often it is done, and the material stays
    // available as the fallback for failed registrations.
    MaterialHandle d = def;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(EngineMaterialManager::UnRegister_Material(&d));
    EXPECT_NE(EngineMaterialManager::Get(def), nullptr) << "only Close frees the default material";
    // Textures that are none, all ones or freed get the default material.
    TextureHandle gone = EngineTextureManager::Register_DynamicTexture("gone", 1);
    // A second copy of the handle is needed because UnRegister_Texture gets the address of gone
    // and may overwrite it; keep still holds the freed value.
    TextureHandle keep = gone;
    EngineTextureManager::UnRegister_Texture(&gone);
    messages.clear();
    EXPECT_EQ(Reg(0, 0, TextureNone()), def);
    EXPECT_EQ(EngineMaterialManager::Register_Material(nullptr, 0, 0, __FILE__, __LINE__), def);
    EXPECT_EQ(Reg(0, 0, keep), def);
    EXPECT_EQ(messages.count("INVALID TextureHandle"), 2);
    EXPECT_EQ(messages.count("Bad Sentinel"), 1);
}

TEST_F(MaterialManager, TableAndCountLimits)
{
    std::vector<MaterialHandle> made;
    // Starts at 1 because the default material already takes a place: kMaxMaterials - 1 distinct
    // user values fill the rest, and the next new key falls back to the default handle.
    for (int i = 1; i < kMaxMaterials; ++i)
        made.push_back(Reg(1, static_cast<std::uint32_t>(i)));
    EXPECT_EQ(EngineMaterialManager::Count(), kMaxMaterials);
    EXPECT_EQ(Reg(1, 5000), EngineMaterialManager::DefaultHandle());
    EXPECT_TRUE(messages.has("EngineMaterialManager::FATAL Maximum Number of Materials exceeded\n"));
    EXPECT_EQ(Reg(1, 1), made[0]) << "an existing key still succeeds";
    // made[5] has one reference, so releasing it frees a place, and the new key (2, 77) below can
    // be registered. made[0] would not do, as the line above gave it a second reference.
    EXPECT_TRUE(EngineMaterialManager::UnRegister_Material(&made[5]));

    // 1,025 registrations of one key: the count stops at 1023 and the material stays.
    messages.clear();
    MaterialHandle h = -1;
    // The first 1023 calls raise the count to its ten-bit maximum; calls 1024 and 1025 leave it
    // there and print the overflow message, hence the two messages expected.
    for (int i = 0; i < 1025; ++i)
        h = Reg(2, 77);
    EXPECT_EQ(EngineMaterialManager::Get(h)->refCount & 0x3FF, 1023);
    EXPECT_EQ(messages.count("reference count overflow (l2t"), 2);
    // More releases than there were registrations, and the material must survive them: once the
    // count has reached its maximum it no longer tells how many users remain. A fresh copy is
    // passed each time so that h keeps its value.
    for (int i = 0; i < 1100; ++i)
    {
        MaterialHandle copy = h;
        EngineMaterialManager::UnRegister_Material(&copy);
    }
    EXPECT_NE(EngineMaterialManager::Get(h), nullptr) << "kept until Clean";
}

TEST_F(MaterialManager, Setters)
{
    const MaterialHandle h = Reg(5);
    EngineMaterial* m = EngineMaterialManager::Get(h);
    EXPECT_EQ(m->word1, 0x78u);
    EXPECT_EQ(m->word2 & 31, 2u);
    EXPECT_EQ((m->word3 >> 4) & 0xFF, 192u);
    EXPECT_EQ((m->word4 >> 4) & 7, 5u);
    // word1 starts as 0x78, which has bits 3 to 6 set, so finding bit 6 clear shows that mode 14
    // cleared it.
    EngineMaterialManager::Set_BlendMode(h, 14);
    EXPECT_FALSE(m->word1 & (1u << 6));
    EXPECT_EQ(m->colourWriteOff, 0xFF000000u);
    EngineMaterialManager::Set_BlendMode(h, 13);
    EXPECT_EQ(m->destAlphaMode, 1);
    EngineMaterialManager::Set_ZTest(h, false);
    EXPECT_TRUE(m->word3 & (1u << 16)) << "depth testing stays on";
    EXPECT_EQ((m->word3 >> 17) & 7, 1u) << "with the compare ALWAYS";
    // The argument 1 is not stored as it is: the low two bits of word4 must read 2.
    EngineMaterialManager::Set_TextureWrap(h, 1);
    EXPECT_EQ(m->word4 & 3, 2u);
    // The expected low 20 bits are 0x360AD: 1 at bit 0, 6 at bit 1, 10 at bit 4, 2 at bit 12, then
    // bits 14, 16 and 17. Bits 15, 18 and 19 must be clear, so the depth part is the same pattern
    // that Set_ZTest(false) left: testing on, compare 1.
    EngineMaterialManager::Set_DepthAlphaState(h, true, 6, 10, 2, true, false, false, 4);
    EXPECT_EQ(m->word3 & 0xFFFFF,
              1u | (6u << 1) | (10u << 4) | (2u << 12) | (1u << 14) | (1u << 16) | (1u << 17));
}

// What ApplyMaterialFull and two ApplyMaterial calls send, in order, at the seam.
TEST_F(MaterialManager, AppliedStatesAtTheSeam)
{
    // Two layers with the same blend mode, so that going from a to b later changes the material
    // but not the blend.
    const MaterialHandle a = Reg(1);
    const MaterialHandle b = Reg(2);
    EngineMaterialManager::Set_BlendMode(a, 7);
    EngineMaterialManager::Set_BlendMode(b, 7);
    RecordingStateCache cache;
    EngineMaterialManager::ApplyMaterialFull(
        EngineMaterialManager::Get(EngineMaterialManager::DefaultHandle()));
    // The whole vector is compared, so order and repeats count: "rs 27 1" is expected twice. The
    // closing three "apply" entries belong to the full application and are absent from the list
    // for ApplyMaterial below.
    const std::vector<std::string> full = {
        "tex 0 set",
        "tss 0 16 2",
        "tss 0 17 2",
        "tss 0 18 1",
        "tss 0 19 0",
        "rs 14 1",
        "rs 7 1",
        "rs 23 4",
        "tss 0 13 3",
        "tss 0 14 3",
        "rs 28 0",
        "rs 24 192",
        "rs 47 0",
        "rs 168 15",
        "rs 19 5",
        "rs 20 6",
        "rs 27 1",
        "rs 128 0",
        "rs 129 0",
        "rs 130 0",
        "rs 131 0",
        "tss 0 1 5",
        "tss 0 2 2",
        "tss 0 3 0",
        "tss 0 4 4",
        "tss 0 5 2",
        "tss 0 6 0",
        "rs 25 7",
        "rs 27 1",
        "rs 15 0",
        "rs 52 0",
        "rs 54 1",
        "rs 55 1",
        "rs 57 0",
        "rs 56 8",
        "apply textures",
        "apply stage states",
        "apply render states",
    };
    EXPECT_EQ(cache.calls, full);

    cache.calls.clear();
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(a));
    const std::vector<std::string> first = {
        "rs 14 1",    "tss 0 19 0", "rs 47 0",    "rs 24 192",  "rs 168 15",  "rs 128 0",
        "rs 129 0",   "rs 130 0",   "rs 131 0",   "rs 171 1",   "tss 0 1 5",  "tss 0 2 2",
        "tss 0 3 0",  "tss 0 4 4",  "tss 0 5 2",  "tss 0 6 0",  "rs 19 5",    "rs 20 2",
        "rs 27 1",    "rs 27 1",    "rs 15 0",    "rs 28 0",    "tex 0 none", "tss 0 13 3",
        "tss 0 14 3", "tss 0 16 2", "tss 0 17 2", "tss 0 18 1", "tss 0 21 4", "rs 7 1",
        "rs 23 4",    "rs 52 0",    "rs 54 1",    "rs 55 1",    "rs 57 0",    "rs 56 8",
    };
    EXPECT_EQ(cache.calls, first) << "the alpha function was sent by the full application";
    cache.calls.clear();
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(b));
    EXPECT_EQ(cache.Count("rs 19 "), 0) << "the same blend mode sends no blend record";
    EXPECT_EQ(cache.Count("rs 171 "), 0);
    // Makes the manager forget what it sent last. Without it the second application of b would
    // again leave out the blend record, and also state 25, which the full application had sent
    // before.
    EngineMaterialManager::ResetStateCache();
    cache.calls.clear();
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(b));
    EXPECT_EQ(cache.Count("rs 19 "), 1) << "after a reset the record is sent again";
    EXPECT_EQ(cache.Count("rs 25 "), 1);
}

TEST_F(MaterialManager, SixteenBitDisplaysFallBack)
{
    // The blend factors depend on the screen's depth when the material is applied: mode 5 gives
    // zero and one at 16 bits, and a source factor of destination alpha at 32.
    Screen().bitDepth = 16;
    EngineMaterialManager::ResetStateCache();
    const MaterialHandle h = Reg(1);
    EngineMaterialManager::Set_BlendMode(h, 5);
    RecordingStateCache cache;
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(h));
    EXPECT_EQ(cache.RenderState(kRsSrcBlend), kBlendZero);
    EXPECT_EQ(cache.RenderState(kRsDestBlend), kBlendOne);
    Screen().bitDepth = 32;
    // The same material is applied again, so without this reset its unchanged blend mode would
    // send no record and the new depth would not show.
    EngineMaterialManager::ResetStateCache();
    cache.calls.clear();
    EngineMaterialManager::ApplyMaterial(EngineMaterialManager::Get(h));
    EXPECT_EQ(cache.RenderState(kRsSrcBlend), kBlendDestAlpha);
}
