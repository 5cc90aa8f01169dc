// The characters' and balls' renderers: decals by height and sun, culling, draw controls, the
// level-size command, the head look-up and pose clamps; ball glows by kind, level and state, and
// the small ball's glow over the seeker chase.
#include "RenderFixture.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/ConsoleOutput.h"
#include "GameRender/Common/BallRender.h"
#include "GameRender/Common/CharacterAnimationRender.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "Common/ByteOrder.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/Scene.h"
#include "datawriters/ModelWriter.h"
#include "datawriters/RiderSkeletons.h"
#include "datawriters/SkeletonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Slot = CharacterAnimationRender::Slot;

// A file in a 128-byte aligned buffer, as the resource manager hands files over.
struct HandedFile
{
    explicit HandedFile(const std::vector<std::uint8_t>& bytes)
        : size(static_cast<std::uint32_t>(bytes.size()))
    {
        // The alignment must divide the size given to aligned_alloc, so the size is rounded up:
        // 300 bytes become 384, and the extra 128 make 512. That extra block also keeps the size
        // above zero for an empty file.
        data = static_cast<std::uint8_t*>(std::aligned_alloc(128, (bytes.size() + 127) / 128 * 128 + 128));
        std::memcpy(data, bytes.data(), bytes.size());
    }
    ~HandedFile() { std::free(data); }
    // A copy would free the same buffer twice.
    HandedFile(const HandedFile&) = delete;
    HandedFile& operator=(const HandedFile&) = delete;
    std::uint8_t* data;
    std::uint32_t size;
};

