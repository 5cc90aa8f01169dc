// ctest label: files
#include "Resource/Loadset.h"

#include "Common/NameHash.h"
#include "Resource/ResourceTestFixture.h"

#include <cstring>

namespace
{

// Exercises the table that maps loadset names to lists of folders and mounts those folders through
// the resource manager. The fixture routes the table's heap requests to the test heap and
// initialises the table, and the tests then look up keys, load and unload sets, and fill in
// folders chosen at run time. Loading and unloading finish in the background, so a test waits for
// the resource manager before it counts live memory.
FilesTestMemory* g_heap;
// Ignores the requested heap number, so heap.Live() covers whatever the table allocates through
// the resolver.
IMemory* TestHeap(int)
{
    return g_heap;
}

class LoadsetTest : public ResourceTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and the resolver is in place before Init runs.
        ResourceTest::SetUp();
        g_heap = &heap;
        LoadsetTable::SetHeapResolver(TestHeap);
        table.Init();
    }
    void TearDown() override
    {
        LoadsetTable::SetHeapResolver(nullptr);
        ResourceTest::TearDown();
    }

    // Gives one "category|folder" string per entry, in list order, so a whole loadset can be
    // compared at once.
    static std::vector<std::string> Folders(const LoadsetEntry* e)
    {
        std::vector<std::string> out;
        // The list ends at an entry with a null category. A null list and an empty one both give
        // an empty result, so tests that care about the difference check Entries() directly.
        for (; e && e->category; ++e)
            out.push_back(std::string(e->category) + "|" + e->folder);
        return out;
    }

    // One shared object rather than one per test, which is why SetUp calls Init each time.
    LoadsetTable& table = LoadsetTable::Get();
};

TEST_F(LoadsetTest, KeysAndIndexes)
{
    // 14 is the length of the name without its terminator.
    EXPECT_EQ(Crc32("LOADSET_SYSTEM", 14, 0), 0x7646DB7Fu);
    EXPECT_EQ(LoadsetTable::IndexOfKey(0x7646DB7Fu), 1);
    // Index 0 doubles as the answer for an unknown key, and it has no entries.
    EXPECT_EQ(LoadsetTable::IndexOfKey(0), 0);
    EXPECT_EQ(LoadsetTable::IndexOfKey(0x12345678u), 0);
    int named = 0;
    for (const LoadsetName& n : LoadsetNames())
    {
        ++named;
        // A round trip for every name, so two names with the same hash would show up as a wrong
        // index.
        EXPECT_EQ(LoadsetTable::IndexOfKey(Crc32(n.name, static_cast<std::uint32_t>(std::strlen(n.name)), 0)),
                  n.index)
            << n.name;
    }
    EXPECT_EQ(named, 365);
    for (int i : {0, 7, 8, 9, 10, 93})
        EXPECT_EQ(table.Entries(i), nullptr) << i;
    // These sets have a list that holds only the terminator, unlike the null lists above.
    for (int i : {90, 98, 153})
    {
        ASSERT_NE(table.Entries(i), nullptr);
        EXPECT_EQ(table.Entries(i)->category, nullptr);
    }
    EXPECT_EQ(Folders(table.Entries(LOADSET_SYSTEM)).size(), 5u);
}

TEST_F(LoadsetTest, LoadingMountsInEntryOrder)
{
    // Sets with no list or an empty one must load as a no-op, leaving no work queued.
    for (int i : {0, 7, 8, 9, 10, 93, 90, 98, 153})
        table.Load(i);
    EXPECT_TRUE(ResourceManager::IsIdle());
    table.Load(11); // STADIUM_GFX_ENGLAND
    const LoadsetEntry* e = table.Entries(11);
    EXPECT_EQ(Folders(e),
              (std::vector<std::string>{"fx|Stadium\\England\\fx", "stadium|Stadium\\England\\gfx",
                                        "stadium|Stadium\\England\\game", "stadium|Stadium\\HoopNorm\\gfx",
                                        "fx|Stadium\\HoopNorm\\fx"}));
    for (const LoadsetEntry* p = e; p->category; ++p)
        ASSERT_NE(p->mount, nullptr);
    ResourceManager::WaitForLoads();
    FolderMount* first = e->mount;
    {
        FilesPrintCapture prints;
        table.Load(11); // already loaded: handles kept, one message
        EXPECT_EQ(e->mount, first);
        EXPECT_EQ(prints.On("resource").size(), 1u);
    }
    table.Unload(11);
    // The handle is cleared at once, but the memory is counted only after the wait.
    EXPECT_EQ(e->mount, nullptr);
    ResourceManager::WaitForLoads();
    EXPECT_EQ(heap.Live(), 0u);
    // English names its speech folder twice.
    const auto english = Folders(table.Entries(LOADSET_LANGUAGE_ENGLISH));
    EXPECT_EQ(std::count(english.begin(), english.end(), english[1]), 2);
}

TEST_F(LoadsetTest, RunTimeFolders)
{
    EXPECT_TRUE(table.SetStadiumFolders("England"));
    EXPECT_EQ(Folders(table.Entries(LOADSET_TEST_STADIUM)),
              (std::vector<std::string>{"fx|Stadium\\England\\fx", "stadium|Stadium\\England\\gfx",
                                        "stadium|Stadium\\England\\game", "audio|audio\\Stadium\\England",
                                        "stadium|Stadium\\HoopNorm\\gfx", "fx|Stadium\\HoopNorm\\fx",
                                        "fx|Stadium\\GameCom\\fx"}));
    // A snapshot, to prove that the refused names leave the old folders in place.
    const auto before = Folders(table.Entries(LOADSET_TEAM_TEST1));
    FilesPrintCapture prints;
    const std::string tooLong(300, 'x');
    for (const char* bad : {"", ".", "..", "a\\b", "a/b", "c:x", tooLong.c_str()})
    {
        EXPECT_FALSE(table.SetTeamFolders(0, bad));
        EXPECT_FALSE(table.SetStadiumFolders(bad));
    }
    // Team slots are 0 and 1. Slot 1 fills the TEST2 set, whose category below is "team2".
    EXPECT_FALSE(table.SetTeamFolders(2, "Japan"));
    EXPECT_EQ(Folders(table.Entries(LOADSET_TEAM_TEST1)), before);
    EXPECT_TRUE(table.SetTeamFolders(1, "Japan"));
    EXPECT_EQ(Folders(table.Entries(LOADSET_TEAM_TEST2))[3], "team2|Teams\\Japan\\Flags");

    // UnloadAll looks at a loadset's first entry only.
    table.Load(LOADSET_CLI);
    ResourceManager::WaitForLoads();
    table.UnloadAll();
    ResourceManager::WaitForLoads();
    EXPECT_EQ(table.Entries(LOADSET_CLI)->mount, nullptr);
    // The heap count covers the later entries too, which the mount check on the first entry
    // cannot.
    EXPECT_EQ(heap.Live(), 0u);
}

} // namespace
