// The draw queue on the null back end: the draw order, the record state of both paths, the
// shader selection, failures and the per-frame memory.
#include "Platform/pc/SceneFixture.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>

using namespace host;

namespace
{

class SceneDraw : public SceneTest
{
protected:
    // The start index of each indexed draw, in order: records are told apart by it.
    std::vector<int> DrawnStarts() const
    {
        // Relies on each Quad having its own index range within a frame, so that a start index
        // matches the firstIndex of one primitive.
        std::vector<int> out;
        for (const std::string& l : Lines("drawIndexedPrimitive "))
        {
            // All five numbers are read to reach the fourth; the others are dropped.
            unsigned type = 0, minIndex = 0, vertices = 0, start = 0, count = 0;
            std::sscanf(l.c_str(), "drawIndexedPrimitive %u %u %u %u %u", &type, &minIndex, &vertices, &start,
                        &count);
            out.push_back(static_cast<int>(start));
        }
        return out;
    }
    // Makes a grey ambient and one grey light along -z, and leaves the other lights zero. The
    // device gets half of each value and the direction negated: Lights(0.2f, 1.2f) arrives as
    // ambient 0.1, diffuse 0.6 and direction z of +1.
    LightSet Lights(float ambient, float light) const
    {
        LightSet l{};
        for (int i = 0; i < 3; ++i)
        {
            l.ambient[i] = ambient;
            l.colour[0][i] = light;
        }
        l.ambient[3] = 1.0f;
        l.colour[0][3] = 1.0f;
        l.direction[0][2] = -1.0f;
        return l;
    }
};

} // namespace

// Layers 3 and 4 are the materials' first arguments. All of layer 3 comes before layer 4, and
// within a layer region 0 comes before region 1. Inside one region a material stands where it was
// first used there, and its records stay together: in region 0 that gives a1, a2, b although b was
// added between the two, while in region 1 b was used first and leads.
TEST_F(SceneDraw, QueueOrderIsLayerRegionFirstUseThenSubmission)
{
    Start();
    const MaterialHandle a = Material(3, 1);
    const MaterialHandle b = Material(3, 2);
    const MaterialHandle late = Material(4, 3);
    ASSERT_TRUE(Scene::Begin());
    const int r0 = FullScreen();
    const int r5 = RenderRegionManager::CreateRegion("second", 0, 0, 64, 64, 0x10, 0, 48, 0, 0);
    ASSERT_EQ(r0, 0);
    ASSERT_EQ(r5, 1);
    std::map<int, std::string> names;
    // A record is filed under the region that is active when it is added, so the calls to
    // SetActiveRenderRegion below decide where each one goes.
    auto add = [&](MaterialHandle m, const char* name)
    {
        Primitive* p = Quad(0, 0, 4, 4);
        names[p->firstIndex] = name;
        Scene::AddDrawRecordScreen(m, p, 0);
    };
    // Region 1 is filled first, so an order by submission alone would fail the test.
    RenderRegionManager::SetActiveRenderRegion(r5);
    add(b, "b in 1");
    add(late, "late in 1");
    add(a, "a in 1");
    RenderRegionManager::SetActiveRenderRegion(r0);
    add(late, "late in 0");
    add(a, "a1 in 0");
    add(b, "b in 0");
    add(a, "a2 in 0");
    Scene::End();
    std::vector<std::string> order;
    for (int s : DrawnStarts())
        order.push_back(names[s]);
    EXPECT_EQ(order, (std::vector<std::string>{"a1 in 0", "a2 in 0", "b in 0", "b in 1", "a in 1",
                                               "late in 0", "late in 1"}));
}

TEST_F(SceneDraw, AnEmptyFrameStillClearsAndPresents)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    // The extra last argument makes this region a child of region 0.
    RenderRegionManager::CreateRegion("child", 0, 0, 10, 10, 0x01 | 0x04, 6, 48, 0, 0, 0);
    const int presents = dev->presents();
    Scene::End();
    // The clear lines equal a list of their own first line just when there is exactly one. With
    // none, the list holds an empty string and the comparison fails.
    EXPECT_EQ(Lines("clear "), std::vector<std::string>{Lines("clear ").empty() ? "" : Lines("clear ")[0]});
    EXPECT_EQ(Count("clear "), 1) << "children are never cleared by themselves";
    EXPECT_EQ(dev->presents(), presents + 1);
    // The number moves on with each finished frame: the first frame was 0, so after it the answer
    // is 1.
    EXPECT_EQ(Scene::GetID(), 1u);
}

