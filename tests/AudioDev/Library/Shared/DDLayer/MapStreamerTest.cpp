/*
 * Registers sound maps with the single TbMapStreamer instance, from files and from memory, and
 * checks the records, bank slots and reports that come out. A test builds an audiomap::Map, lets
 * the audiomap writers turn it into bytes, sometimes after bending a field to provoke a refusal,
 * and registers the result. The id it gets back leads to the category, which gives sounds by id
 * and banks by slot. Tests that look for leftovers note the live allocation count before the first
 * registration and compare with it after the last release.
 */
#include "AudioDev/AudioEngineFixture.h"

using audiomap::Map;

namespace
{

class MapStreamerTest : public AudioEngineTest
{
protected:
    // Bound when the fixture object is built, which googletest does before SetUp, so Instance()
    // has to work before the engine is set up.
    TbMapStreamer& ms = TbMapStreamer::Instance();

    void SetUp() override
    {
        AudioEngineTest::SetUp();
        // The tests here write maps but no .sdt files, so registration must not go on to load
        // banks.
        ms.SetAutoLoad(false);
    }
    void TearDown() override
    {
        // The instance outlives the test, and the suffix test in CBankTest.cpp needs banks to load
        // on registration, so the setting goes back on.
        ms.SetAutoLoad(true);
        AudioEngineTest::TearDown();
    }
    // The path has forward slashes and the .map ending, while RegisterCatagory takes a folder with
    // backslashes and a bare name: Audio/Banks/crowd.map is registered as "Audio\Banks\" and
    // "crowd".
    void WriteCombined(const std::string& path, const Map& m)
    {
        folder.Write(path, audiomap::WriteCombinedMap(m));
    }
    // A map with a bit of everything: two banks, three sounds, weights, links.
    static Map Rich()
    {
        Map m;
        m.banks = {{"sound\\Banks\\crowd", 0}, {"sound\\Banks\\crowdloop", 0x02}};
        audiomap::Group g;
        audiomap::Sound cheer;
        cheer.id = 1;
        // The weights come out as 10, 20 and 30, all different, so a test can tell which variant
        // it reads. In a reference the first number is the sample and the last the bank, both
        // counted from 1.
        for (uint32_t i = 0; i < 3; ++i)
        {
            audiomap::Variant v;
            v.weight = 10 * (i + 1);
            v.refs.push_back({i + 1, 0xFFFF, 1});
            cheer.variants.push_back(v);
        }
        audiomap::Sound bed;
        bed.id = 2;
        bed.flags = 0x0208;
        audiomap::Variant bv;
        bv.refs.push_back({1, 0xFFFF, 2});
        bed.variants.push_back(bv);
        audiomap::Sound sw;
        sw.id = 5;
        sw.flags = 0x0406;
        audiomap::Variant first;
        first.refs.push_back({1, 0xFFFF, 1});
        // A link names a target variant, counted from 1, and a range: 0 to 49 leads to the second
        // variant, 50 to 100 to the third.
        first.links = {{2, 0, 49}, {3, 50, 100}};
        sw.variants.push_back(first);
        for (uint32_t i = 2; i <= 3; ++i)
        {
            audiomap::Variant v;
            v.refs.push_back({i, 0xFFFF, 1});
            sw.variants.push_back(v);
        }
        g.sounds = {cheer, bed, sw};
        m.groups.push_back(g);
        return m;
    }
    // Needs NoteBase to have run before the first registration; otherwise base_ is still 0 and the
    // engine's own allocations would count as leftovers.
    void ExpectEmpty()
    {
        EXPECT_EQ(ms.CategoryCount(), 0);
        EXPECT_EQ(ms.BankContainerCount(), 0);
        EXPECT_EQ(AudioLiveCount(), LiveBase());
    }
    // Allocations that stay while the manager runs (the module, its engine block and stream).
    int LiveBase() { return base_; }
    void NoteBase() { base_ = AudioLiveCount(); }

private:
    int base_ = 0;
};

} // namespace