// SetUp builds the skeleton and body files in memory. Spawn then raises the load event and hands
// the files to the slot itself, in place of the resource manager, and Pose and Draw take the slot
// through a frame.
class RidersTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        std::string why;
        const SkeletonDesc rider = RiderSkeleton(RiderSize::Medium);
        ASSERT_TRUE(SkeletonWrite(rider, &skeleton, &why)) << why;
        ASSERT_TRUE(ModelWrite(ModelFromSkeleton(rider), &body, nullptr, &why)) << why;
        nodes = static_cast<std::uint32_t>(rider.nodes.size());
        // The index stays -1 if no node has this exact name, and the tests that need it assert
        // that it is above 0.
        for (std::size_t i = 0; i < rider.nodes.size(); ++i)
            if (rider.nodes[i].name == "Head")
                headIndex = static_cast<std::int32_t>(i);
        // The names come close to Head without matching it, so a look-up that ignored case would
        // wrongly succeed on this skeleton.
        SkeletonDesc headless;
        headless.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("HEAD", 0, 0, 1, 0),
                          SkeletonNode("Neck", 0, 0, 1, 0)};
        ASSERT_TRUE(SkeletonWrite(headless, &noHead, &why)) << why;
        // Registered before StartRender so that the channel is there when the renderer starts.
        Router::RegisterEventType<CharacterDrawControlEvent>();
        StartRender();
    }
    void TearDown() override
    {
        // The lights outlive the test, so a sun set by one test would otherwise bend the shadows
        // of the next.
        StadiumLights::Get().List().directional[StadiumLights::kSun].direction = Vec4{};
        // The models go with the subscriptions; then their images and buffers, as an unmount does.
        RenderBridge::Get().Stop();
        GameRender::Get().Stop();
        // By now the slots have let go of their models, so the images can be unloaded while the
        // systems are still initialised. The buffers themselves are freed later, with the fixture.
        for (const std::unique_ptr<HandedFile>* f : {&m_model, &m_other})
            if (*f)
                ModelFileHandler::Get().OnUnload((*f)->data, (*f)->size);
        RenderBridge::Get().Shutdown();
        GameRender::Get().Shutdown();
        // Both systems have already been stopped and shut down here, so this keeps the base
        // TearDown from doing it a second time.
        m_started = false;
        RenderTest::TearDown();
    }

    // A live slot whose model and skeleton files have arrived; the body is the rider's unless
    // another is given (one other body per test).
    Slot& Spawn(std::uint32_t id, std::vector<std::uint8_t>* skl = nullptr,
                const std::vector<std::uint8_t>* otherBody = nullptr)
    {
        // The event has to come first, because it sets up the slot that receives the two files
        // below.
        EntityLoadEvent e;
        e.descIndex = id;
        e.fileCount = 2;
        e.folder = "team1";
        e.modelName = "med_common";
        e.skeletonFile = "med_common.skl";
        e.label = "ARDEN";
        Router::Raise(e);
        Slot& s = CharacterAnimationRender::Get().SlotAt(static_cast<int>(id));
        // The body is relocated in place once, at the first spawn, and later spawns share it;
        // relocating the same bytes again would start from data already changed.
        if (!m_model)
        {
            m_model = std::make_unique<HandedFile>(body);
            EXPECT_TRUE(ModelFileHandler::Get().Relocate(m_model->data, m_model->size, m_model->data, 0));
        }
        if (otherBody && !m_other)
        {
            m_other = std::make_unique<HandedFile>(*otherBody);
            EXPECT_TRUE(ModelFileHandler::Get().Relocate(m_other->data, m_other->size, m_other->data, 0));
        }
        const HandedFile& file = otherBody ? *m_other : *m_model;
        s.model.request.OnLoad(file.data, file.size);
        // The skeleton bytes belong to the fixture, not to this call, so they are still there
        // after Spawn returns.
        std::vector<std::uint8_t>& bytes = skl ? *skl : skeleton;
        s.skeleton.OnLoad(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        return s;
    }
    // A pose of the slot: node i at (x, y + i, z), visible, with the given morph weights.
    void Pose(std::uint32_t id, float x, float y, float z, std::uint32_t count = 0, std::int32_t weights = 0,
              const std::vector<float>& values = {})
    {
        // The counts are passed on as given, so a test can send 41 nodes or -3 weights. A node
        // count of 0 stands for the skeleton's real number of nodes.
        PoseRenderStateEvent p;
        p.actorId = id;
        p.nodeCount = count ? count : nodes;
        p.weightCount = weights;
        // This loop is bounded by both the values and the array, independently of weightCount, so
        // a pose may claim more weights than it supplies.
        for (std::size_t i = 0; i < values.size() && i < std::size(p.weights); ++i)
            p.weights[i] = values[i];
        p.visible = 1;
        for (int i = 0; i < PoseRenderStateEvent::kMaxNodes; ++i)
        {
            // Raising node i by i makes each node's height tell which node it is.
            p.nodes[i].position = Vec4{x, y + static_cast<float>(i), z, 0.0f};
            p.nodes[i].rotation = Quat{0, 0, 0, 1};
        }
        p.box.min = Vec4{-0.5f, 0.0f, -0.5f, 0.0f};
        p.box.max = Vec4{0.5f, 2.0f, 0.5f, 0.0f};
        Router::Raise(p);
    }
    // The view is a copy that lives through the call, as the event points at it. The tick and the
    // frame share one time, so the newest snapshot is what gets drawn.
    void Draw(std::uint64_t ms, CameraView v = View())
    {
        RaiseView(v);
        Tick(ms);
        Frame(ms);
    }
    static void Run(const char* line)
    {
        CLIRegistry::Get().ExecuteString(line, &SilentErrorSink::Instance());
    }

    std::vector<std::uint8_t> skeleton, body, noHead;
    std::unique_ptr<HandedFile> m_model, m_other;
    std::uint32_t nodes = 0;
    std::int32_t headIndex = -1;
};

} // namespace

TEST_F(RidersTest, DecalsFollowTheHeightAboveTheGroundPlane)
{
    struct Case
    {
        float h;
        float shadow, reflection; // kNotDrawn for none
    };
    constexpr float no = CharacterAnimationRender::kNotDrawn;
    // The shadow fades by h / 40: 0.2 leaves 0.995, 1 leaves 0.975, and from 40 on it is 0. The
    // reflection goes the other way, absent at 0.5 and full from 40. At -0.2 and below neither
    // decal is drawn.
    const Case kCases[] = {{-0.3f, no, no},     {-0.2f, no, no},         {0.2f, 0.995f, no},
                           {0.5f, 0.9875f, no}, {1.0f, 0.975f, 0.0125f}, {40.0f, 0.0f, 1.0f},
                           {45.0f, 0.0f, 1.0f}};
    Slot& s = Spawn(3);
    std::uint64_t t = 1000;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.h);
        // The ground plane is at 0.1, so adding it makes the root's height above the plane exactly
        // h.
        Pose(3, 0.0f, 0.1f + c.h, 10.0f);
        Draw(t += 42);
        // The body is drawn even where both decals are left out.
        ASSERT_TRUE(s.drawn);
        EXPECT_NEAR(s.shadowAlpha, c.shadow, 1e-4f);
        EXPECT_NEAR(s.reflectionAlpha, c.reflection, 1e-4f);
    }
}