TEST_F(SceneDraw, TransformsAreSentOnlyWhenTheMatrixChanges)
{
    Start();
    const MaterialHandle m = Material(1);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    // Both matrices hold the identity but live at different addresses. The test can so tell that
    // the queue compares pointers: the last draw sends its transforms again although the values
    // are equal.
    Matrix44* world = Scene::PushMatrix(Matrix44_Identity());
    Matrix44* other = Scene::PushMatrix(Matrix44_Identity());
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    Scene::AddDrawRecord(m, Quad(0, 0, 4, 4), world, 0);
    Scene::AddDrawRecord(m, Quad(0, 0, 4, 4), world, 0);
    Scene::AddDrawRecord(m, Quad(0, 0, 4, 4), other, 0);
    gfx->clearLog();
    Scene::End();
    // One set of three per screen-space record (both screen-space), one for the first 3D record,
    // none for the second, one for the other matrix; and the activation's identities.
    std::vector<std::string> sets;
    // Keeps the order of transforms and draws. "setTransform " is 13 characters long, so the
    // search from there finds the blank after the transform's type; for a draw it finds the one
    // after the call's name.
    for (const std::string& l : gfx->log())
        if (l.rfind("setTransform ", 0) == 0 || l.rfind("drawIndexed", 0) == 0)
            sets.push_back(l.substr(0, l.find(' ', 13)));
    // perDraw[i] counts the transforms sent just before draw i. As d is -1 until the first draw, a
    // transform seen after draw d belongs to d + 1, and those after the fifth draw are left out.
    int perDraw[5] = {};
    int d = -1;
    for (const std::string& s : sets)
    {
        if (s.rfind("drawIndexed", 0) == 0)
            ++d;
        else if (d >= -1 && d < 4)
            ++perDraw[d + 1];
    }
    // Draw 0 is not checked on its own, as its count also takes in the identities sent when the
    // region becomes active.
    EXPECT_EQ(perDraw[1], 3) << "the second screen-space record sends again";
    EXPECT_EQ(perDraw[3], 0) << "the same matrix pointer sends nothing";
    EXPECT_EQ(perDraw[4], 3) << "another matrix";
    // The last draw was a 3D record, so its projection is still set. The region is 128 pixels
    // wide, which gives 2/128 = 0.015625.
    EXPECT_EQ(dev->transform(kTsProjection).m[0][0], 2.0f / 128.0f) << "the region's 3D projection";
}