TEST_F(MapStreamerTest, CombinedMapBecomesNativeRecords)
{
    WriteCombined("Audio/Banks/crowd.map", Rich());
    uint32_t id = 0;
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "crowd", &id));
    EXPECT_EQ(id, 1u);
    CCategoryContainer* c = ms.Category(id);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->Key(), "Audio\\Banks\\crowd");
    EXPECT_FALSE(c->OneToOne());
    ASSERT_EQ(c->BankCount(), 2);
    // BankSlot turns a position in the category's own bank list into an index in the streamer's
    // shared container table. The folder given at registration replaces the sound\Banks path
    // stored in the map.
    EXPECT_EQ(ms.BankContainer(c->BankSlot(0))->name, "Audio\\Banks\\crowd");
    EXPECT_EQ(ms.BankContainer(c->BankSlot(1))->flags, 0x02);

    const TbSound* cheer = c->FindSound(1);
    ASSERT_NE(cheer, nullptr);
    ASSERT_EQ(cheer->variantCount, 3u);
    EXPECT_EQ(cheer->variants[0].weight, 10u);
    EXPECT_EQ(cheer->variants[1].weight, 20u);
    EXPECT_EQ(cheer->variants[2].weight, 30u);
    const TbSound* sw = c->FindSound(5);
    ASSERT_NE(sw, nullptr);
    ASSERT_EQ(sw->variants[0].linkCount, 2u);
    // Target 3 in the file counts from 1, so it becomes a pointer to variants[2].
    EXPECT_EQ(sw->variants[0].links[1].variant, &sw->variants[2]);
    EXPECT_EQ(sw->variants[0].links[0].high, 49);
    // The map has three sounds, but their ids are 1, 2 and 5, so 3 is not found: the lookup goes
    // by id, not by position.
    EXPECT_EQ(c->FindSound(3), nullptr);
    EXPECT_EQ(c->FindSound(0), nullptr);
    EXPECT_TRUE(AudioRecorder::Reports().empty());
}

TEST_F(MapStreamerTest, SameKeyTwiceNeedsTwoReleases)
{
    NoteBase();
    WriteCombined("Audio/Banks/crowd.map", Rich());
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "crowd", &a));
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "crowd", &b));
    EXPECT_EQ(a, b);
    // The second registration added a reference, not a category, so the first release leaves the
    // id valid, the second removes it and the third returns false.
    EXPECT_TRUE(ms.ReleaseCategory(a));
    EXPECT_NE(ms.Category(a), nullptr);
    EXPECT_TRUE(ms.ReleaseCategory(a));
    EXPECT_EQ(ms.Category(a), nullptr);
    EXPECT_FALSE(ms.ReleaseCategory(a));
    ExpectEmpty();
}

TEST_F(MapStreamerTest, CombinedMapIsPreferredAndSeparateMapsAreTheFallback)
{
    Map separate = SimpleMap("sound\\Banks\\other", {1, 2});
    // The fallback pair adds Bank.map and SFX.map to the category name; no crowd.map exists yet.
    folder.Write("Audio/Banks/crowdBank.map", audiomap::WriteBankMap(separate));
    folder.Write("Audio/Banks/crowdSFX.map", audiomap::WriteSfxMap(separate));
    uint32_t id = 0;
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "crowd", &id));
    EXPECT_NE(ms.Category(id)->FindSound(2), nullptr);
    // This has to come before the next registration: the key is the same, so a live category would
    // be handed out again instead of the new file being read.
    ms.ReleaseCategory(id);

    WriteCombined("Audio/Banks/crowd.map", Rich());
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "crowd", &id));
    // Rich gives sound 2 the flags 0x0208, so the combined file was read although the separate
    // pair is still in the folder.
    EXPECT_EQ(ms.Category(id)->FindSound(2)->flags, 0x0208);
    EXPECT_EQ(ms.BankContainer(ms.Category(id)->BankSlot(0))->name, "Audio\\Banks\\crowd");
}

TEST_F(MapStreamerTest, BankNamesTakeTheFolderOrTheGlobalFolder)
{
    Map m = SimpleMap("sound\\Banks\\Cheer", {1, 1});
    // Flag 0x20 selects the global folder. Only the last part of a bank path is kept, after either
    // kind of slash, so x/y/Cheer becomes Audio\Global\Cheer and does not clash with the first
    // bank.
    m.banks.push_back({"x/y/Cheer", 0x20});
    m.groups[0].sounds[1].variants[0].refs[0].bank = 2;
    WriteCombined("Audio/Crowd/c.map", m);
    uint32_t id = 0;
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Crowd\\", "c", &id));
    CCategoryContainer* c = ms.Category(id);
    ASSERT_EQ(c->BankCount(), 2);
    EXPECT_EQ(ms.BankContainer(c->BankSlot(0))->name, "Audio\\Crowd\\Cheer");
    EXPECT_EQ(ms.BankContainer(c->BankSlot(1))->name, "Audio\\Global\\Cheer");
}

