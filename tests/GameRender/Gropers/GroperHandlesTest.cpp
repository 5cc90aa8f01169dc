// Groper handles bound to material scripts: a handle acquired before its script draws plain,
// binds when the file arrives and draws one pass per stage, and draws plain again once the file
// goes; stages that differ only in states the key's low bits leave out keep their own materials;
// a later duplicate's file leaves the first file's material bound.
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"

#include "Memory/MallocMemory.h"
#include "Platform/pc/SceneFixture.h"
#include "Resource/ResourceManager.h"
#include "datawriters/GroperWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Starts a scene and the groper component for each test, with "fx" as the resource category.
// Script text goes in through the file handler, handles come from GroperDirector, and a drawn
// frame comes back as dump lines whose material ids are compared with those the director reports.
// A test passes Unload the string it gave Load. The component works with the fixture's own memory,
// so TearDown shuts it down before that memory goes.
class GroperHandles : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Start();
        GropersComponent::Get().Init(&memory);
        ResourceManager::SetCategory("fx");
        // One update at time 0 runs before any draw, so tests that don't set a time themselves
        // start from a known clock.
        const std::uint64_t now = 0;
        GropersComponent::Get().Update(nullptr, &now);
    }
    void TearDown() override
    {
        // A dump's context is a vector local to one draw, so no callback may stay installed past
        // it.
        Scene::SetFrameDump(nullptr, nullptr);
        GropersComponent::Get().Shutdown();
        ResourceManager::SetCategory(nullptr);
        SceneTest::TearDown();
    }
    void Load(std::string& text) { handler.OnLoad(text.data(), static_cast<std::uint32_t>(text.size())); }
    void Unload(std::string& text) { handler.OnUnload(text.data(), static_cast<std::uint32_t>(text.size())); }
    // Static, so that it can be passed as a plain callback; the vector travels through the context
    // pointer. The search from position 0 accepts "rec " only at the start of a line, which drops
    // the other lines of the dump.
    static void Collect(void* context, const char* line)
    {
        if (std::string(line).rfind("rec ", 0) == 0)
            static_cast<std::vector<std::string>*>(context)->push_back(line);
    }
    // The records one DrawMesh of a handle queues in a frame.
    std::vector<std::string> Draw(std::uint16_t handle)
    {
        std::vector<std::string> records;
        // The dump is installed before Begin and removed after End, so it covers the whole frame
        // and does not outlive the local vector it fills. An empty result means the handle drew
        // nothing.
        Scene::SetFrameDump(&Collect, &records);
        EXPECT_TRUE(Scene::Begin());
        FullScreen();
        const Matrix44* m = Scene::PushMatrix(Matrix44_Identity());
        GropersComponent::Get().DrawMesh(handle, Quad(0, 0, 10, 10), m, nullptr, 0);
        Scene::End();
        Scene::SetFrameDump(nullptr, nullptr);
        return records;
    }
    // Cuts "material=12" out of a record, up to the next space or the end of the line. The record
    // must hold a material field: without one, substr throws.
    static std::string MaterialOf(const std::string& record)
    {
        const std::size_t at = record.find("material=");
        return record.substr(at, record.find(' ', at) - at);
    }

    MallocMemory memory;
    GroperFileHandler handler;
};

} // namespace

