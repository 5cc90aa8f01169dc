// Particle templates and locator files through the particle system: instancing over scope
// patterns, the forms of the keywords, engine materials of particle blocks, refused entries,
// locator files checked whole, and a fountain drawn through the queue.
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"

#include "Common/NameHash.h"
#include "Platform/pc/SceneFixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Malloc that refuses the n-th allocation (0: never) and counts what is live.
class FailingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        // The count goes up before the comparison, so the first call is number 1 and a failAt of 0
        // can never match. A refused call still uses up its number but adds nothing to live.
        if (++allocations == failAt)
            return nullptr;
        ++live;
        return std::malloc(size);
    }
    void Free(void* p, const char*, int) override
    {
        // A null pointer was never counted as live, so freeing one must not lower the count. A
        // balanced run therefore ends with live at exactly 0.
        if (p)
            --live;
        std::free(p);
    }
    // This is compared with the absolute count since construction, so a test that wants the n-th
    // allocation from now on sets it to allocations + n.
    int failAt = 0;
    int allocations = 0;
    int live = 0;
};

// The descriptor comes first and names B and W before either block exists, so loading it shows
// that references resolve to later blocks. It gives no TRIGGER, which leaves the default trigger
// to be checked as well.
const char kTeamFile[] = "< DESCRIPTOR NAME = D >\n"
                         "{\n"
                         "LOCATOR_PARENT = TEAM1\n"
                         "LOCATOR = HEAD\n"
                         "BEHAVIOUR = B\n"
                         "WAVEFORM_RGB = W\n"
                         "}\n"
                         "< BEHAVIOUR NAME = B >\n"
                         "{\n"
                         "DO_ROTATE\n"
                         "VEL_BASE = 0 2 0\n"
                         "}\n"
                         "< WAVEFORM NAME = W >\n"
                         "{\n"
                         "TYPE = SQUARE\n"
                         "}\n";

// A test calls Up with the heap it wants, loads text through the static helpers, and may call Down
// itself; TearDown calls Down only if that has not happened.
class ParticleFiles : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        // The particle system goes down while the scene still exists. The frame dump is cleared
        // too, because its context may be a vector local to a test body that has already ended.
        if (m_up)
            Down();
        Scene::SetFrameDump(nullptr, nullptr);
        SceneTest::TearDown();
    }
    // The heap must outlive the matching Down, since its Free is still called there. The member
    // heap does, and a test that passes a local heap has to call Down before that heap leaves
    // scope.
    void Up(IMemory* heap)
    {
        ParticleSystem::Get().Init(heap);
        ParticleSystem::Get().Subscribe();
        m_up = true;
    }
    void Down()
    {
        ParticleSystem::Get().Unsubscribe();
        ParticleSystem::Get().Shutdown();
        m_up = false;
    }
    static bool Load(const std::string& text)
    {
        // The length is passed separately and leaves out the terminating NUL, so the parser has to
        // stop by size.
        return ParticleSystem::Get().LoadTemplates(text.data(), static_cast<std::uint32_t>(text.size()));
    }
    static void Unload(const std::string& text)
    {
        ParticleSystem::Get().UnloadTemplates(text.data(), static_cast<std::uint32_t>(text.size()));
    }
    static ParticleDescriptorEntry* Descriptor(const char* name)
    {
        return ParticleSystem::Get().Descriptors().Find(name);
    }
    FailingMemory heap;
    bool m_up = false;
};

} // namespace

