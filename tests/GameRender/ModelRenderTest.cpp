// Model files, model instances and their drawing: the handler's checks and buffers, the
// instance's measures and materials, culling and the level of detail in the frame's records.
#include "RenderFixture.h"
#include "support/StaticModelFixture.h"

#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "GameRender/Common/ModelRender.h"
#include "Platform/MaterialManager.h"
#include "Platform/pc/Scene.h"
#include "datawriters/ModelWriter.h"
#include "datawriters/SkeletonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <vector>

using namespace modelfixture;

namespace
{

// Draws one instance in the props slot with a world matrix, through one of the three paths.
class ModelDrawer final : public RenderComponent
{
public:
    // The world matrix is set by the test and the view matrix comes from the frame, so their
    // product has to be made again on each call. The two draw calls get the same three matrices
    // and camera; only the extra light set tells them apart.
    void Render(RenderView* view, const std::uint64_t*) override
    {
        // The drawer is registered before a test has picked an instance, so a frame drawn without
        // one has to pass quietly.
        if (!instance)
            return;
        Matrix44 v;
        // World goes first and view second, so v takes model space straight to view space. The
        // world matrix is still handed on by itself beside it.
        Matrix44_Multiply(world, view->view, v);
        if (lit)
        {
            // The braces set every light to zero, so the lit path runs without depending on any
            // stadium lights.
            LightSet lights{};
            ModelRender::DrawModelLit(*instance, v, world, view->camera, lights, 0);
        }
        else
            drawn = ModelRender::DrawModel(*instance, v, world, view->camera, 0);
    }
    // Borrowed, not owned: it points at an instance kept in the fixture's list and has to be set
    // before Draw.
    ModelInstance* instance = nullptr;
    Matrix44 world = Matrix44_Identity();
    bool lit = false;
    // Holds the result of the latest unlit draw. The lit branch never writes it, so after a lit
    // frame it still shows an older value.
    bool drawn = false;
};

// Receives the frame dump line by line; context is the string vector that was registered with the
// callback. The compared text is 12 characters long and ends in a space, so layer=2 passes while
// layer=20 does not, and the number of kept lines is the number of draws in that layer.
void Collect(void* context, const char* line)
{
    auto* lines = static_cast<std::vector<std::string>*>(context);
    if (std::strncmp(line, "rec layer=2 ", 12) == 0)
        lines->push_back(line);
}

// Reads one "key=value" item from a dump line. The search text starts with a space, so a key that
// is merely the tail of a longer key is not matched. A missing key gives an empty string, which
// then fails the comparison in the test.
std::string Field(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    // Skips the leading space, the key and the equals sign: for "verts" that is 5 + 2 = 7
    // characters past the match.
    const std::size_t from = at + key.size() + 2;
    // When the value is the last item there is no space after it and find returns npos. The count
    // is then huge, and substr cuts it down to the end of the line.
    return line.substr(from, line.find(' ', from) - from);
}

// Runs the model file handler against a started renderer, because accepting a file makes real
// vertex and index buffers whose live counts the tests read.
class ModelFileTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        StartRender();
    }
    // Lets the handler work on the loaded bytes where they lie. True means that an image now
    // exists under the file's address, which is the key for Find; each success has to be paired
    // with Unload, or the live counts stay above zero.
    bool Prepare(LoadedFile& f) { return ModelFileHandler::Get().Relocate(f.Data(), f.Size(), f.Data(), 0); }
    // Uses the same address that Prepare used, since the handler finds the image and its buffers
    // by it.
    void Unload(LoadedFile& f) { ModelFileHandler::Get().OnUnload(f.Data(), f.Size()); }
};