TEST_F(GroperHandles, AHandleBindsWhenItsScriptArrivesAndDrawsPlainWhenItGoes)
{
    // Acquired before any file is loaded. Handle 0 stands for failure here, so the test stops on
    // it.
    const std::uint16_t h = GroperDirector::Acquire(0, "glow", 30);
    ASSERT_NE(h, 0);
    // The same three arguments give the same slot and count a second reference, which is why h is
    // released twice at the end.
    EXPECT_EQ(GroperDirector::Acquire(0, "glow", 30), h);
    EXPECT_EQ(GroperDirector::References(h), 2);
    // The layer is part of what identifies a slot: 31 in place of 30 gives a second handle to the
    // same script name.
    const std::uint16_t other = GroperDirector::Acquire(0, "glow", 31);
    EXPECT_NE(other, h);
    EXPECT_FALSE(GroperDirector::HasScript(h));
    ASSERT_EQ(Draw(h).size(), 1u) << "plain: one pass";

    std::string text = GroperWriter::Write(
        {{"glow",
          {{{"MAP red", "ALPHAMODE COPYRGB"}}, {{"MAP blue", "BLENDFUNC ADD", "TCMOD SCROLL 1 0"}}}}});
    // The load has to find handles that already exist: both h and other bind by name, without
    // being acquired again.
    Load(text);
    ASSERT_TRUE(GroperDirector::HasScript(h));
    EXPECT_TRUE(GroperDirector::HasScript(other));
    const std::vector<std::string> passes = Draw(h);
    ASSERT_EQ(passes.size(), 2u) << "one pass per stage";
    // Passes come out in stage order, so record 0 is compared with stage 0 and record 1 with stage
    // 1.
    EXPECT_EQ(MaterialOf(passes[0]), "material=" + std::to_string(GroperDirector::GetStageMaterial(h, 0, 0)));
    EXPECT_EQ(MaterialOf(passes[1]), "material=" + std::to_string(GroperDirector::GetStageMaterial(h, 1, 0)));
    EXPECT_NE(GroperDirector::GetStageMaterial(h, 0, 0), GroperDirector::GetStageMaterial(other, 0, 0))
        << "layer 31 registers its own stage materials";

    // The file goes while both handles are still held. They stay valid and fall back to the
    // handle's own material, the one GetMaterial returns.
    Unload(text);
    EXPECT_FALSE(GroperDirector::HasScript(h));
    const std::vector<std::string> plain = Draw(h);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(MaterialOf(plain[0]), "material=" + std::to_string(GroperDirector::GetMaterial(h)));
    // Two releases match the two acquires of h and one matches other; a single one left out would
    // keep SlotsInUse above 0.
    GroperDirector::Release(h);
    GroperDirector::Release(h);
    GroperDirector::Release(other);
    EXPECT_EQ(GroperDirector::SlotsInUse(), 0);
    EXPECT_EQ(Draw(h).size(), 0u) << "a free slot draws nothing";
}

TEST_F(GroperHandles, StagesKeepTheirOwnStatesAndIdenticalStagesShareAMaterial)
{
    // LAYER cancels the stage's index, so the layers come out equal: 30 + 0 + 0, 30 + 1 - 1 and 30
    // + 2 - 2. Without that, the layer alone would keep the materials apart and the alpha states
    // would go untested.
    std::string text = GroperWriter::Write({{"tests",
                                             {{{"MAP t", "ALPHAFUNC GT0"}},
                                              {{"MAP t", "ALPHAFUNC GE128", "LAYER -1"}},
                                              {{"MAP t", "ALPHAFUNC GT0", "LAYER -2"}}}}});
    Load(text);
    const std::uint16_t h = GroperDirector::Acquire(0, "tests", 30);
    ASSERT_TRUE(GroperDirector::HasScript(h));
    // All three stages register at layer 30: GT0 and GE128 are both GREATER, with references 0 and 64.
    const MaterialHandle a = GroperDirector::GetStageMaterial(h, 0, 0);
    const MaterialHandle b = GroperDirector::GetStageMaterial(h, 1, 0);
    const MaterialHandle c = GroperDirector::GetStageMaterial(h, 2, 0);
    // Stops here if the two share a material, since the reference checks below would then read the
    // same entry twice.
    ASSERT_NE(a, b);
    EXPECT_EQ(a, c) << "identical stages share one material";
    // The alpha reference sits in the eight bits from bit 4 of word3. It is stored at half scale,
    // so GE128 gives 64.
    EXPECT_EQ((EngineMaterialManager::Get(a)->word3 >> 4) & 0xFF, 0u);
    EXPECT_EQ((EngineMaterialManager::Get(b)->word3 >> 4) & 0xFF, 64u);
    // Here the handle goes before the file, the reverse of the order in the binding test.
    GroperDirector::Release(h);
    Unload(text);
}

TEST_F(GroperHandles, ALaterDuplicatesFileLeavesTheFirstBound)
{
    std::string a = GroperWriter::Write({{"glow", {{{"MAP from_a"}}}}});
    // The second file has two stages and the first has one, so the stage count alone tells which
    // of them is bound.
    std::string b = GroperWriter::Write({{"glow", {{{"MAP from_b"}}, {{"MAP second"}}}}});
    Load(a);
    Load(b);
    const std::uint16_t h = GroperDirector::Acquire(0, "glow", 30);
    ASSERT_TRUE(GroperDirector::HasScript(h));
    // The unloaded text names "glow" too, yet the entry belongs to the first file and must stay
    // bound with its one stage.
    Unload(b);
    ASSERT_TRUE(GroperDirector::HasScript(h));
    EXPECT_EQ(GroperDirector::BoundMaterial(h)->stageCount, 1);
    EXPECT_EQ(Draw(h).size(), 1u);
    Unload(a);
    EXPECT_FALSE(GroperDirector::HasScript(h));
    GroperDirector::Release(h);
}