TEST_F(ParticleFiles, ADescriptorIsInstancedOverItsLocatorParentsLeaves)
{
    Up(&heap);
    ParticleSystem& ps = ParticleSystem::Get();
    // The same text is loaded twice without an unload between, so each expected count below is the
    // load number: 1 on the first pass, 2 on the second.
    for (int load = 1; load <= 2; ++load)
    {
        SCOPED_TRACE(load);
        ASSERT_TRUE(Load(kTeamFile));
        // The order matters, because position i here pairs with the suffix of D_i: D_0 belongs to
        // BEATER_0, D_2 to CHASER_0 and D_6 to SEEKER_0.
        const char* leaves[] = {"BEATER_0", "BEATER_1", "CHASER_0", "CHASER_1",
                                "CHASER_2", "KEEPER_0", "SEEKER_0"};
        for (int i = 0; i < 7; ++i)
        {
            auto* d = Descriptor(("D_" + std::to_string(i)).c_str());
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->refCount, load);
            EXPECT_EQ(ps.Pools().EmittersOf(d), load);
            // The locator's name joins the scope leaf and the LOCATOR keyword, so i = 2 gives
            // ACTOR_TEAM1_CHASER_0_HEAD.
            auto* l = ps.Locators().Find((std::string("ACTOR_TEAM1_") + leaves[i] + "_HEAD").c_str());
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(d->payload.locator, l);
            EXPECT_EQ(l->refCount, load);
            EXPECT_EQ(d->payload.behaviour, ps.Behaviours().Find("B")) << "a behaviour declared later";
        }
        EXPECT_EQ(ps.Pools().EmittersOf(Descriptor("D")), 0) << "the block's own descriptor has none";
        // Seven leaves with one emitter per load give 7 and then 14; the block's own descriptor D
        // would make it 8 if it took one.
        EXPECT_EQ(ps.Pools().UsedEmitterCount(), 7 * load);
        EXPECT_EQ(ps.Descriptors().Find("D")->payload.trigger, ps.Triggers().Find(""))
            << "GLOBAL and no node";
    }
    auto* b = ps.Behaviours().Find("B");
    EXPECT_EQ(b->payload.flags, ParticleBehaviour::kRotate) << "DO_ROTATE alone means on";
    EXPECT_EQ(b->payload.velBase.y, 2.0f);
    EXPECT_EQ(ps.Waveforms().Find("W")->payload.type, ParticleWaveform::kSquare);
    // One unload leaves the second load's references; the behaviour release returns every emitter.
    Unload(kTeamFile);
    // D_0 had two references and still has one, so its entry stays although its emitters have gone
    // back to the pool.
    EXPECT_NE(Descriptor("D_0"), nullptr);
    EXPECT_EQ(ps.Pools().UsedEmitterCount(), 0);
    EXPECT_TRUE(ps.Pools().Consistent());
}