// Both primitives draw from one set of ten vertices, so a single vertex buffer serves them while
// each has an index buffer of its own. Span includes both ends: Span(0, 9) is ten indices and
// Span(3, 5) is three.
TEST_F(ModelFileTest, SharedVertexDataIsOneBufferAndEachPrimitiveKeepsItsLowestIndex)
{
    LoadedFile f(Model(Row(10), {Prim(Span(0, 9)), Prim(Span(3, 5))}));
    ASSERT_TRUE(Prepare(f));
    const ModelImage* image = ModelFileHandler::Get().Find(f.Data());
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->vertexBufferCount, 1u);
    EXPECT_EQ(image->vertexBuffers[0].vertices, 10u);
    // Three floats of position, three of normal and two of texture coordinates: 12 + 12 + 8 = 32
    // bytes.
    EXPECT_EQ(image->vertexBuffers[0].stride, 32u);
    ASSERT_EQ(image->primitiveCount, 2u);
    EXPECT_EQ(image->primitives[0].draw.firstVertex, 0u);
    EXPECT_EQ(image->primitives[1].draw.firstVertex, 3u);
    // A strip of n indices holds n - 2 triangles, so ten indices make 8.
    EXPECT_EQ(image->primitives[0].draw.primitiveCount, 8u);
    EXPECT_EQ(image->primitives[1].draw.type, kPrimitiveTriangleStrip);
    EXPECT_EQ(image->primitives[0].draw.vertexBuffer, image->primitives[1].draw.vertexBuffer);
    EXPECT_NE(image->primitives[0].draw.indexBuffer, image->primitives[1].draw.indexBuffer);
    EXPECT_EQ(Scene::LiveVertexBuffers(), 1);
    EXPECT_EQ(Scene::LiveIndexBuffers(), 2);
    // From here on the file's address must mean nothing to the handler, and both kinds of buffer
    // must be back at zero.
    Unload(f);
    EXPECT_EQ(Scene::LiveVertexBuffers(), 0);
    EXPECT_EQ(Scene::LiveIndexBuffers(), 0);
    EXPECT_EQ(ModelFileHandler::Get().Find(f.Data()), nullptr);
}

TEST_F(ModelFileTest, StripsAndStrides)
{
    StaticModelDesc d = Model(Row(6), {Prim(Span(0, 5))});
    // A stored stride of 0 makes the handler derive the value from what a vertex holds, which is
    // checked below.
    d.groups[0].lods[0].primitives[0].storedStride = 0;
    LoadedFile derived(d);
    ASSERT_TRUE(Prepare(derived));
    const Primitive& p = ModelFileHandler::Get().Find(derived.Data())->primitives[0].draw;
    // Six indices, 0 to 5, in one strip: 6 - 2 = 4 triangles.
    EXPECT_EQ(p.primitiveCount, 4u);
    EXPECT_EQ(p.stride, 32u); // position, normal, one pair of texture coordinates
    Unload(derived);
}