TEST_F(RidersTest, TheShadowFollowsTheSunUnlessItIsOnTheHorizon)
{
    const Vec4 p{2.0f, 4.1f, 5.0f, 0.0f}; // h = 4
    struct Case
    {
        const char* what;
        Vec4 sun;
        bool alongSun;
        float x, z;
    };
    // The shadow moves away from the sun by the height times the sun's slope. For (1, 1, 0) that
    // is 4 * 1 / 1 = 4, so x goes from 2 to -2. A sun at 0.0005 would throw it 8000 units away, so
    // it counts as being on the horizon.
    const Case kCases[] = {
        {"from above", {0, 1, 0, 0}, true, 2.0f, 5.0f},
        {"at 45 degrees", {1, 1, 0, 0}, true, -2.0f, 5.0f},
        {"ShadowSun off", {1, 1, 1, 0}, false, 2.0f, 5.0f},
        {"on the horizon", {1, 0, 0, 0}, true, 2.0f, 5.0f},
        {"just above it", {1, 0.0005f, 0, 0}, true, 2.0f, 5.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        const Vec4 at = CharacterAnimationRender::ShadowPosition(p, 0.1f, c.sun, c.alongSun);
        // Dividing by a sun height of 0 would give an infinity or a NaN, which this reports more
        // plainly than the comparisons below.
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.z));
        EXPECT_FLOAT_EQ(at.x, c.x);
        EXPECT_FLOAT_EQ(at.y, 0.1f);
        EXPECT_FLOAT_EQ(at.z, c.z);
    }
    // Through the renderer: a horizon sun puts the drawn shadow under the root.
    Slot& s = Spawn(5);
    StadiumLights::Get().List().directional[StadiumLights::kSun].direction = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    // The root is 3 above the plane, so a shadow that followed the horizon sun would land far from
    // x = 1.
    Pose(5, 1.0f, 3.1f, 10.0f);
    Draw(1100);
    EXPECT_FLOAT_EQ(s.shadowAt.x, 1.0f);
    EXPECT_FLOAT_EQ(s.shadowAt.z, 10.0f);
}

TEST_F(RidersTest, DecalsOfACharacterOutsideTheViewAndSkipOnce)
{
    Slot& s = Spawn(7);
    Pose(7, 0.0f, 2.0f, -50.0f); // behind the camera
    Draw(1000);
    EXPECT_TRUE(s.drawn);
    // The root at 2 is 1.9 above the plane at 0.1, giving 1 - 1.9 / 40 = 0.9525. The decals are
    // worked out although the body is out of sight.
    EXPECT_NEAR(s.shadowAlpha, 1.0f - 1.9f / 40.0f, 1e-5f);
    CharacterDrawControlEvent skip;
    skip.id = 7;
    // The request lasts for one draw: the frame at 1042 leaves the character out and the one at
    // 1084 shows it again with no further event.
    skip.skipOnce = 1;
    Router::Raise(skip);
    Draw(1042);
    EXPECT_FALSE(s.drawn);
    Draw(1084);
    EXPECT_TRUE(s.drawn);
}