TEST_F(ParticleFiles, FormsAndDefaults)
{
    // This is set before the load because the default emission clamp checked below, 100, depends
    // on the detail level.
    PCDisplay::Screen().fxDetail = 2;
    Up(&heap);
    // EMPTY shows the defaults, OFF the switch and vector forms, C a scoped parent with short
    // values, and E the unscoped node. UNCLOSED has to come last, since its block is ended by the
    // end of the text.
    ASSERT_TRUE(
        Load("< BEHAVIOUR NAME = EMPTY >\n{\n}\n"
             "< BEHAVIOUR NAME = OFF >\n{\nDO_ROTATE = 0\nDO_RADIAL\nSIZE_BASE = 3\nVEL_BASE = 1 2\n}\n"
             "< DESCRIPTOR NAME = C >\n{\nRGBA = 1 2 3\nBEHAVIOUR = OFF\nDO_REPEAT\nCELL_RENDER_FLAG = 1\n"
             "LOCATOR_PARENT = HOOP.B\nLOCATOR = RING\nTRIGGER_PARENT = HOOP.B\nTRIGGER = LIT\n}\n"
             "< DESCRIPTOR NAME = E >\n{\nRGBA = 1 2 3 4\nLOCATOR = CENTRE\nTRIGGER = ALWAYS_ON\n}\n"
             "< DESCRIPTOR NAME = UNCLOSED >\n{\nLOCATOR = CORNER\n"));
    ParticleSystem& ps = ParticleSystem::Get();
    const ParticleBehaviour& e = ps.Behaviours().Find("EMPTY")->payload;
    EXPECT_EQ(e.lifeBase, 1.0f);
    EXPECT_EQ(e.sizeBase, 1.0f);
    // The two sides are rounded separately, so this default is compared with a float tolerance
    // while the whole numbers around it are compared exactly.
    EXPECT_FLOAT_EQ(e.emissionRateBase, 1.0f / 24.0f);
    EXPECT_EQ(e.emissionRateClampMax, 100.0f) << "FxDetail 2";
    EXPECT_EQ(e.alphaFadeOut, 1.0f);
    const ParticleBehaviour& off = ps.Behaviours().Find("OFF")->payload;
    // DO_ROTATE = 0 leaves its bit clear and the bare DO_RADIAL sets its own, so the flags equal
    // kRadial and nothing else.
    EXPECT_EQ(off.flags, ParticleBehaviour::kRadial);
    EXPECT_EQ(off.sizeBase, 3.0f);
    // The text gives 2 for y, yet y reads 0: a short vector is dropped as a whole and not filled
    // in part.
    EXPECT_EQ(off.velBase.y, 0.0f) << "a vector with fewer than three values is 0";
    const ParticleDescriptor& c = Descriptor("C_0")->payload;
    // The three values given are dropped together, and the colour keeps 0x80 in each channel.
    EXPECT_EQ(c.rgba, 0x80808080u) << "RGBA with three values";
    EXPECT_EQ(c.flags, ParticleDescriptor::kRepeat | ParticleDescriptor::kCellRender);
    EXPECT_EQ(c.repeatTime, 0.0f);
    EXPECT_EQ(c.cellSize, 0.0f);
    // The dot in HOOP.B becomes an underscore, and the leaf index comes before the node:
    // HOOP_B_0_RING.
    EXPECT_EQ(c.locator, ps.Locators().Find("HOOP_B_0_RING"));
    EXPECT_EQ(c.trigger, ps.Triggers().Find("HOOP_B_0_LIT")) << "the locator leaf's trigger";
    EXPECT_EQ(Descriptor("C_2")->payload.trigger, ps.Triggers().Find("HOOP_B_2_LIT"));
    const ParticleDescriptor& d = Descriptor("E")->payload;
    // The first value lands in the lowest byte, so 1 2 3 4 reads as 0x04030201.
    EXPECT_EQ(d.rgba, 0x04030201u);
    EXPECT_EQ(d.locator, ps.Locators().Find("CENTRE")) << "WORLD takes the node alone";
    EXPECT_EQ(d.trigger, ps.Triggers().Find("ALWAYS_ON"));
    EXPECT_EQ(ps.Pools().EmittersOf(Descriptor("E")), 1);
    EXPECT_EQ(ps.Pools().EmittersOf(Descriptor("UNCLOSED")), 1) << "a block never closed ends with the file";
    EXPECT_NE(ps.Locators().Find("CORNER"), nullptr);
}