TEST_F(ModelFileTest, DamagedFilesAreRefusedAndHoldNothing)
{
    // One kind of damage per case. The reason is only a fragment that must occur in the handler's
    // refusal text, so a file turned down for some other cause still fails the test.
    struct Case
    {
        const char* what;
        StaticModelDesc desc;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte longer than its size word", Model(Row(4), {Prim(Span(0, 3))}), "size word"});
    // The size word has to match the file's length exactly; a file that is longer than it says is
    // refused too.
    cases.back().desc.extraBytes = 1;
    cases.push_back({"draw data 8 but not 16 aligned", Model(Row(4), {Prim(Span(0, 3))}), "16-byte"});
    cases.back().desc.drawDataSkew = 8;
    // The largest index names the vertex after the end of the set; the index lists follow the
    // vertex data, so a copy of that many vertices would still lie inside the file but past the
    // set: the last set of the file is the one that runs past the end.
    cases.push_back(
        {"largest index one past the vertex data", Model(Row(4), {Prim({0, 1, 2, 4})}), "runs past"});
    // Three indices are the least that make one triangle in a strip.
    cases.push_back({"fewer than three indices", Model(Row(4), {Prim({0, 1})}), "fewer than 3"});
    cases.push_back({"a size word of 0", Model(Row(4), {Prim(Span(0, 3))}), "size word"});
    cases.back().desc.rawSizeWord = 0;
    for (Case& c : cases)
    {
        // Keep the damaged set last so its range is what leaves the file.
        LoadedFile f(c.desc);
        // EXPECT instead of ASSERT lets the remaining cases run after one has failed.
        EXPECT_FALSE(Prepare(f)) << c.what;
        EXPECT_NE(ModelFileHandler::Get().LastRefusal().find(c.reason), std::string::npos)
            << c.what << ": " << ModelFileHandler::Get().LastRefusal();
        EXPECT_EQ(ModelFileHandler::Get().Find(f.Data()), nullptr) << c.what;
        // The sum covers both kinds of buffer: a refusal must leave none behind, however far the
        // handler had got.
        EXPECT_EQ(Scene::LiveVertexBuffers() + Scene::LiveIndexBuffers(), 0) << c.what;
    }
}

// Three primitives over one shared vertex set lock four buffers in turn: the vertex buffer, then
// one index buffer for each primitive. Failing the third lock means that the vertex buffer and the
// first index buffer are already filled, and these must be given back.
TEST_F(ModelFileTest, AFailedLockReleasesTheBuffersAlreadyMade)
{
    LoadedFile f(Model(Row(10), {Prim(Span(0, 9)), Prim(Span(3, 5)), Prim(Span(1, 4))}));
    // Counted from the locks made so far, because starting the renderer may have locked buffers of
    // its own.
    gfx->profile().failBufferLockAt = gfx->bufferLocks + 3; // the second index buffer's
    EXPECT_FALSE(Prepare(f));
    EXPECT_NE(ModelFileHandler::Get().LastRefusal().find("cannot be locked"), std::string::npos);
    EXPECT_EQ(Scene::LiveVertexBuffers(), 0);
    EXPECT_EQ(Scene::LiveIndexBuffers(), 0);
    EXPECT_EQ(ModelFileHandler::Get().LiveImages(), 0);
}

// Damages a valid file one place at a time. The base file has morph targets and skinning so that
// the offsets of these optional parts are among the words overwritten. Refusing and loading are
// both accepted, as some words are not offsets, but neither may leave anything alive.
TEST_F(ModelFileTest, EveryWordRewrittenPastTheEndIsRefusedOrLoadedNeverReadOutside)
{
    StaticModelDesc d = Model(Row(10), {Prim(Span(0, 9)), Prim(Span(3, 5))});
    d.groups[0].lods[0].primitives[0].morphs = {StaticMorphTarget{16, false}, StaticMorphTarget{0, true}};
    d.groups[0].lods[0].primitives[1].skinning = true;
    std::vector<std::uint8_t> bytes;
    StaticModelWrite(d, &bytes, nullptr, nullptr);
    const auto size = static_cast<std::uint32_t>(bytes.size());
    // Starts after the first word and moves by two bytes, so words that are only 2-byte aligned
    // are hit as well. Of the three values, size is the first byte past the end, the second lies
    // further out, and 0xFFFFFFF0 wraps round to a small number in 32 bits once 16 or more is
    // added.
    for (std::uint32_t at = 4; at + 4 <= size; at += 2)
        for (std::uint32_t value : {size, size + 0x7FFFu, 0xFFFFFFF0u})
        {
            // A fresh copy each round, so that damage from earlier rounds does not add up and hide
            // what a single word does.
            std::vector<std::uint8_t> mutated = bytes;
            std::memcpy(&mutated[at], &value, 4);
            LoadedFile f(mutated);
            if (Prepare(f))
                Unload(f);
            // ASSERT stops at the first leak and prints the offset; otherwise the same leaked
            // buffer would fail every later round.
            ASSERT_EQ(Scene::LiveVertexBuffers() + Scene::LiveIndexBuffers(), 0) << at;
            ASSERT_EQ(ModelFileHandler::Get().LiveImages(), 0) << at;
        }
}

TEST_F(ModelFileTest, MorphTargetsWithoutDataKeepZeroAndTheRiderBodyLoads)
{
    StaticModelDesc d = Model(Row(4), {Prim(Span(0, 3))});
    d.groups[0].lods[0].primitives[0].morphs = {StaticMorphTarget{8, false}, StaticMorphTarget{0, true},
                                                StaticMorphTarget{8, false}};
    LoadedFile f(d);
    ASSERT_TRUE(Prepare(f));
    const ModelImagePrimitive& p = ModelFileHandler::Get().Find(f.Data())->primitives[0];
    // Three targets of 8 bytes each: the middle one has no data but still takes up its place.
    ASSERT_EQ(p.morphTargets.size(), 24u);
    // Starts at 1 so that the zero expected below can only come from the copied bytes at offset 8,
    // where the second target begins.
    std::uint32_t second = 1;
    std::memcpy(&second, p.morphTargets.data() + 8, 4);
    EXPECT_EQ(second, 0u);
    Unload(f);

    SkeletonDesc skeleton;
    // Nodes 1 and 2 hang below node 0 in a chain; node 0 keeps its default parent.
    skeleton.nodes.resize(3);
    skeleton.nodes[1].parent = 0;
    skeleton.nodes[2].parent = 1;
    std::vector<std::uint8_t> body;
    ModelFacts facts;
    ASSERT_TRUE(ModelWrite(ModelFromSkeleton(skeleton), &body, &facts, nullptr));
    LoadedFile rider(body);
    ASSERT_TRUE(Prepare(rider));
    const ModelImage* image = ModelFileHandler::Get().Find(rider.Data());
    EXPECT_EQ(image->materialCount, 1u);
    EXPECT_EQ(image->materials[0].name, "rider.body");
    // The writer reports how many indices it wrote, so the loaded image is checked against that
    // and not against a fixed number.
    EXPECT_EQ(image->primitives[0].draw.indexCount, facts.indices);
    EXPECT_FALSE(image->primitives[0].skinning.empty());
    Unload(rider);
}

class ModelDrawTest : public ModelFileTest
{
protected:
    // Calls RenderTest::SetUp directly and skips ModelFileTest's, which would start the renderer
    // before the drawer has its slot. The dump callback is set last.
    void SetUp() override
    {
        RenderTest::SetUp();
        GameRender::Get().SetComponent(RC_PROPS, &drawer);
        StartRender();
        Scene::SetFrameDump(&Collect, &records);
    }
    // The order follows who uses what. The callback goes first because it writes into records,
    // then the instances, which refer to the images, then the files that the images belong to, and
    // the renderer at the end. An instance that a test has already unloaded has no data and is
    // passed over.
    void TearDown() override
    {
        Scene::SetFrameDump(nullptr, nullptr);
        for (ModelInstance& i : m_owned)
            if (i.data)
                i.Unload();
        for (auto& f : m_files)
            Unload(*f);
        RenderTest::TearDown();
    }
    ModelInstance& Instance() { return m_owned.emplace_back(); }
    // Prepares the file and hands it to the instance as its request would.
    void Load(ModelInstance& instance, const StaticModelDesc& desc, std::uint32_t modelFlags = 2,
              std::int32_t actor = -1)
    {
        m_files.push_back(std::make_unique<LoadedFile>(desc));
        // A failed ASSERT leaves only this helper, so the calling test runs on with an instance
        // that was never loaded.
        ASSERT_TRUE(Prepare(*m_files.back())) << ModelFileHandler::Get().LastRefusal();
        // Flags, category and actor are filled in before OnLoad, since the load acts on them at
        // once: the event with the actor's id is raised from inside it.
        instance.flags = modelFlags << ModelInstance::kModelFlagsShift;
        instance.category = "stadium";
        instance.actorId = actor;
        instance.request.OnLoad(m_files.back()->Data(), m_files.back()->Size());
    }
    // One frame seen from (0, 0, 0) looking along +z with a 60-degree vertical angle.
    void Draw(float far = 1000.0f)
    {
        records.clear();
        CameraView v;
        v.position = Vec4{0, 0, 0, 0};
        v.look = Vec4{0, 0, 1, 0};
        v.up = Vec4{0, 1, 0, 0};
        v.fov = v.fovVertical = 60.0f;
        v.nearPlane = 0.25f;
        v.farPlane = far;
        // The same view is raised after both ticks, so the camera is the same whether the frame
        // takes the earlier one, the later one or something between them.
        Tick(1000);
        RaiseView(v);
        Tick(1042);
        RaiseView(v);
        Frame(1042);
    }
    // A box primitive from lo to hi in a vertex set of its own.
    static void AddBox(StaticModelDesc& d, StaticLodDesc& lod, const float lo[3], const float hi[3])
    {
        d.vertexSets.emplace_back();
        StaticPrimitiveDesc p;
        // The set was added just above, so its index is the new size less one: the first box gets
        // 0.
        p.vertexSet = static_cast<int>(d.vertexSets.size()) - 1;
        StaticAddBox(d.vertexSets.back(), p.indices, lo, hi);
        lod.primitives.push_back(p);
    }

    ModelDrawer drawer;
    std::vector<std::string> records;
    // Held by pointer so that a file object stays put while the vector grows; the handler knows
    // each file by its address.
    std::vector<std::unique_ptr<LoadedFile>> m_files;
    // A list, because tests keep references to instances while adding more, and a list never moves
    // its elements.
    std::list<ModelInstance> m_owned;
};

// The box runs from (-1, -2, -3) to (1, 2, 3), so the radius is the length of a corner: sqrt(1 + 4
// + 9) = 3.741657. After Unload the same queries must answer 0 instead of the old measures.
TEST_F(ModelDrawTest, MeasuresAndMaterialsOfALoadedModel)
{
    StaticModelDesc d = Model(Row(4), {Prim(Span(0, 3))});
    d.box[0] = -1.0f, d.box[1] = -2.0f, d.box[2] = -3.0f, d.box[3] = 1.0f, d.box[4] = 2.0f, d.box[5] = 3.0f;
    d.materials = {StaticMaterialDesc{"pitch", 1.0f, 3, 1, 0}, StaticMaterialDesc{"stand", 2.0f, 0, 1, 0}};
    ModelInstance& instance = Instance();
    Load(instance, d, 11);
    ASSERT_TRUE(instance.Loaded());
    EXPECT_FLOAT_EQ(instance.sizeMeasure, 6.0f);
    EXPECT_NEAR(instance.radius, 3.741657f, 1e-5f);
    EXPECT_EQ(instance.lodCount, 0u);
    EXPECT_FLOAT_EQ(ModelRender::MaterialMipBias(instance.image->materials[0]), 6.1f);
    EXPECT_NEAR(ModelRender::MaterialMipBias(instance.image->materials[1]), 6.683f, 1e-3f);
    // Fetched before Unload and kept, so that the very same handle can be asked afterwards whether
    // it is still live.
    const MaterialHandle m = GroperDirector::GetMaterial(instance.handles[0]);
    ASSERT_NE(EngineMaterialManager::Get(m), nullptr);
    EXPECT_EQ(EngineMaterialManager::Get(m)->layer, 14); // props' base 11 + the offset 3
    // Two materials, so 2 comes back; the unloaded instance at the end gives 0.
    EXPECT_EQ(ModelRender::ApplyMipBias(instance, 0.5f), 2u);
    instance.Unload();
    EXPECT_FALSE(instance.Loaded());
    EXPECT_EQ(GroperDirector::Live(m), false);
    EXPECT_EQ(ModelRender::GetRadius(instance), 0.0f);
    EXPECT_EQ(ModelRender::ApplyMipBias(instance, 0.5f), 0u);
}

// Three boxes give two records. The left box is cut by a side plane and must not have the flag 16;
// the far box spans z 990 to 1010 across the default far plane at 1000 and must have it; the third
// is dropped. Records follow the order in which the boxes were added.
TEST_F(ModelDrawTest, APrimitiveIsCulledPerPlaneAndFlaggedWhenOnlyTheFarPlaneCutsIt)
{
    StaticModelDesc d;
    d.materials.push_back(StaticMaterialDesc{"m", 1.0f, 0, 0, 0});
    d.groups.emplace_back();
    d.groups[0].lods.emplace_back();
    StaticLodDesc& lod = d.groups[0].lods[0];
    const float leftLo[3] = {-30, -1, 9}, leftHi[3] = {-5, 1, 11};  // across the left plane
    const float farLo[3] = {-1, -1, 990}, farHi[3] = {1, 1, 1010};  // across the far plane only
    const float outLo[3] = {-300, -1, 9}, outHi[3] = {-200, 1, 11}; // wholly left of the view
    AddBox(d, lod, leftLo, leftHi);
    AddBox(d, lod, farLo, farHi);
    AddBox(d, lod, outLo, outHi);
    ModelInstance& instance = Instance();
    Load(instance, d);
    drawer.instance = &instance;
    Draw();
    ASSERT_EQ(records.size(), 2u);
    // The dump prints flags in base 16, so "10" has to be read as sixteen.
    const auto flags = [](const std::string& r) { return std::stoul(Field(r, "flags"), nullptr, 16); };
    EXPECT_EQ(flags(records[0]) & 16u, 0u);
    EXPECT_EQ(flags(records[1]) & 16u, 16u);
    EXPECT_EQ(flags(records[1]) & 0xFC00u, 0xFC00u);
}

TEST_F(ModelDrawTest, TheLevelOfDetailFollowsTheDistanceOfTheGroupsCentre)
{
    // Three LODs of 4, 6 and 8 vertices in a box of 20 × 20 × 20: S = 40, F = 0.25; the fov-60
    // camera's LOD factor is 6.75, so 3 (1 - 1080 / d²) gives LOD 0, 1 and 2 at 5, 50 and 500.
    StaticModelDesc d;
    d.materials.push_back(StaticMaterialDesc{"m", 1.0f, 0, 0, 0});
    d.groups.emplace_back();
    // Each level has its own vertex count, which makes the "verts" field of the record tell which
    // level was drawn.
    for (int n : {4, 6, 8})
    {
        d.vertexSets.push_back(Row(n, 0.0f, 0.0f));
        StaticPrimitiveDesc p =
            Prim(Span(0, static_cast<std::uint16_t>(n - 1)), static_cast<int>(d.vertexSets.size()) - 1);
        // The box is centred on the origin, so the world matrix's translation alone sets the
        // distance from the camera.
        for (int k = 0; k < 6; ++k)
            p.box[k] = k < 3 ? -10.0f : 10.0f;
        d.groups[0].lods.push_back(StaticLodDesc{{p}});
    }
    ModelInstance& instance = Instance();
    Load(instance, d);
    EXPECT_EQ(instance.lodCount, 3u);
    drawer.instance = &instance;
    const std::pair<float, const char*> cases[] = {{5.0f, "4"}, {50.0f, "6"}, {500.0f, "8"}};
    // By the formula above: at 5, 1080 / 25 exceeds 1 and the negative result counts as 0; at 50,
    // 3 × (1 - 0.432) = 1.7 gives 1; at 500, 3 × (1 - 0.0043) = 2.99 gives 2.
    for (const auto& [distance, verts] : cases)
    {
        Matrix44_SetTranslation(drawer.world, 0.0f, 0.0f, distance);
        Draw(10000.0f);
        ASSERT_EQ(records.size(), 1u) << distance;
        EXPECT_EQ(Field(records[0], "verts"), verts) << distance;
    }
}

// The size is 0 and, with an identity world matrix and the camera at the origin, so is the
// distance. Dividing one by the other has no result, yet the draw must settle on the first level,
// the one with 4 vertices.
TEST_F(ModelDrawTest, AOnePointModelDrawnFromItsOwnCentreTakesLodZero)
{
    StaticModelDesc d;
    d.materials.push_back(StaticMaterialDesc{"m", 1.0f, 0, 0, 0});
    d.groups.emplace_back();
    for (int n : {4, 6})
    {
        d.vertexSets.push_back(std::vector<StaticVertex>(static_cast<std::size_t>(n)));
        StaticPrimitiveDesc p =
            Prim(Span(0, static_cast<std::uint16_t>(n - 1)), static_cast<int>(d.vertexSets.size()) - 1);
        for (int k = 0; k < 6; ++k)
            p.box[k] = k < 3 ? -1.0f : 1.0f; // the primitive is seen; the model's extents are 0
        d.groups[0].lods.push_back(StaticLodDesc{{p}});
    }
    // The size comes from the model's own box and not from those of its primitives, which are 2
    // wide here.
    for (int k = 0; k < 6; ++k)
        d.box[k] = 0.0f;
    ModelInstance& instance = Instance();
    Load(instance, d);
    EXPECT_EQ(instance.sizeMeasure, 0.0f);
    drawer.instance = &instance;
    Draw();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Field(records[0], "verts"), "4");
}