// Each row draws one record in a frame of its own and then reads the device. The state left after
// End is therefore the state that this record asked for.
TEST_F(SceneDraw, FixedPathStageArgumentsFollowTheRecord)
{
    Start();
    const MaterialHandle m = Material(1);
    struct Case
    {
        const char* what;
        std::uint32_t engine;
        int kind; // 0 unlit, 1 coloured, 2 lit
        std::uint32_t colourArg;
        std::uint32_t alphaArg;
        std::uint32_t factor;
        std::uint32_t lighting;
    };
    // The OR with 0xFFFFFF sets all the colour bits, so the value is 0xFFFFFFFF whatever the 25s
    // are.
    const std::uint32_t kLitFactor = (255u << 24 | 25u << 16 | 25u << 8 | 25u) | 0xFFFFFFu;
    // The coloured row passes 0x40302010 and expects 0x80102030: red and blue change places and
    // alpha is doubled, 0x40 to 0x80. A lit record without normals falls back to the factor with
    // lighting off.
    const Case kCases[] = {
        {"unlit with vertex colour", kEnginePosition | kEngineColour, 0, kTaDiffuse, kTaDiffuse, 0xFF7F7F7Fu,
         0},
        {"unlit without vertex colour", kEnginePosition | kEngineTexCoords, 0, kTaTFactor, kTaTFactor,
         0xFF7F7F7Fu, 0},
        {"coloured", kEnginePosition | kEngineColour, 1, kTaTFactor, kTaTFactor, 0x80102030u, 0},
        {"lit with normals", kEnginePosition | kEngineNormal, 2, kTaDiffuse, kTaTFactor, kLitFactor, 1},
        {"lit without normals", kEnginePosition | kEngineColour, 2, kTaTFactor, kTaTFactor, 0xFF7F7F7Fu, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        Primitive* p = Quad(0, 0, 4, 4, 0xFF808080u, c.engine);
        const LightSet lights = Lights(0.2f, 1.2f); // ambient 0.1 once halved
        if (c.kind == 0)
            Scene::AddDrawRecordScreen(m, p, 0);
        else if (c.kind == 1)
            Scene::AddDrawRecordColour(m, p, Scene::IdentityMatrix(), 0x40302010u, 0);
        else
            Scene::AddDrawRecordFlag4(m, p, Scene::PushMatrixAndLights(Matrix44_Identity(), lights), 0);
        Scene::End();
        EXPECT_EQ(dev->stageState(0, kTssColorArg2), c.colourArg);
        EXPECT_EQ(dev->stageState(0, kTssAlphaArg2), c.alphaArg);
        EXPECT_EQ(dev->renderState(kRsTextureFactor), c.factor);
        EXPECT_EQ(dev->renderState(kRsLighting), c.lighting);
        // Both lit rows check the ambient and the lights, though lighting itself is on just for
        // the row with normals. 0.1 times 255 is 25.5, cut to 25, which is 0x19 in each channel.
        if (c.kind == 2)
        {
            EXPECT_EQ(dev->renderState(kRsAmbient), 0xFF191919u) << "ambient 0.1 packs as 25";
            EXPECT_TRUE(dev->lightEnabled(0));
            EXPECT_FALSE(dev->lightEnabled(1)) << "a zero direction is off";
            EXPECT_FLOAT_EQ(dev->light(0).diffuse.r, 0.6f);
            EXPECT_FLOAT_EQ(dev->light(0).direction.z, 1.0f) << "the direction is negated";
        }
    }
}

TEST_F(SceneDraw, AColourFlagChangeSwitchesTheSourceOnBothPaths)
{
    for (bool shaders : {false, true})
    {
        SCOPED_TRACE(shaders ? "programs" : "fixed");
        Start(GfxProfileBuilder::Standard(), shaders);
        const MaterialHandle m = Material(1);
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        // Alpha 0x80 doubles to 256 and is held at 255, so this record's colour becomes
        // 0xFF808080.
        Scene::AddDrawRecordColour(m, Quad(0, 0, 4, 4, 0xFF808080u, kEnginePosition | kEngineColour),
                                   Scene::IdentityMatrix(), 0x80808080u, 0);
        Scene::AddDrawRecord(m, Quad(0, 0, 4, 4, 0xFF808080u, kEnginePosition | kEngineColour),
                             Scene::IdentityMatrix(), 0);
        // With equal colours on both sides, a check for a changed colour value would see nothing
        // to do. The switch back to the vertex colour has to come from the record's flags.
        DrawRecord* last = Scene::AddDrawRecord(m, Quad(0, 0, 4, 4), Scene::IdentityMatrix(), 0);
        last->colour = 0xFF808080u; // the same value as the coloured record's
        Scene::End();
        if (shaders)
        {
            EXPECT_EQ(std::bit_cast<float>(dev->constant(85)[0]), 1.0f) << "c85 back to the vertex colour";
            EXPECT_EQ(std::bit_cast<float>(dev->constant(77)[0]), 0.5f);
        }
        else
            EXPECT_EQ(dev->stageState(0, kTssColorArg2), kTaDiffuse);
        // A second Start needs a fresh platform, so the fixture is taken down and set up by hand.
        // tex must not keep pointing at a texture of the old device. The last round also ends set
        // up, because googletest runs TearDown once more after the body.
        SceneTest::TearDown();
        PlatformTest::SetUp();
        tex = nullptr;
    }
}

// With programs on, a record's format picks the declaration and one of two sets of 19 programs,
// and its flags and lighting pick the program within the set. Formats with bit 0x40 use set 0 and
// the others set 1. For example, 0xA0000002 with flags 0x102 and lighting expects 1 * 19 + 10 =
// 29, and 19 + 16 = 35 without lighting.
TEST_F(SceneDraw, ProgramSlotsAndVariants)
{
    Start(GfxProfileBuilder::Standard(), true);
    const MaterialHandle m = Material(1);
    struct Format
    {
        std::uint32_t device;
        int slot;
        int set;
    };
    const Format kFormats[] = {{0xA0000042u, 0, 0}, {0x80000142u, 1, 0},  {0x20000052u, 2, 0},
                               {0x152u, 3, 0},      {0xA0000002u, 4, 1},  {0x80000102u, 5, 1},
                               {0x20000012u, 6, 1}, {0x112u, 7, 1},       {0x20000042u, 8, 0},
                               {0x142u, 9, 0},      {0x20000002u, 10, 1}, {0x102u, 11, 1}};
    struct Row
    {
        std::uint32_t flags;
        int lit;
        int unlit;
    };
    // The combined rows fix the priority. 0x100 with 0x80 gives the same programs as 0x100 alone,
    // so 0x100 wins, while 0x100 with 2 has a lit program of its own, 10, instead of 8 or 12. Flag
    // 2 without lighting changes nothing against no flags.
    const Row kRows[] = {{0x100 | 2, 10, 16}, {2, 12, 0},       {0x100, 8, 16},       {0x200, 5, 2},
                         {0x80, 6, 3},        {0x20000, 9, 17}, {0x40, 7, 15},        {0x40000, 13, 13},
                         {0x100000, 4, 18},   {0, 4, 0},        {0x100 | 0x80, 8, 16}};
    // Lives outside the loops because the records keep a pointer to it in `extra`, which must
    // still be valid when End draws them.
    Matrix44 tm = Matrix44_Identity();
    // 12 formats, 11 flag rows and both lighting states make 264 frames of one draw each, so the
    // shader still bound after End is the one chosen for that record.
    for (const Format& f : kFormats)
        for (const Row& r : kRows)
            for (bool lit : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << std::hex << f.device << " flags " << r.flags << " lit " << lit);
                ASSERT_TRUE(Scene::Begin());
                FullScreen();
                Primitive* p = Quad(0, 0, 4, 4);
                p->format = f.device | 0x10000000u; // the byte bit is ignored
                DrawRecord* rec = Scene::AddDrawRecord(m, p, Scene::PushMatrixAndLights(tm, Lights(0, 0)),
                                                       r.flags | (lit ? kRecordLit : 0));
                rec->extra = &tm;
                Scene::End();
                const NullGfxShader* s = dev->shader(dev->vertexShader());
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->program, f.set * 19 + (lit ? r.lit : r.unlit));
                EXPECT_EQ(s->declaration[0], 0x20000000u);
                // Compares as many tokens as the shader was created with against the front of the
                // slot's row in the table.
                EXPECT_EQ(std::vector<std::uint32_t>(s->declaration.begin(), s->declaration.end()),
                          std::vector<std::uint32_t>(SceneLocal::g_declarationTokens[f.slot],
                                                     SceneLocal::g_declarationTokens[f.slot] +
                                                         s->declaration.size()));
            }
    // The kept shaders, the override and an unknown format.
    struct Kept
    {
        std::uint32_t format;
        int override;
        int program;
    };
    // The override takes a shader handle, not a program number, so it is read from the table of
    // fixed shaders.
    const int pairA = SceneLocal::g_fixedShaders[SceneLocal::kPairShaderA];
    // The kept programs start at 38, right after the two sets of 19. The last two rows show that
    // the override comes first: 0xC0000100 goes from 39 to 41, and 0x112, which has slot 7 in the
    // table above, gets 41 as well.
    const Kept kKept[] = {
        {0x42, -1, 38}, {0x144, -1, 40}, {0xC0000100u, -1, 39}, {0xC0000100u, pairA, 41}, {0x112, pairA, 41}};
    for (const Kept& k : kKept)
    {
        SCOPED_TRACE(testing::Message() << std::hex << k.format << " override " << k.override);
        SceneLocal::OverrideShader() = k.override;
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        Primitive* p = Quad(0, 0, 4, 4);
        p->format = k.format;
        Scene::AddDrawRecordScreen(m, p, 0);
        Scene::End();
        const NullGfxShader* s = dev->shader(dev->vertexShader());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->program, k.program);
    }
    // The override outlives a frame, so it has to go back to -1 before the next check, or the
    // unknown format would be drawn with it.
    SceneLocal::OverrideShader() = -1;
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    Primitive* p = Quad(0, 0, 4, 4);
    // 0x44 is in neither table: 0x144 is a kept format, but the match has to be exact.
    p->format = 0x44;
    Scene::AddDrawRecordScreen(m, p, 0);
    gfx->clearLog();
    Scene::End();
    EXPECT_EQ(Count("drawIndexedPrimitive"), 0) << "an unknown format is skipped";
}