TEST_F(ParticleFiles, MaterialsKeepTheirOwnStatesAndIdenticalBlocksShareOne)
{
    Up(&heap);
    // A, B and A2 share these keywords, so whatever differs between their engine materials comes
    // from the lines added after them.
    const std::string base = "TEXTURE = spark\nLAYER = 2\nBLEND_MODE = SRCALPHA_ADD\n";
    // A and A2 have the same body under two names, B differs in its alpha test, depth test and
    // frame mask, and X gives numbers beyond their ranges and unknown keywords.
    ASSERT_TRUE(Load("< MATERIAL NAME = A >\n{\n" + base +
                     "ALPHA_TEST_VALUE = 10\nALPHA_TEST_MODE = GREATER\n}\n" + "< MATERIAL NAME = B >\n{\n" +
                     base + "ALPHA_TEST_VALUE = 200\nALPHA_TEST_MODE = LESS\n" +
                     "Z_TEST_MODE = 5\nFRAME_MASK = 1\n}\n" + "< MATERIAL NAME = A2 >\n{\n" + base +
                     "ALPHA_TEST_VALUE = 10\nALPHA_TEST_MODE = GREATER\n}\n" +
                     "< MATERIAL NAME = X >\n{\nLAYER = 99\nALPHA_TEST_VALUE = 999\nZ_TEST_MODE = 12\n"
                     "BLEND_MODE = NOSUCH\nALPHA_TEST_MODE = NOSUCH\n}\n"));
    ParticleSystem& ps = ParticleSystem::Get();
    const ParticleRenderMaterial& a = ps.Materials().Find("A")->payload;
    const ParticleRenderMaterial& b = ps.Materials().Find("B")->payload;
    const ParticleRenderMaterial& a2 = ps.Materials().Find("A2")->payload;
    // A handle of -1 stands for no material, and the lookups below need a real one, so the test
    // stops here if A has none.
    ASSERT_NE(a.handle, -1);
    EXPECT_NE(a.handle, b.handle) << "GREATER (6) and LESS (2) share bit 0 of the mode";
    EXPECT_EQ(a.handle, a2.handle);
    const EngineMaterial* ma = EngineMaterialManager::Get(a.handle);
    const EngineMaterial* mb = EngineMaterialManager::Get(b.handle);
    ASSERT_TRUE(ma && mb);
    // LAYER counts from 30, so 2 gives 32.
    EXPECT_EQ(ma->layer, 32);
    // In word3 the alpha reference takes the eight bits from bit 4, the alpha mode the three bits
    // from bit 1, and the depth mode the three bits from bit 17. Hence B's Z_TEST_MODE = 5 is read
    // back after a shift of 17.
    EXPECT_EQ((ma->word3 >> 4) & 0xFF, 10u);
    EXPECT_EQ((mb->word3 >> 4) & 0xFF, 200u);
    EXPECT_EQ((ma->word3 >> 1) & 7, 6u);
    EXPECT_EQ((mb->word3 >> 17) & 7, 5u);
    EXPECT_EQ(ma->word2 & 31, 7u) << "SRCALPHA_ADD's engine index";
    EXPECT_EQ(b.frameMask, 1u);
    EXPECT_NE(ma->colourWriteOff, mb->colourWriteOff);
    const ParticleRenderMaterial& x = ps.Materials().Find("X")->payload;
    // Numbers out of range are clamped, not refused: layer 99 ends at 65, the alpha value 999 at
    // 255 and the depth mode 12 at 7.
    EXPECT_EQ(x.layer, 65);
    EXPECT_EQ(x.alphaTestValue, 255);
    EXPECT_EQ(x.zTestMode, 7);
    EXPECT_EQ(x.blendMode, 0) << "an unknown blend keyword reads 0";
    EXPECT_EQ(x.alphaTestMode, 0);
    const int before = EngineMaterialManager::Count();
    // The blocks are empty because an unload needs only their types and names. Four names are
    // released but three engine materials go: one shared by A and A2, one for B and one for X.
    Unload("< MATERIAL NAME = A >\n{\n}\n< MATERIAL NAME = B >\n{\n}\n< MATERIAL NAME = A2 >\n{\n}\n"
           "< MATERIAL NAME = X >\n{\n}\n");
    EXPECT_EQ(EngineMaterialManager::Count(), before - 3) << "A and A2 shared one";
    EXPECT_EQ(ps.Materials().Count(), 0);
}