TEST_F(RidersTest, AFrontEndPoseIsNeverCulledAndItsPaletteIsInWorldSpace)
{
    Slot& s = Spawn(9);
    Frame(900); // the head look-up
    Pose(9, 0.0f, 2.0f, -50.0f);
    CharacterDrawControlEvent fe;
    // The id of -1 names no slot, yet the flag takes effect on slot 9.
    fe.id = -1;
    fe.frontEndPose = 1;
    Router::Raise(fe);
    Draw(1000);
    ASSERT_EQ(s.matrices.nodeCount, nodes);
    for (std::uint32_t i = 0; i < nodes; ++i)
    {
        // The translations are the pose's own coordinates, with nothing taken off for the camera
        // at z = -20.
        EXPECT_FLOAT_EQ(s.matrices.palette[i].m[3][1], 2.0f + static_cast<float>(i));
        EXPECT_FLOAT_EQ(s.matrices.palette[i].m[3][2], -50.0f);
    }
    // Without the flag the same pose is culled: the palette stays as it was.
    fe.frontEndPose = 0;
    Router::Raise(fe);
    // The new height of 7 is what tells the two outcomes apart: the first palette entry would read
    // 7 if it had been rebuilt, and reads 2 because it was not.
    Pose(9, 0.0f, 7.0f, -50.0f);
    Draw(1042);
    EXPECT_FLOAT_EQ(s.matrices.palette[0].m[3][1], 2.0f);
}

TEST_F(RidersTest, TheHeadIsLookedUpByItsExactNameOnceTheSkeletonHasArrived)
{
    Slot& s = Spawn(4);
    // The value -2 means not looked up yet, -1 looked up and not found, and 0 or more is the
    // node's index.
    EXPECT_EQ(s.head, -2);
    // The look-up happens in a frame, not when the files arrive.
    Frame(10);
    ASSERT_GT(headIndex, 0);
    EXPECT_EQ(s.head, headIndex);
    Slot& h = Spawn(6, &noHead);
    Frame(20);
    EXPECT_EQ(h.head, -1); // "HEAD" is not "Head"
    // A skeleton that has not arrived is tried again later.
    Slot& late = Spawn(8);
    // With its skeleton gone the slot must stay at -2. If it fell to -1, the search would count as
    // finished and a later arrival would be missed.
    late.skeleton.OnUnload();
    Frame(30);
    EXPECT_EQ(late.head, -2);
}

TEST_F(RidersTest, HiSizeSetsEverySlotAndASpawnResetsItsOwn)
{
    Run("Anim.LOD.HiSize 0.5");
    for (int i = 0; i < CharacterAnimationRender::kSlots; ++i)
    {
        EXPECT_FLOAT_EQ(CharacterAnimationRender::Get().SlotAt(i).model.hiSize, 0.5f);
        // The second size is the square of the first: 0.5 gives 0.25, and the default 0.3 gives
        // 0.09.
        EXPECT_FLOAT_EQ(CharacterAnimationRender::Get().SlotAt(i).model.lodSize, 0.25f);
    }
    std::string out;
    // The writer is a plain function pointer, so the string travels as its context. The writer is
    // taken off again before the string goes out of scope.
    ConsoleOutput::SetWriter([](void* u, const char* t) { *static_cast<std::string*>(u) += t; }, &out);
    Run("Anim.LOD.HiSize");
    ConsoleOutput::SetWriter(nullptr, nullptr);
    EXPECT_EQ(out, "HiSize = 0.500000\n");
    Slot& s = Spawn(12);
    EXPECT_FLOAT_EQ(s.model.hiSize, 0.3f);
    EXPECT_FLOAT_EQ(s.model.lodSize, 0.09f);
    // The slot next to the new one keeps the commanded size, so the spawn reset slot 12 alone.
    EXPECT_FLOAT_EQ(CharacterAnimationRender::Get().SlotAt(11).model.hiSize, 0.5f);
}

TEST_F(RidersTest, PoseCountsAndIdsOutsideTheTablesAreClampedOrIgnored)
{
    Slot& s = Spawn(2);
    // A slot has 40 nodes and 40 weights, so 41 and 60 both come back as 40.
    Pose(2, 0.0f, 1.0f, 10.0f, 41, 60);
    EXPECT_EQ(s.pose.nodeCount, 40u);
    EXPECT_EQ(s.pose.weightCount, 40);
    Pose(2, 0.0f, 1.0f, 10.0f, 12, -3);
    EXPECT_EQ(s.pose.weightCount, 0);
    Pose(40, 0.0f, 1.0f, 10.0f); // no slot 40: nothing happens
    EntityUnloadEvent gone;
    gone.descIndex = 2;
    Router::Raise(gone);
    EXPECT_EQ(s.state, 0u);
    EXPECT_FALSE(s.model.Loaded());
    EXPECT_EQ(s.model.handles, nullptr);
    Pose(2, 0.0f, 9.0f, 10.0f); // a removed slot ignores its poses
    // The height is still 1 from the last pose before the removal, not the 9 just raised.
    EXPECT_FLOAT_EQ(s.pose.nodes[0].position.y, 1.0f);
}