TEST_F(SceneDraw, ARefusedFormatIsSkippedOnTheFixedPath)
{
    Start();
    const MaterialHandle m = Material(1);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    Primitive* bad = Quad(0, 0, 4, 4);
    // The two position kinds exclude each other. Together they are 0x002 | 0x004 = 0x006, the
    // value in the refusal that is looked for below.
    bad->format = kFvfXyz | kFvfXyzRhw;
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    Scene::AddDrawRecordScreen(m, bad, 0);
    // The good record after the bad one shows that a refusal skips one record and does not end the
    // queue or spoil the state for the next.
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    gfx->clearLog();
    Scene::End();
    EXPECT_EQ(Count("drawIndexedPrimitive"), 2);
    EXPECT_EQ(Count("setVertexShader 0x6 refused"), 1);
}

TEST_F(SceneDraw, FailedDrawsPrintAndTheQueueGoesOn)
{
    Start();
    const MaterialHandle m = Material(1);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    // Counted from the draws made so far, so the first of the two queued draws fails and the
    // second must still go through.
    gfx->profile().failDrawAt = gfx->draws + 1;
    testing::internal::CaptureStderr();
    Scene::End();
    const std::string err = testing::internal::GetCapturedStderr();
    // An exact comparison: one failed draw prints one line and the good one prints nothing.
    EXPECT_EQ(err, "Failed\n");
    EXPECT_EQ(dev->drawCount(), 1);
}