TEST_F(ParticleFiles, AHeapThatRefusesAnyEntryLoadsAndUnloadsCleanly)
{
    // The allocations of a whole load, counted once, then a run refusing each of them in turn.
    Up(&heap);
    // Up has already allocated, so the difference taken here covers the load alone and gives the
    // number of rounds below.
    const int before = heap.allocations;
    ASSERT_TRUE(Load(kTeamFile));
    const int used = heap.allocations - before;
    Down();
    ASSERT_EQ(heap.live, 0);
    for (int n = 1; n <= used; ++n)
    {
        SCOPED_TRACE(n);
        FailingMemory h;
        Up(&h);
        // Set only after Up, so that starting the system is not what fails. If Up made 5
        // allocations, round 1 refuses the 6th, which is the first one of the load.
        h.failAt = h.allocations + n;
        // A refused entry does not fail the load: it still returns true, and the pools must stay
        // consistent with that entry absent.
        EXPECT_TRUE(Load(kTeamFile));
        EXPECT_TRUE(ParticleSystem::Get().Pools().Consistent());
        // The text names entries that may never have been made in this round, so the unload must
        // cope with names it cannot find.
        Unload(kTeamFile);
        EXPECT_TRUE(ParticleSystem::Get().Pools().Consistent());
        // Down has to run before h leaves scope, and it also clears m_up so that TearDown does not
        // shut down again through a dead heap.
        Down();
        EXPECT_EQ(h.live, 0);
    }
}

namespace
{

// A locator file of the given names, frame i's position (i, 2i, 3i), z axis (0, 0, 1).
std::vector<std::uint8_t> LocatorFile(const std::vector<std::string>& names)
{
    const std::uint32_t n = static_cast<std::uint32_t>(names.size());
    // The layout is a 20-byte header, a table of 4-byte name offsets, the 64-byte frames, then the
    // names. Three names give 20 + 12 + 192 = 224, so the first name starts at byte 224.
    std::vector<std::uint8_t> f(20 + n * 4 + n * 64);
    // The lambda asks for f.data() on each call, which keeps it valid after the insertions below
    // have moved the buffer.
    const auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
    put(0, ParticleLocatorFileHandler::kMagic);
    put(8, n);
    put(12, 20);
    put(16, 20 + n * 4);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        Matrix44 m = Matrix44_Identity();
        m.m[3][0] = static_cast<float>(i);
        m.m[3][1] = 2.0f * static_cast<float>(i);
        m.m[3][2] = 3.0f * static_cast<float>(i);
        std::memcpy(f.data() + 20 + n * 4 + i * 64, &m, 64);
        // The offset is taken before the name is appended, so it is where that name begins. With
        // CENTRE at 224, its six letters and NUL put the next name at 231.
        put(20 + i * 4, static_cast<std::uint32_t>(f.size()));
        f.insert(f.end(), names[i].begin(), names[i].end());
        f.push_back(0);
    }
    return f;
}

} // namespace

TEST_F(ParticleFiles, LocatorFilesAreCheckedWholeAndMirroredInZ)
{
    Up(&heap);
    ParticleSystem& ps = ParticleSystem::Get();
    std::vector<std::uint8_t> good = LocatorFile({"CENTRE", "CORNER_0", "CORNER_1"});
    ASSERT_TRUE(ps.LoadLocators(good.data(), static_cast<std::uint32_t>(good.size())));
    // CORNER_1 is the third name and so frame 2, written with position (2, 4, 6); the z of 6 comes
    // back as -6.
    const FxLocator& c1 = ps.Locators().Find("CORNER_1")->payload;
    EXPECT_EQ(c1.frame.m[3][0], 2.0f);
    EXPECT_EQ(c1.frame.m[3][2], -6.0f) << "the position's z negated";
    EXPECT_EQ(c1.frame.m[2][2], 1.0f) << "the element in both the z row and column keeps its sign";
    ParticleLocatorFileHandler handler;
    EXPECT_TRUE(handler.Matches(good.data(), static_cast<std::uint32_t>(good.size())));

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Nineteen bytes is one short of the header.
    cases.push_back({"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 19)});
    auto bad = good;
    bad[0] ^= 1;
    cases.push_back({"magic", bad});
    bad = good;
    const std::uint32_t thousand = 1000;
    std::memcpy(bad.data() + 8, &thousand, 4);
    // The header is whole here, but a count of 1000 needs tables that the 20 bytes cannot hold.
    cases.push_back({"a count past the end", std::vector<std::uint8_t>(bad.begin(), bad.begin() + 20)});
    bad = good;
    const std::uint32_t past = static_cast<std::uint32_t>(good.size()) + 5;
    std::memcpy(bad.data() + 20, &past, 4);
    cases.push_back({"a name offset past the end", bad});
    bad = good;
    // The last byte of the file is the NUL of the last name, so overwriting it lets that name run
    // to the end of the buffer.
    bad.back() = 'X';
    cases.push_back({"a name without a NUL", bad});
    bad = good;
    // The right offset is 32. With 33 the three frames end at 225, still inside the 249 bytes, so
    // alignment alone is what gets this file refused.
    const std::uint32_t odd = 33;
    std::memcpy(bad.data() + 16, &odd, 4);
    cases.push_back({"an unaligned frame table", bad});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int count = ps.Locators().Count();
        const char* reason = nullptr;
        EXPECT_FALSE(ps.LoadLocators(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), &reason));
        EXPECT_NE(reason, nullptr);
        EXPECT_EQ(ps.Locators().Count(), count) << "nothing made";
        // Several of the bad files still carry valid names such as CENTRE, so an unload that
        // skipped the check would release locators that belong to the good file.
        ps.UnloadLocators(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()));
        EXPECT_EQ(ps.Locators().Count(), count) << "a refused file's unload does nothing";
    }
    ps.UnloadLocators(good.data(), static_cast<std::uint32_t>(good.size()));
    EXPECT_EQ(ps.Locators().Find("CORNER_1"), nullptr);
}