// The body's morph targets, from weight index 2 on: the head's box rises by 0.5 and the broom's
// moves 2 along z. A target counts with a weight above 0.01, and only the weights the pose gives.
TEST_F(RidersTest, MorphTargetsMoveTheirBoxesByTheirWeights)
{
    const SkeletonDesc rider = RiderSkeleton(RiderSize::Medium);
    int broom = -1;
    for (std::size_t i = 0; i < rider.nodes.size(); ++i)
        if (rider.nodes[i].name == "BroomControl")
            broom = static_cast<int>(i);
    ASSERT_GT(headIndex, 0);
    ASSERT_GT(broom, 0);
    ModelDesc d = ModelFromSkeleton(rider);
    // Weights 0 and 1 drive no target, so the head answers to weight 2 and the broom to weight 3.
    d.firstWeight = 2;
    d.morphs = {ModelMorphDesc{headIndex, {0.0f, 0.5f, 0.0f}}, ModelMorphDesc{broom, {0.0f, 0.0f, 2.0f}}};
    std::vector<std::uint8_t> morphing;
    std::string why;
    ASSERT_TRUE(ModelWrite(d, &morphing, nullptr, &why)) << why;
    Slot& s = Spawn(6, nullptr, &morphing);
    Slot& plain = Spawn(7);
    ASSERT_TRUE(s.model.Loaded() && s.model.image);
    const ModelImagePrimitive& prim = s.model.image->groups[0].lods[0].primitives[0];
    const ModelImagePrimitive& own = plain.model.image->groups[0].lods[0].primitives[0];
    // The table has a fixed 16 places, although this body fills two of them.
    ASSERT_EQ(prim.morphTargets.size(), 16u);

    // Every bone has a box of 24 vertices, in node order; the file's vertices follow 16 bytes
    // at its geometry area.
    const std::uint32_t stride = kModelVertexStride;
    // This reads component k of vertex v from the bytes as written. HandedFile relocated a copy,
    // so these still hold the original positions and serve as the reference.
    auto fileVertex = [&](int v, int k)
    {
        float f;
        std::memcpy(&f, morphing.data() + LoadLE32(morphing.data() + 12) + 16 + stride * v + 4 * k, 4);
        return f;
    };
    // The scratch numbers its vertices as the file does, but starts at its first byte with nothing
    // in front.
    auto morphedVertex = [&](int v, int k)
    {
        float f;
        std::memcpy(&f, Scene::BlendShapeVertexScratch() + stride * v + 4 * k, 4);
        return f;
    };
    // These are the first vertices of the two boxes; a node at index 5 would start at vertex 120.
    const int head = 24 * headIndex, tail = 24 * broom;
    struct Case
    {
        const char* what;
        std::vector<float> weights;
        std::int32_t count;
        bool morphs;
        float rise, along;
    };
    // A target moves by weight times offset: 0.5 * 0.5 lifts the head by 0.25, and 0.25 * 2 moves
    // the broom by 0.5. A weight of exactly 0.01 does not count, and a count of 2 ends before
    // weight 2 whatever the array holds.
    const Case kCases[] = {
        {"the head at half", {0, 0, 0.5f, 0}, 4, true, 0.25f, 0.0f},
        {"both", {0, 0, 0.5f, 0.25f}, 4, true, 0.25f, 0.5f},
        {"the broom only", {0, 0, 0.0f, 1.0f}, 4, true, 0.0f, 2.0f},
        {"a hundredth", {0, 0, 0.01f, 0.01f}, 4, false, 0, 0},
        {"weights the pose does not give", {0, 0, 1.0f, 1.0f}, 2, false, 0, 0},
        {"no weights", {}, 0, false, 0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // The scratch keeps its contents between calls, so it is cleared up to the end of the
        // broom's box; otherwise a case could pass on vertices left by the one before.
        std::memset(Scene::BlendShapeVertexScratch(), 0, stride * (tail + 24));
        const Primitive* got =
            CharacterAnimationRender::MorphedVertices(*s.model.image, prim, c.weights.data(), c.count);
        if (!c.morphs)
        {
            // With nothing to morph the result is the primitive's own draw data, the same address
            // and not a copy.
            EXPECT_EQ(got, &prim.draw);
            continue;
        }
        ASSERT_NE(got, &prim.draw);
        EXPECT_EQ(got->vertexBuffer, kScratchBuffer);
        for (int v = 0; v < 24; ++v)
        {
            EXPECT_FLOAT_EQ(morphedVertex(head + v, 1), fileVertex(head + v, 1) + c.rise) << v;
            EXPECT_FLOAT_EQ(morphedVertex(tail + v, 2), fileVertex(tail + v, 2) + c.along) << v;
            // The head's target is along y alone, so x has to come through unchanged.
            EXPECT_FLOAT_EQ(morphedVertex(head + v, 0), fileVertex(head + v, 0)) << v;
        }
        EXPECT_FLOAT_EQ(morphedVertex(0, 1), fileVertex(0, 1)); // the root's box stays
    }
    // A body without targets, and blend shapes switched off, draw their own vertices.
    const float half[] = {0, 0, 0.5f, 0.5f};
    EXPECT_EQ(CharacterAnimationRender::MorphedVertices(*plain.model.image, own, half, 4), &own.draw);
    // The setting is global, so it is put back straight after the check; the drawn frame below
    // needs it on.
    PCDisplay::Screen().blendShapes = 0;
    EXPECT_EQ(CharacterAnimationRender::MorphedVertices(*s.model.image, prim, half, 4), &prim.draw);
    PCDisplay::Screen().blendShapes = 1;

    // The drawn body is the morphed one: a posed frame leaves the risen head in the scratch.
    std::memset(Scene::BlendShapeVertexScratch(), 0, stride * (tail + 24));
    // A count of 0 poses the whole skeleton, and the weight of 1 at index 2 lifts the head by the
    // full 0.5.
    Pose(6, 0.0f, 2.0f, 10.0f, 0, 4, {0, 0, 1.0f, 0});
    Draw(1000);
    ASSERT_TRUE(s.drawn);
    EXPECT_FLOAT_EQ(morphedVertex(head, 1), fileVertex(head, 1) + 0.5f);
}

namespace
{

// Show publishes one ball's state, Draw runs a frame, and GlowOf then looks for that ball in the
// renderer's queue of glows.
class BallsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CLINode* game = CLIRegistry::Get().AddRoot("Game", 0, nullptr);
        // The console variable is bound to the member skip, so a test changes Game.SkipSeekerGame
        // just by assigning to it. It is registered before StartRender so that it exists when the
        // renderer starts.
        CLIRegistry::Get().AddArgument(
            CLIRegistry::Get().AddVariable(game, "SkipSeekerGame", &skip, CLIVarInt), "Value", CLI_PARAM_INT,
            true);
        Router::RegisterEventType<SeekerChaseEvent>();
        Router::RegisterEventType<PlayResetEvent>();
        StartRender();
        for (int i = 0; i < 4; ++i)
        {
            states[i].ballIndex = i;
            states[i].visible = 0;
        }
    }
    void Show(int i, int kind, float glow, bool held = false)
    {
        // The state is edited in place and stays in the array, so a test can change one field
        // afterwards and raise it again.
        BallRenderStateEvent& s = states[i];
        s.ballKind = kind;
        s.glowLevel = glow;
        s.held = held ? 1 : 0;
        s.visible = 1;
        s.displayPosition = Vec4{0.0f, 10.0f, 0.0f, 0.0f};
        s.orientation = Quat{0, 0, 0, 1};
        Router::Raise(s);
    }
    // The pointer leads into the renderer's queue, so it should be read before the next Draw. Null
    // means the ball queued no glow.
    const BallRender::QueuedGlow* GlowOf(int ball)
    {
        const BallRender& b = BallRender::Get();
        for (int i = 0; i < b.QueuedGlows(); ++i)
            if (b.Queued(i).ball == ball)
                return &b.Queued(i);
        return nullptr;
    }
    void Draw()
    {
        CameraView v = View();
        RaiseView(v);
        Tick(t += 42);
        Frame(t);
    }
    BallRenderStateEvent states[4];
    std::int32_t skip = 0;
    std::uint64_t t = 1000;
};

} // namespace