TEST_F(SceneDraw, HandlesThatNameNothingQueueNothing)
{
    Start();
    Material(1);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    // An unknown material still gets a record, but it is linked into no list. A null primitive or
    // a null matrix below gives no record at all.
    EXPECT_EQ(Scene::AddDrawRecordScreen(900, Quad(0, 0, 4, 4), 0)->next, nullptr);
    EXPECT_NE(Scene::AddDrawRecordScreen(-1, Quad(0, 0, 4, 4), 0), nullptr) << "allocated, not queued";
    EXPECT_EQ(Scene::AddDrawRecordScreen(1, nullptr, 0), nullptr);
    EXPECT_EQ(Scene::AddDrawRecord(1, Quad(0, 0, 4, 4), nullptr, 0), nullptr);
    Primitive* stray = Quad(0, 0, 4, 4);
    // Class tag 3 with pool number 9, in the layout of the vertex handle. The primitive is
    // accepted when queued, and the draw is left out in End, when the handle is looked up.
    stray->vertexBuffer = (3u << 16) | (9u << 18); // a pool that does not exist
    Scene::AddDrawRecordScreen(1, stray, 0);
    gfx->clearLog();
    Scene::End();
    EXPECT_EQ(Count("drawIndexedPrimitive"), 0);
}

// The current region carries over from one frame to the next, so a record added before any region
// is created lands under last frame's "side". Since the second frame creates just "fullscreen", no
// pass reaches that record and End has to drop it.
TEST_F(SceneDraw, RecordsUnderARegionNotInUseAreDroppedAtTheEnd)
{
    Start();
    const MaterialHandle m = Material(1);
    DebugPrintCapture messages;
    // The second round repeats the case with the same material, so lists left over from the first
    // round would show.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // "side" is cleared after "fullscreen", so the draw order leaves it current.
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        const int side = RenderRegionManager::CreateRegion("side", 0, 0, 32, 32, 0x14, 0, 48, 0, 0);
        Scene::End();
        ASSERT_TRUE(Scene::Begin());
        ASSERT_EQ(RenderRegionManager::CurrentRegion(), side) << "the current region stays";
        Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0); // filed under "side", not in use
        RenderRegionManager::CreateRegion("fullscreen", 0, 0, 128, 128, 0x16, 0, 48, 0, 0);
        gfx->clearLog();
        Scene::End();
        EXPECT_EQ(Count("drawIndexedPrimitive"), 0);
    }
    // One message for each round; the frames that set up "side" queue nothing and print none.
    EXPECT_EQ(messages.count("records filed under regions not in use were dropped"), 2);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    // Had a dropped record stayed linked in the material's lists, this frame would draw more than
    // one or lose the new one.
    Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
    gfx->clearLog();
    Scene::End();
    EXPECT_EQ(Count("drawIndexedPrimitive"), 1) << "the material's lists start afresh";
}