namespace
{

// The context is the vector given to SetFrameDump, and each line is copied into it as a string.
void Collect(void* context, const char* line)
{
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

} // namespace

TEST_F(ParticleFiles, AFountainIsDrawnAsOneBillboardRecordPerBucket)
{
    Up(&heap);
    ParticleSystem& ps = ParticleSystem::Get();
    ASSERT_TRUE(
        Load("< DESCRIPTOR NAME = FOUNTAIN >\n{\nBEHAVIOUR = RISE\nMATERIAL = GLOW\nLOCATOR = CENTRE\n"
             "TRIGGER = ALWAYS_ON\n}\n"
             "< BEHAVIOUR NAME = RISE >\n{\nEMISSION_RATE_BASE = 10\nEMISSION_RATE_CLAMP_MAX = 100\n"
             "LIFE_BASE = 1\nVEL_BASE = 0 2 0\n}\n"
             "< MATERIAL NAME = GLOW >\n{\nBLEND_MODE = SRCALPHA_ADD\n}\n"));
    std::vector<std::string> dump;
    Scene::SetFrameDump(&Collect, &dump);
    RenderView view;
    view.camera.position = Vec4{0.0f, 1.0f, -5.0f, 0.0f};
    view.camera.forward = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    view.view = Matrix44_Identity();
    for (std::uint64_t now = 1000; now <= 1400; now += 100)
    {
        const std::uint64_t t = now;
        // The update comes before the scene begins, and Render has to fall between Begin and End.
        // The view matrix is pushed anew in each frame, because its index is used within that
        // frame.
        ps.Update(nullptr, &t);
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        view.frameView = Scene::PushMatrix(view.view);
        ps.Render(&view, &t);
        Scene::End();
        // An emission rate of 10 and a life of 1 give 10 particles at each of the five times, and
        // one material puts them in one record.
        EXPECT_EQ(ps.LastParticles(), 10);
        EXPECT_EQ(ps.LastRecords(), 1);
    }
    const std::string material = std::to_string(ps.Materials().Find("GLOW")->payload.handle);
    ASSERT_GE(dump.size(), 2u);
    // A search with rfind from position 0 tests for a prefix, so the rest of the line may vary.
    // Ten billboards of four corners and two triangles make 40 vertices and 20 triangles, and with
    // no LAYER keyword the layer is 30.
    EXPECT_EQ(dump[1].rfind("rec layer=30 region=0 material=" + material +
                                " flags=0x0001FC20 prim=4 verts=40 tris=20",
                            0),
              0u)
        << dump[1];
}