TEST_F(MapStreamerTest, VersionsOfTheSfxMap)
{
    struct Case
    {
        uint32_t version;
        bool accepted;
    };
    // Version 2 is the last one accepted and 3 the first one refused.
    for (const Case& k : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{7, false}})
    {
        SCOPED_TRACE(k.version);
        Map m = Rich();
        m.version = k.version;
        WriteCombined("Audio/Banks/v.map", m);
        uint32_t id = 0;
        AudioRecorder::Clear();
        EXPECT_EQ(ms.RegisterCatagory("Audio\\Banks\\", "v", &id), k.accepted);
        if (!k.accepted)
        {
            EXPECT_TRUE(AudioRecorder::Has("unknown sfx map version"));
            continue;
        }
        const TbSound* cheer = ms.Category(id)->FindSound(1);
        // The later variants are checked because a wrong record size would shift them while the
        // first could still read correctly.
        EXPECT_EQ(cheer->variants[1].weight, 20u);
        EXPECT_EQ(cheer->variants[2].weight, 30u);
        // Each pass reuses the key, so without this release the next version's file would not be
        // read.
        ms.ReleaseCategory(id);
    }
}

TEST_F(MapStreamerTest, TablesRunOut)
{
    NoteBase();
    // 95 categories fit, the 96th does not.
    Map m = SimpleMap("sound\\Banks\\one", {1});
    std::vector<uint32_t> ids;
    AudioRecorder::Clear();
    for (int i = 0; i < 95; ++i)
    {
        // The names repeat after 64, so b0 to b63 fill the bank table and maps 64 to 94 share the
        // containers of b0 to b30.
        m.banks[0].name = "sound\\Banks\\b" + std::to_string(i % 64);
        WriteCombined("Audio/m" + std::to_string(i) + ".map", m);
        uint32_t id = 0;
        ASSERT_TRUE(ms.RegisterCatagory("Audio\\", ("m" + std::to_string(i)).c_str(), &id)) << i;
        ids.push_back(id);
    }
    EXPECT_EQ(ms.BankContainerCount(), 64);
    uint32_t id = 0;
    EXPECT_FALSE(ms.RegisterCatagory("Audio\\", "m", &id));
    EXPECT_TRUE(AudioRecorder::Has("SOUND - out of category indexes"));

    // This frees a category index, so the next failure comes from the banks. Map 94 used b30,
    // which map 30 still holds, so all 64 containers stay taken and b64 would be the 65th.
    ms.ReleaseCategory(ids.back());
    AudioRecorder::Clear();
    m.banks[0].name = "sound\\Banks\\b64";
    WriteCombined("Audio/extra.map", m);
    EXPECT_FALSE(ms.RegisterCatagory("Audio\\", "extra", &id));
    EXPECT_TRUE(AudioRecorder::Has("SOUND - out of bank indexes"));
    // 95 less the one released; the refused map leaves no category.
    EXPECT_EQ(ms.CategoryCount(), 94);
    ms.ReleaseAll();
    ExpectEmpty();
}