TEST_F(SceneDraw, FullArenasRefuseWithOneMessageEach)
{
    Start();
    const MaterialHandle m = Material(1);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    DebugPrintCapture messages;
    // Uses up the frame arena in large steps until a request is refused. The calls that follow
    // have to cope with null: they return null or leave their work undone.
    while (Scene::AllocFrame(4096))
    {
    }
    EXPECT_EQ(Scene::AllocPrimitive(), nullptr);
    EXPECT_EQ(Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0), nullptr);
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition);
    EXPECT_EQ(b.building, 0) << "the builder stays idle";
    // Drawing and committing with an idle builder must do nothing, since there is no primitive to
    // write to.
    EngineVertex v[4] = {};
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    // Matrices come from an arena of their own, so this one is filled separately, and the lights
    // are then refused by the same arena.
    while (Scene::PushMatrix(Matrix44_Identity()))
    {
    }
    EXPECT_EQ(Scene::PushMatrixAndLights(Matrix44_Identity(), Lights(0, 0)), nullptr);
    // Several requests were refused, yet each arena reports it once in the frame.
    EXPECT_EQ(messages.count("frame arena full"), 1);
    EXPECT_EQ(messages.count("matrix arena full"), 1);
    Scene::End();
    // Begin empties both arenas, which also ends the life of pointers taken from them in the last
    // frame.
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    EXPECT_NE(Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0), nullptr) << "the next frame starts empty";
    Scene::End();
}

TEST_F(SceneDraw, BeginOnALostDeviceLeavesEverythingAlone)
{
    Start();
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    Scene::End();
    // Taken after a good frame, so that the mask has something to lose: a failed Begin must stop
    // before it resets the regions or the frame number.
    const std::uint32_t inUse = RenderRegionManager::InUseMask();
    gfx->forceDeviceLoss();
    EXPECT_FALSE(Scene::Begin());
    EXPECT_FALSE(Scene::InScene());
    EXPECT_EQ(RenderRegionManager::InUseMask(), inUse);
    // The capture starts after the failed Begin, so it holds what GetID prints. GetID still
    // answers outside a scene, with 1 for the one finished frame.
    DebugPrintCapture messages;
    EXPECT_EQ(Scene::GetID(), 1u);
    EXPECT_TRUE(messages.has("Scene::GetID() called outside Begin and End Scene\n"));
}

// A material with destination alpha is drawn if both the screen's switch and the colour-write cap
// are on; a light-map material needs just the light-map switch. Blend modes 20 and 21 stand for
// the light maps. Each row changes one condition and looks at whether its single record is drawn
// in End.
TEST_F(SceneDraw, GatesOfDestinationAlphaAndLightMaps)
{
    struct Case
    {
        const char* what;
        bool destAlphaMaterial;
        int blend;
        bool destAlpha;
        bool lightMaps;
        bool colourWriteCap;
        int draws;
    };
    const Case kCases[] = {
        {"dest alpha on", true, 1, true, true, true, 1},
        {"dest alpha switched off", true, 1, false, true, true, 0},
        {"no colour-write cap", true, 1, true, true, false, 0},
        {"light map on", false, 20, true, true, true, 1},
        {"light maps off", false, 21, true, false, true, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        GfxProfileBuilder b(GfxProfileBuilder::Standard());
        // Replaces the standard caps before the device is made; the two screen switches below are
        // set after Start and before the frame.
        b.MiscCaps(c.colourWriteCap ? kPrimitiveMiscCapsColorWriteEnable : 0);
        Start(b.Build());
        Screen().destAlpha = c.destAlpha;
        Screen().lightMaps = c.lightMaps;
        const MaterialHandle m = Material(1, 0, c.blend);
        EngineMaterialManager::Get(m)->destAlphaMode = c.destAlphaMaterial ? 1 : 0;
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0);
        gfx->clearLog();
        Scene::End();
        EXPECT_EQ(Count("drawIndexedPrimitive"), c.draws);
        // The caps belong to the device, so each row needs a new one and the fixture is restarted
        // by hand.
        SceneTest::TearDown();
        PlatformTest::SetUp();
        tex = nullptr;
    }
}

namespace
{

// Malloc, except for the frame arena's block.
class NoArenaMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        // Refuses just the request of exactly the arena's size, so the rest of Init succeeds. A
        // size of zero asks for one byte, because malloc(0) may return null and would look like a
        // failure.
        return size == kFrameArenaBytes ? nullptr : std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
};

} // namespace