TEST_F(BallsTest, GlowsByKindLevelAndState)
{
    struct Case
    {
        int kind;
        float glow;
        bool held;
        const char* state;
        std::uint32_t colour;
        float size;
    };
    // For kind 0 the size runs from 0.65 to 2, so a level of 0.5 gives 0.65 + 0.5 * 1.35 = 1.325.
    // Its two middle channels fall from 0x80 to 0 and stand at 0x40 halfway. Kind 1 keeps its
    // colour at full level.
    const Case kCases[] = {
        {0, 0.0f, false, "lobbet_normal", 0x80808080u, 0.65f},
        {0, 1.0f, false, "lobbet_normal", 0x80000080u, 2.0f},
        {0, 0.5f, true, "lobbet_held", 0x80404080u, 1.325f},
        {1, 1.0f, false, "ramball_normal", 0x80808080u, 2.0f},
        {0, std::nanf(""), false, "lobbet_normal", 0u, 0.0f}, // NaN: the colour's channels give 0
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.state);
        Show(0, c.kind, c.glow, c.held);
        Draw();
        const BallRender::QueuedGlow* g = GlowOf(0);
        // Both outcomes are accepted for a NaN level: no glow queued, or one whose colour is 0.
        if (std::isnan(c.glow))
        {
            EXPECT_TRUE(g == nullptr || g->colour == c.colour);
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(g->state, c.state);
        EXPECT_EQ(g->colour, c.colour);
        EXPECT_FLOAT_EQ(g->halfSize, c.size);
    }
    // Kinds outside the table, hidden balls and the small ball outside a chase draw no glow.
    for (int kind : {3, -1, 2})
    {
        Show(0, kind, 0.0f);
        Draw();
        EXPECT_EQ(GlowOf(0), nullptr) << kind;
    }
    states[0].visible = 0;
    Show(1, 0, 0.0f);
    states[1].visible = 0;
    // Ball 1 had a kind that glows and was visible a moment before, so raising it again as hidden
    // is what must take its glow away.
    Router::Raise(states[1]);
    Draw();
    EXPECT_EQ(BallRender::Get().QueuedGlows(), 0);
}