TEST_F(MapStreamerTest, OneToOneMapsRotateFourRecords)
{
    NoteBase();
    WriteCombined("Audio/Banks/gui.map", SimpleMap("sound\\Banks\\gui", {1, 2, 3, 4}));
    uint32_t id = 0;
    ASSERT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "gui", &id));
    CCategoryContainer* c = ms.Category(id);
    EXPECT_TRUE(c->OneToOne());
    EXPECT_FALSE(c->HasMap());
    EXPECT_EQ(c->BankCount(), 1);
    std::vector<const TbSound*> seen;
    // The map was built from 1 to 4, yet 11 to 15 are found: a one-to-one category keeps no map
    // and fills in a record on request, using the sound id as the sample number.
    for (uint32_t sound = 11; sound <= 15; ++sound)
    {
        const TbSound* s = c->FindSound(sound);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->id, sound);
        EXPECT_EQ(s->variants[0].refs[0].sample, sound);
        seen.push_back(s);
    }
    // Four records take turns, so the fifth lookup overwrites the first. A pointer from FindSound
    // keeps its sound through the next three lookups only.
    EXPECT_EQ(seen[0], seen[4]);
    for (int i = 1; i < 4; ++i)
        EXPECT_NE(seen[0], seen[i]);
    // The earlier records keep their own ids while four are alive.
    EXPECT_EQ(seen[1]->id, 12u);
    ms.ReleaseCategory(id);
    ExpectEmpty();
}

TEST_F(MapStreamerTest, PreloadedMapsAreReadInPlaceAndNotMatchedByName)
{
    const std::vector<uint8_t> image = audiomap::WriteCombinedMap(Rich());
    const std::vector<uint8_t> copy = image;
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(
        ms.RegisterPreloaded("Audio\\Banks\\", image.data(), static_cast<uint32_t>(image.size()), &a));
    ASSERT_TRUE(
        ms.RegisterPreloaded("Audio\\Banks\\", image.data(), static_cast<uint32_t>(image.size()), &b));
    // Both categories have the key PreLoaded, so an equal key must not lead to the existing
    // category as it does for files.
    EXPECT_NE(a, b);
    EXPECT_STREQ(ms.Category(a)->Key(), "PreLoaded");
    EXPECT_EQ(image, copy);
    EXPECT_EQ(ms.Category(a)->FindSound(1)->variants[2].weight, 30u);
}