TEST_F(SceneDraw, AStartWithoutAFrameArenaSaysSoAndDrawsNothing)
{
    Start();
    // The scene is already running on the fixture's memory, so it is shut down before Init takes
    // the other allocator.
    Scene::Shutdown();
    NoArenaMemory memory;
    DebugPrintCapture messages;
    ASSERT_TRUE(Scene::Init(&memory));
    EXPECT_EQ(messages.count("no frame arena"), 1);
    const MaterialHandle m = Material(1);
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        PrimitiveBuilder b;
        Scene::BeginPrimitive(b, kEnginePosition);
        EXPECT_EQ(b.primitive, nullptr);
        EXPECT_EQ(Scene::AddDrawRecordScreen(m, Quad(0, 0, 4, 4), 0), nullptr);
        gfx->clearLog();
        Scene::End();
        EXPECT_EQ(Count("drawIndexedPrimitive"), 0);
    }
    // One message from Init and one for each of the two frames. Several requests fail in each
    // frame, but they do not add to the count.
    EXPECT_EQ(messages.count("no frame arena"), 3) << "one message per frame";
    RenderRegionManager::ReleaseRegionTargets();
    // Shuts down while `memory` still exists. Left to the fixture, this would happen after the
    // local allocator is gone, and blocks would be freed through a dead object.
    Scene::Shutdown();
}

// Two frames are needed because they start differently. The first finds the frame texture already
// set as the target; it ends with the copy to the back buffer, so the second has to set the frame
// texture again before it draws.
TEST_F(SceneDraw, FramesAreDrawnIntoTheFrameTextureAndCopiedPixelForPixel)
{
    for (bool shaders : {false, true})
    {
        SCOPED_TRACE(shaders ? "programs" : "fixed");
        Start(GfxProfileBuilder::Standard(), shaders, true);
        ASSERT_TRUE(PCScreen::HasFrameTexture());
        const std::string frame =
            static_cast<NullGfxTexture*>(static_cast<GfxTexture*>(PCScreen::FrameTexture()))->name();
        const MaterialHandle m = Material(1);
        for (int f = 0; f < 2; ++f)
        {
            SCOPED_TRACE(f);
            // Where the device draws at the first record: the target it holds as the frame
            // starts (the frame texture after creation), or the last one the frame set before.
            const bool startsOnFrame = dev->currentTarget() == PCScreen::BackBuffer();
            EXPECT_EQ(startsOnFrame, f == 0) << "the frame texture is the target from creation on";
            ASSERT_TRUE(Scene::Begin());
            FullScreen();
            Scene::AddDrawRecordScreen(m, Quad(0, 0, 10, 10), 0);
            gfx->clearLog();
            Scene::End();
            // The log names a target just when it is set, so the walk needs the one in force
            // before its first line.
            std::string target = startsOnFrame ? frame : "target";
            bool drawnIntoFrame = false;
            bool copied = false;
            // Replays the log: each setRenderTarget changes the current name, and a draw is judged
            // by the name at that moment. The name starts after the 16 characters of
            // "setRenderTarget ". The copy is known by its call, a strip of two triangles from
            // vertex 0.
            for (const std::string& l : gfx->log())
            {
                if (l.rfind("setRenderTarget ", 0) == 0)
                    target = l.substr(16, l.find(' ', 16) - 16);
                else if (l.rfind("drawIndexedPrimitive ", 0) == 0)
                    drawnIntoFrame = target == frame;
                else if (l == "drawPrimitive 5 0 2")
                    copied = target == "target";
            }
            EXPECT_TRUE(drawnIntoFrame);
            EXPECT_TRUE(copied) << "the copy strip goes to the device's back buffer";
        }
        // The copy's right-bottom corner: 127.5 pixels, or the same place in clip space.
        auto* quad = static_cast<NullGfxVertexBuffer*>(static_cast<GfxVertexBuffer*>(PCScreen::QuadBuffer()));
        ASSERT_NE(quad, nullptr);
        float corner[2] = {};
        std::memcpy(corner, quad->bytes().data() + 28, sizeof corner);
        // Half a pixel off the edge of a 128-pixel screen is 127.5. In clip space a pixel is 2/128
        // wide, so the same half is 1/128: 2 * 127.5 / 128 - 1 = 1 - 1/128, with y turned over.
        EXPECT_FLOAT_EQ(corner[0], shaders ? 1.0f - 1.0f / 128.0f : 127.5f);
        EXPECT_FLOAT_EQ(corner[1], shaders ? -1.0f + 1.0f / 128.0f : 127.5f);
        SceneTest::TearDown();
        PlatformTest::SetUp();
        tex = nullptr;
    }
}