TEST_F(GroperHandles, ABoundSkinnedMeshDrawsOnePassPerStageLoopingAndUnscrolledWhenColoured)
{
    // A quad of skinned vertices in loaded data, every vertex on palette matrix 0.
    constexpr int kStride = 36;
    std::vector<std::uint8_t> vertices, indices;
    for (int i = 0; i < 4; ++i)
    {
        // Eight floats fill 32 of the 36 bytes, and the last four stay zero, which puts the vertex
        // on matrix 0. The first two floats walk the corners (0,0), (10,0), (0,10) and (10,10).
        std::uint8_t v[kStride] = {};
        const float f[8] = {
            static_cast<float>(i & 1) * 10, static_cast<float>(i >> 1) * 10, 0, 0, 0, -1, 0, 0};
        std::memcpy(v, f, sizeof f);
        vertices.insert(vertices.end(), v, v + kStride);
    }
    // Indices are 16 bits wide, written low byte first. The triangles 0 1 2 and 2 1 3 share the
    // edge between corners 1 and 2.
    for (const std::uint16_t i : {0, 1, 2, 2, 1, 3})
        indices.insert(indices.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    Primitive mesh;
    mesh.vertexBuffer = mesh.indexBuffer = kLoadedDataBuffer;
    mesh.vertexData = vertices;
    mesh.indexData = indices;
    mesh.vertexCount = 4;
    mesh.indexCount = 6;
    mesh.primitiveCount = 2;
    mesh.stride = kStride;
    mesh.type = kPrimitiveTriangleList;
    const Matrix44 palette = Matrix44_Identity();

    std::string text =
        GroperWriter::Write({{"skin",
                              {{{"ANIMMAP 10 a b c d", "PINGPONG"}},
                               {{"MAP s", "TCMOD SCROLL 1 0"}},
                               {{"MAP c", "RGBGEN CONST 1 0.5 0", "TCMOD SCROLL 1 0"}},
                               {{"MAP m", "RGBGEN CONST 1 1 1", "TCMOD SCROLL 1 0", "VERTEX_MODULATE"}}}}});
    Load(text);
    const std::uint16_t h = GroperDirector::Acquire(0, "skin", 30);
    ASSERT_TRUE(GroperDirector::HasScript(h));
    // Draws one frame at the given time in milliseconds. Update runs first, because the animation
    // frame is chosen from the time it sets.
    const auto draw = [&](std::uint64_t now)
    {
        GropersComponent::Get().Update(nullptr, &now);
        std::vector<std::string> records;
        Scene::SetFrameDump(&Collect, &records);
        EXPECT_TRUE(Scene::Begin());
        FullScreen();
        GropersComponent::Get().DrawSkinnedMesh(h, &mesh, Scene::PushMatrix(Matrix44_Identity()), &palette, 1,
                                                nullptr, 0);
        Scene::End();
        Scene::SetFrameDump(nullptr, nullptr);
        return records;
    };
    const std::vector<std::string> records = draw(0);
    // Four stages give three records: the last one combines a constant colour, a scroll and
    // VERTEX_MODULATE, and is skipped. The third lacks only the modulate and still draws.
    ASSERT_EQ(records.size(), 3u) << "a coloured, scrolled stage with vertex modulate draws nothing";
    EXPECT_EQ(MaterialOf(records[0]),
              "material=" + std::to_string(GroperDirector::GetStageMaterial(h, 0, 0)));
    // Colours scale by 128, so CONST 1 0.5 0 becomes 0x80, 0x40 and 0x00 under a full alpha of
    // 0xFF.
    EXPECT_NE(records[2].find("colour=0xFF804000"), std::string::npos)
        << "the stage colour, unscrolled: " << records[2];
    // The sequence loops on a skinned mesh: 0, 1, 2, 3, 0 where a static mesh turns back.
    const int expected[] = {0, 1, 2, 3, 0, 1};
    for (int i = 0; i < 6; ++i)
    {
        // At 10 frames a second each step of 100 ms is one frame. At 400 ms the sequence is back
        // at 0, where ping-pong would show 2.
        draw(static_cast<std::uint64_t>(i) * 100);
        EXPECT_EQ(GroperDirector::BoundMaterial(h)->stages[0]->currentFrame, expected[i]) << i;
    }
    GroperDirector::Release(h);
    Unload(text);
}