// Every bank reference a bank map takes is given back, used by a sound or not.
TEST_F(MapStreamerTest, BankReferencesAreGivenBack)
{
    NoteBase();
    struct Case
    {
        const char* what;
        Map map;
        bool accepted;
    };
    Map unused = SimpleMap("sound\\Banks\\a", {1});
    unused.banks.push_back({"sound\\Banks\\unused", 0});
    Map twice = SimpleMap("sound\\Banks\\a", {1});
    // Two entries with one path take two references to the same container, and both have to be
    // given back.
    twice.banks.push_back({"sound\\Banks\\a", 0});
    Map badSfx = SimpleMap("sound\\Banks\\a", {1});
    // The sfx map is refused for sample 0 after the bank map has been taken, so the bank
    // references already held must be undone.
    badSfx.groups[0].sounds[0].variants[0].refs[0].sample = 0;
    const Case cases[] = {{"a bank no sound uses", unused, true},
                          {"a bank named twice", twice, true},
                          {"an sfx map failing after the bank map", badSfx, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        folder.Write("Audio/Banks/fBank.map", audiomap::WriteBankMap(k.map));
        folder.Write("Audio/Banks/fSFX.map", audiomap::WriteSfxMap(k.map));
        uint32_t id = 0;
        EXPECT_EQ(ms.RegisterCatagory("Audio\\Banks\\", "f", &id), k.accepted);
        if (k.accepted)
        {
            EXPECT_TRUE(ms.ReleaseCategory(id));
        }
        ExpectEmpty();
    }
}

// Each malformed image is refused with its report and leaves nothing behind; the run goes on.
TEST_F(MapStreamerTest, MalformedMapsAreRefusedWithoutTrace)
{
    NoteBase();
    struct Bad
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    // Each case starts from a fresh Rich map and applies one edit. An edited count or size is
    // written as given while the records stay as they were, so the two disagree.
    auto with = [](auto edit)
    {
        Map m = Rich();
        edit(m);
        return audiomap::WriteCombinedMap(m);
    };
    const std::vector<uint8_t> good = audiomap::WriteCombinedMap(Rich());
    // Some counts are chosen for their arithmetic: 0x40000000 references times a record size
    // divisible by four wraps to 0 in 32 bits, so a bounds check on such a product would pass.
    // Nine banks are within the limit but run past the data, while thirteen break the limit
    // itself. Rich has two banks and a sound with three variants, so bank 3 and link target 4 are
    // each one too high.
    std::vector<Bad> cases = {
        {"group count", with([](Map& m) { m.groupCount = 1000; }), "group records past the end"},
        {"sound count", with([](Map& m) { m.groups[0].soundCount = 70000000; }),
         "sound records past the end"},
        {"variant count", with([](Map& m) { m.groups[0].sounds[0].variantCount = 90; }),
         "variant records past"},
        {"reference count", with([](Map& m) { m.groups[0].sounds[2].variants[2].refCount = 0x40000000; }),
         "sample references past"},
        {"link count", with([](Map& m) { m.groups[0].sounds[2].variants[2].linkCount = 200; }), "links past"},
        {"bank count", with([](Map& m) { m.bankCount = 9; }), "bank entries past the end"},
        {"bank count above the list", with([](Map& m) { m.bankCount = 13; }), "too many banks"},
        {"name length", with([](Map& m) { m.banks[1].nameLength = 5000; }), "bank name past the end"},
        {"bank number 0", with([](Map& m) { m.groups[0].sounds[0].variants[0].refs[0].bank = 0; }),
         "bank number outside"},
        {"bank number count + 1", with([](Map& m) { m.groups[0].sounds[0].variants[0].refs[0].bank = 3; }),
         "bank number outside"},
        {"sample 0", with([](Map& m) { m.groups[0].sounds[1].variants[0].refs[0].sample = 0; }),
         "found bad map data (zero sample idx)"},
        {"link target 0", with([](Map& m) { m.groups[0].sounds[2].variants[0].links[0].target = 0; }),
         "link index outside"},
        {"link target count + 1", with([](Map& m) { m.groups[0].sounds[2].variants[0].links[1].target = 4; }),
         "link index outside"},
        {"B past the end", with([](Map& m) { m.bankSize = 100000; }), "bank map past the end"},
        {"S past the end", with([](Map& m) { m.sfxSize = 100000; }), "sfx map past the end"},
        {"S = 20", with([](Map& m) { m.sfxSize = 20; }), "empty sfx map"},
        {"combined identifier",
         with(
             [](Map& m) {
                 // The three numbers are the part (0 combined, 1 bank, 2 sfx), the byte's position
                 // in that part's identifier and its new value.
                 m.idBytes.push_back({0, 11, 0xB0});
             }),
         "not a combined map"},
        {"bank identifier",
         with(
             [](Map& m) {
                 m.idBytes.push_back({1, 0, 0x02});
             }),
         "not a bank map"},
        {"sfx identifier",
         with(
             [](Map& m) {
                 m.idBytes.push_back({2, 15, 0x00});
             }),
         "not an sfx map"},
    };
    // The cuts run from an empty file, through one ending inside the 16-byte identifier, to one
    // lacking only its last byte.
    for (size_t cut : {size_t{0}, size_t{10}, size_t{27}, size_t{40}, size_t{100}, good.size() - 1})
        cases.push_back(
            {"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), ""});
    for (const Bad& k : cases)
    {
        SCOPED_TRACE(k.what);
        folder.Write("Audio/Banks/bad.map", k.bytes);
        AudioRecorder::Clear();
        // Starts at 7 so that the check for 0 proves a failed registration clears the id.
        uint32_t id = 7;
        EXPECT_FALSE(ms.RegisterCatagory("Audio\\Banks\\", "bad", &id));
        EXPECT_EQ(id, 0u);
        EXPECT_TRUE(AudioRecorder::Has(k.report))
            << (AudioRecorder::Reports().empty() ? std::string("no report")
                                                 : AudioRecorder::Reports()[0].message);
        EXPECT_TRUE(AudioRecorder::Has("failed to load bank.map"));
        ExpectEmpty();
        // The same image from memory is refused the same way.
        EXPECT_FALSE(ms.RegisterPreloaded("Audio\\Banks\\", k.bytes.data(),
                                          static_cast<uint32_t>(k.bytes.size()), &id));
        ExpectEmpty();
    }
    // The library goes on: a good map still registers.
    folder.Write("Audio/Banks/bad.map", good);
    uint32_t id = 0;
    AudioRecorder::Clear();
    EXPECT_TRUE(ms.RegisterCatagory("Audio\\Banks\\", "bad", &id));
    EXPECT_TRUE(AudioRecorder::Reports().empty()) << AudioRecorder::Reports()[0].message;
}