namespace
{

// The dump's callback: `context` is the vector given to SetFrameDump. The text is copied into a
// string, so `line` need not outlive the call.
void Collect(void* context, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

} // namespace

TEST_F(SceneDraw, TheFrameDumpListsEveryRecordInDrawOrderWithWhyADroppedOneIsLeftOut)
{
    Start();
    Screen().lightMaps = 0;
    // The materials are made in the order of layers 7, 2, 3, so the dump's order of 2, 3, 7 must
    // come from the layers.
    const MaterialHandle late = Material(7);
    const MaterialHandle first = Material(2);
    const MaterialHandle unlit = Material(3, 0, 20); // a light-map mode with light maps off
    std::vector<std::string> lines;
    Scene::SetFrameDump(&Collect, &lines);
    ASSERT_TRUE(Scene::Begin());
    const int full = FullScreen();
    const int side = RenderRegionManager::CreateRegion("side", 0, 0, 32, 32, 0x14, 0, 48, 0, 0);
    // Creating "side" made it the current region, so the full-screen one is chosen again; all four
    // records belong to region 0.
    RenderRegionManager::SetActiveRenderRegion(full);
    Scene::AddDrawRecordScreen(late, Quad(0, 0, 4, 4), 0);
    Matrix44 moved = Matrix44_Identity();
    // One changed element is enough for the dump to print a hash; an identity matrix is printed as
    // I.
    moved.m[3][0] = 2.0f;
    Scene::AddDrawRecordColour(first, Quad(0, 0, 4, 4), Scene::PushMatrix(moved), 0x40102030u, 0x8);
    Primitive* refused = Quad(0, 0, 4, 4);
    refused->format = kFvfXyz | kFvfXyzRhw;
    Scene::AddDrawRecordScreen(first, refused, 0);
    Scene::AddDrawRecordScreen(unlit, Quad(0, 0, 4, 4), 0);
    Scene::End();
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x",
                  [&]
                  {
                      // The 32-bit FNV-1a hash over the matrix's 64 bytes, row by row and the low
                      // byte of each float first. It is worked out here on its own, so a change of
                      // the byte order or the walk in the dump would show.
                      std::uint32_t h = 0x811C9DC5u;
                      for (int i = 0; i < 4; ++i)
                          for (int j = 0; j < 4; ++j)
                              for (int b = 0; b < 4; ++b)
                              {
                                  h ^= (std::bit_cast<std::uint32_t>(moved.m[i][j]) >> (8 * b)) & 0xFF;
                                  h *= 0x01000193u;
                              }
                      return h;
                  }());
    const std::string m1 = std::to_string(first), m3 = std::to_string(unlit), m7 = std::to_string(late);
    // The header's mask has one bit for each region in use, 0x03 for regions 0 and 1, and its
    // count of 4 includes the two dropped records. The colour 0x40102030 appears as 0x80302010,
    // with red and blue swapped and alpha doubled.
    const std::vector<std::string> want = {
        "frame 0 regions=0x03 records=4",
        "rec layer=2 region=0 material=" + m1 +
            " flags=0x00000008 prim=4 verts=4 tris=2 colour=0x80302010 matrix=" + hash,
        "drop layer=2 region=0 material=" + m1 + " reason=format",
        "drop layer=3 region=0 material=" + m3 + " reason=lightmap",
        "rec layer=7 region=0 material=" + m7 +
            " flags=0x80000000 prim=4 verts=4 tris=2 colour=0xFF808080 matrix=I",
    };
    EXPECT_EQ(lines, want);

    // A record filed under a region of the previous frame that this one does not create: an empty
    // frame's clears leave "side" current.
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    RenderRegionManager::CreateRegion("side", 0, 0, 32, 32, 0x14, 0, 48, 0, 0);
    Scene::End();
    // Throws away the lines of the empty frame, number 1, so the next comparison sees frame 2
    // alone.
    lines.clear();
    ASSERT_TRUE(Scene::Begin());
    ASSERT_EQ(RenderRegionManager::CurrentRegion(), side);
    // Added before FullScreen, while "side" is still current, so it is filed under region 1. The
    // frame then uses just region 0, hence the mask 0x01 and the reason "unvisited".
    Scene::AddDrawRecordScreen(late, Quad(0, 0, 4, 4), 0);
    FullScreen();
    Scene::End();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"frame 2 regions=0x01 records=1",
                                        "drop layer=7 region=1 material=" + m7 + " reason=unvisited"}));
    // The dump holds a pointer to the local vector, so it is switched off before the vector goes;
    // the frame after it proves that nothing more is written.
    Scene::SetFrameDump(nullptr, nullptr);
    lines.clear();
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    Scene::End();
    EXPECT_TRUE(lines.empty());
}