// An instance whose actor is -1 raises no event. The other raises one on loading and one on its
// first Unload; the second Unload finds nothing to release and stays silent.
TEST_F(ModelDrawTest, ModelDrawnEventGoesWithAValidLoadAndItsUnload)
{
    struct Listener
    {
        void On(ModelDrawnEvent* e)
        {
            seen.push_back(std::to_string(e->actorId) + ":" + std::to_string(e->drawn));
        }
        std::vector<std::string> seen;
    } listener;
    Router::RegisterEventType<ModelDrawnEvent>();
    Router::Subscribe<ModelDrawnEvent>(&listener, &Listener::On);
    ModelInstance& quiet = Instance();
    ModelInstance& five = Instance();
    Load(quiet, Model(Row(4), {Prim(Span(0, 3))}), 2, -1);
    Load(five, Model(Row(4), {Prim(Span(0, 3))}), 2, 5);
    quiet.Unload();
    five.Unload();
    five.Unload();
    EXPECT_EQ(listener.seen, (std::vector<std::string>{"5:1", "5:0"}));
    // The listener lives on this test's stack, so the router has to forget it before the test
    // returns.
    Router::UnsubscribeObjectFromAll(&listener);
}

// The instance was never given a file. The drawer still passes it to DrawModel, which has to
// return false and leave no record; with no data in it, TearDown skips it as well.
TEST_F(ModelDrawTest, AnUnloadedInstanceDrawsNothing)
{
    ModelInstance& instance = Instance();
    drawer.instance = &instance;
    Draw();
    EXPECT_FALSE(drawer.drawn);
    EXPECT_TRUE(records.empty());
}

} // namespace