TEST_F(BallsTest, TheSmallBallsGlowShowsOnlyDuringTheChase)
{
    struct Case
    {
        std::uint32_t phase;
        std::int32_t skip;
        bool shown;
    };
    // The glow shows in phases 2 to 4 and not in 1 or 5. The last case repeats phase 3 with the
    // skip variable on, which alone is enough to hide it.
    const Case kCases[] = {{1, 0, false}, {2, 0, true},  {3, 0, true},
                           {4, 0, true},  {5, 0, false}, {3, 1, false}};
    // The ball is published once and keeps its state across the cases, so the phase and the skip
    // variable are all that changes.
    Show(3, 2, 0.0f);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.phase);
        skip = c.skip;
        SeekerChaseEvent e;
        e.phase = c.phase;
        Router::Raise(e);
        Draw();
        const BallRender::QueuedGlow* g = GlowOf(3);
        // This stops at the first wrong case, and the null test that follows covers the phases in
        // which no glow is expected.
        ASSERT_EQ(g != nullptr, c.shown);
        if (g)
        {
            EXPECT_STREQ(g->state, "glintet_normal");
            EXPECT_FLOAT_EQ(g->halfSize, 0.2f);
        }
    }
    skip = 0;
    SeekerChaseEvent e;
    e.phase = 3;
    // Phase 3 on its own would show the glow, as the cases above proved, so its absence after the
    // next event is due to the play reset ending the chase.
    Router::Raise(e);
    Router::Raise(PlayResetEvent{});
    Draw();
    EXPECT_EQ(GlowOf(3), nullptr);
}
