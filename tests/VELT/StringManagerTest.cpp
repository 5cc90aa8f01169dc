// The string manager: the index and groups through the resource manager, slots and their use
// counts, dynamic strings, the language switch and the pool's accounting.
#include "VELT/StringTestSupport.h"
#include "VELT/VeltTestSupport.h"

#include "Common/NameHash.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/Router.h"
#include "Resource/ResourceManager.h"
#include "VELT/VeltStatus.h"
#include "datawriters/StringTableWriter.h"

#include <gtest/gtest.h>

namespace
{

// Ids of the group and strings in kMenuSource, as the built files contain them; kCardsField is the
// field whose value appears in the Cards text.
constexpr std::uint32_t kMenu = 0xFC734AB1, kPlay = 0xDFFFAE98, kQuit = 0xC2DCA7B7, kCards = 0x032180E4;
constexpr std::uint32_t kCardsField = 0xA20DAF5D;

using Status = CVELT_StringManager::GroupStatus;

// The setup is a method and not part of SetUp, because several tests write their own files, or
// check calls made before anything is loaded.
class StringManager : public StringTest
{
protected:
    void Menu()
    {
        Build(kMenuSource);
        Start();
        // Type 2, one element of 4 bytes: the 17 in "Cards: 17 of 104".
        Field(kCardsField, 2, 1, 4, {17});
    }
};

// Looks for a part of a line, so other text around the message does not matter.
bool Saw(const TraceCapture& trace, const std::string& text)
{
    for (const std::string& l : trace.lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Follows a few handles through a whole life: taken, shown in another language, released, and the
// pool back at its first level.
TEST_F(StringManager, AcquireReleaseAndTheLanguageSwitch)
{
    Menu();
    const std::uint32_t start = FreeBytes();
    ASSERT_EQ(m.LoadGroup(kMenu), 0u);
    EXPECT_EQ(m.GroupState(kMenu).state, Status::Arrived);
    EXPECT_EQ(Get(kCards), "Cards: 17 of 104");
    EXPECT_EQ(Get(kCards), "Cards: 17 of 104");
    EXPECT_EQ(Get(kPlay), "Play");
    EXPECT_EQ(Get(kQuit), "Quit");
    // Get adds a handle to held on each call, so held[0] and held[1] are both Cards, held[2] is
    // Play and held[3] is Quit.
    const std::uint32_t cards = held[0];
    // Asking twice for the same string gives one slot with two uses, not two copies of the
    // expanded text.
    EXPECT_EQ(m.Uses(cards), 2u);
    const std::uint32_t inUse = FreeBytes();
    EXPECT_LT(inUse, start);

    ASSERT_EQ(m.SetLanguage(kFrench), 0u);
    // The handle taken in English now shows the French text, expanded again with the same field;
    // callers do not have to fetch their strings anew after a switch.
    EXPECT_EQ(Utf8(m.Text(cards)), "Cartes : 17 sur 104");
    EXPECT_EQ(Utf8(m.Text(held[2])), "Jouer");
    EXPECT_FALSE(m.Shows(held[3])) << "Quit has no French text";
    EXPECT_EQ(m.Uses(cards), 2u);
    EXPECT_EQ(m.GroupState(kMenu).state, Status::Arrived);
    EXPECT_EQ(loadsets.calls.back(), "load 3");

    // One release keeps the text; the second frees the expansion.
    EXPECT_EQ(m.ReleaseString(cards), 0u);
    EXPECT_EQ(Utf8(m.Text(cards)), "Cartes : 17 sur 104");
    EXPECT_EQ(m.ReleaseString(cards), 0u);
    EXPECT_FALSE(m.Shows(cards));
    EXPECT_EQ(m.ReleaseString(cards), velt::kStringNotInUse);
    EXPECT_EQ(m.ReleaseString(held[2]), 0u);
    EXPECT_EQ(m.ReleaseString(held[3]), velt::kStringNotInUse) << "it shows nothing in French";
    // The handles were released by hand above. They are dropped from the list so that the fixture
    // does not release them a second time.
    held.clear();
    EXPECT_EQ(m.UnloadGroup(kMenu, false), 0u);
    // Index, languages and current folder were in place when start was taken, so this compares the
    // group and its expansions alone.
    EXPECT_EQ(FreeBytes(), start);
    EXPECT_EQ(m.SetLanguage(kFrench), 0u) << "already current";
    EXPECT_EQ(m.SetLanguage(0x1234), velt::kStringUnknownLanguage);
}

// Walks from an empty manager to a usable one and checks the status at each stage. GetString asks
// for the index first, then the language, then a loaded group, and its answer changes in that
// order.
TEST_F(StringManager, CallsBeforeTheIndexAndTheLanguage)
{
    Build(kMenuSource);
    std::uint32_t h = 0;
    EXPECT_EQ(m.LoadGroup(kMenu), velt::kStringNoLanguage);
    EXPECT_EQ(m.GetString(kPlay, 0, &h), velt::kStringNoIndex);
    EXPECT_EQ(m.RegisterDynamicString(0x1234, u"a"), velt::kStringNoIndex);
    EXPECT_EQ(m.Unload(), velt::kStringNoIndex);
    EXPECT_EQ(m.ReleaseString(0x01000000), velt::kStringNotInUse);
    // This only places the request. The index arrives when its loadset is loaded, which is why
    // HasIndex is checked after the wait.
    ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
    EXPECT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u) << "once";
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    ASSERT_TRUE(m.HasIndex());
    EXPECT_EQ(m.GetString(kPlay, 0, &h), velt::kStringNoLanguage);
    EXPECT_EQ(m.AddLanguage(kEnglish, "English", StringTestLoadsets::kEnglish), 0u);
    EXPECT_EQ(m.SetLanguage(kEnglish), 0u);
    EXPECT_EQ(m.GetString(kPlay, 0, &h), velt::kStringNotResident);
    EXPECT_EQ(m.LoadGroup(0x5555), velt::kStringUnknownGroup);
    // The group is in the index but was not loaded, and for unloading that counts as unknown.
    EXPECT_EQ(m.UnloadGroup(kMenu, true), velt::kStringUnknownGroup);
    TraceCapture trace;
    EXPECT_EQ(m.GetString(0x5555, 0, &h), velt::kStringNotFound);
    EXPECT_TRUE(Saw(trace, "ERROR - CVELT_StringManager::GetStringHandle - String not found: 0x5555"));
}

TEST_F(StringManager, LookupsAndVariants)
{
    // An id twice in the index: the first record wins. A dynamic id equal to a group id.
    StringIndexDesc index;
    index.stamp = 5;
    // Slots 0 and 1 are filled by the group's two entries. Slot 2 belongs to the repeated id 0x10,
    // which is always found through its first record, so nothing fills it. Dynamic strings start
    // after these, at slot 3.
    index.strings = {{0x10, 0, 0}, {0x20, 0, 1}, {0x10, 0, 2}};
    index.groups = {{0x30, "G", {}}};
    folder.Write("Language/INDEX.SDX", StringIndexWrite(index));
    StringGroupDesc group;
    group.stamp = 5;
    group.groupId = 0x30;
    StringTableText a, b;
    a.units = u"first";
    b.units = u"second";
    group.entries = {{0x10, a, {}}, {0x20, b, {}}};
    folder.Write("Language/English/G.STS", StringGroupWrite(group));
    Start();
    ASSERT_EQ(m.LoadGroup(0x30), 0u);
    EXPECT_EQ(Get(0x10), "first") << "the first record of the id is the one found";
    EXPECT_EQ(Get(0x20), "second");
    // The second argument is added to the slot of the id that was found: 0x20 is in slot 1, so -1
    // reaches slot 0, 1 reaches slot 2 and 2 reaches the first dynamic slot.
    EXPECT_EQ(Get(0x20, -1), "first");
    EXPECT_EQ(Get(0x10, -1), "#00000001") << "before the first slot";
    EXPECT_EQ(Get(0x20, 1), "#8002000B") << "slot 2 is the second record's, and no entry filled it";
    EXPECT_EQ(Get(0x20, 2), "#00000001") << "no dynamic string yet";
    // The low 32 bits of this offset are 0. Cut to 32 bits it would find "first", so the range has
    // to be checked in full width.
    EXPECT_EQ(Get(0x10, -0x100000000ll), "#00000001");
    ASSERT_EQ(m.RegisterDynamicString(0x30, u"dynamic"), 0u);
    EXPECT_EQ(Get(0x20, 2), "dynamic");
    // Groups and strings are looked up apart from each other, so 0x30 can name one of each and the
    // loaded group keeps its state.
    EXPECT_EQ(Get(0x30), "dynamic");
    EXPECT_EQ(m.GroupState(0x30).state, Status::Arrived);
    ReleaseHeld();
}

TEST_F(StringManager, DynamicStrings)
{
    Build(kMenuSource);
    ASSERT_EQ(m.AddLanguage(kEnglish, "English", StringTestLoadsets::kEnglish), 0u);
    ASSERT_EQ(m.SetLanguage(kEnglish), 0u);
    // Language setup also takes memory from the pool, so it is done before this reading; the
    // difference at the end then belongs to the index alone.
    const std::uint32_t beforeIndex = FreeBytes();
    ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    Field(kCardsField, 2, 1, 4, {17});
    EXPECT_EQ(m.RegisterDynamicString(0x1234, u"a"), 0u);
    EXPECT_EQ(m.RegisterDynamicString(0x1234, u"b"), velt::kStringIdExists);
    // Ids from the index are taken too, even while the group holding their text is not loaded.
    EXPECT_EQ(m.RegisterDynamicString(kPlay, u"c"), velt::kStringIdExists);
    EXPECT_EQ(Get(0x1234), "a");
    const std::u16string huge(65536, u'x');
    // 65536 does not fit 16 bits and would be stored as length 0, so it is refused although the
    // pool might have room.
    EXPECT_EQ(m.RegisterDynamicString(0x9999, huge.c_str()), velt::kStringNoDynamicMemory) << "u16 length";
    // One dynamic string is registered already, so the loop starts at 1 and ends with the table
    // exactly full. The refused ones above must not have used up a place.
    for (std::uint32_t i = 1; i < CVELT_StringManager::kDynamicCapacity; ++i)
        ASSERT_EQ(m.RegisterDynamicString(0x100000 + i, u"k"), 0u) << i;
    EXPECT_EQ(m.RegisterDynamicString(0x9999, u"k"), velt::kStringNoDynamicMemory) << "the 2561st";
    EXPECT_EQ(m.DynamicCount(), CVELT_StringManager::kDynamicCapacity);
    // The id table grew several times on the way: the index's ids and the dynamic ones are found.
    EXPECT_EQ(Get(kPlay), "#8002000B") << "found, its group not loaded";
    EXPECT_EQ(Get(0x1234), "a");
    // A sample with steps of 97 keeps the test short; the line after the loop adds the last id
    // registered.
    for (std::uint32_t i = 1; i < CVELT_StringManager::kDynamicCapacity; i += 97)
        EXPECT_EQ(Get(0x100000 + i), "k") << i;
    EXPECT_EQ(Get(0x100000 + CVELT_StringManager::kDynamicCapacity - 1), "k");
    ReleaseHeld();
    // Unload lets go of the groups (a string still in use among them), the dynamic texts and the
    // slot block.
    ASSERT_EQ(m.LoadGroup(kMenu), 0u);
    EXPECT_EQ(Get(kCards), "Cards: 17 of 104");
    // Cards stays in use on purpose. Its handle is forgotten and not released, because Unload has
    // to free the expansion itself.
    held.clear();
    EXPECT_EQ(m.Unload(), 0u);
    EXPECT_EQ(FreeBytes(), beforeIndex) << "everything the index brought is back";
    EXPECT_TRUE(m.Heap().Validate());
    EXPECT_EQ(requests.Live(), 0u);
    EXPECT_FALSE(m.HasIndex());
}

TEST_F(StringManager, RefusedGroupsAreFreedAfterTheCall)
{
    Build(kMenuSource);
    StringGroupDesc bad;
    bad.stamp = 0xBAD;
    bad.groupId = kMenu;
    // Replaces the group file that Build wrote, so it must come after Build and before the group
    // is loaded. The index keeps its own stamp, and the two differ.
    folder.Write("Language/English/Menu.STS", StringGroupWrite(bad));
    Start();
    TraceCapture trace;
    // The return value covers the request. What is wrong with the file is known when it arrives,
    // and is then kept in the group's state.
    EXPECT_EQ(m.LoadGroup(kMenu), 0u);
    EXPECT_EQ(m.GroupState(kMenu).state, Status::Refused);
    EXPECT_EQ(m.GroupState(kMenu).status, velt::kStringStampMismatch);
    EXPECT_EQ(requests.Live(), 1u) << "only the index request is left";
    EXPECT_TRUE(Saw(trace, "ERROR - CVELT_StringManager::LoadGroup - group 0xfc734ab1 refused: 0x80020011"));
    EXPECT_EQ(Get(kPlay), "#8002000B");
    EXPECT_EQ(m.UnloadGroup(kMenu, true), velt::kStringUnknownGroup);
}

TEST_F(StringManager, IndexRefusalsAndALaterArrival)
{
    StringIndexDesc cut;
    cut.strings = {{1, 0, 0}};
    // The header takes 16 bytes, so the cut leaves 14 of the 16 bytes of the one record.
    cut.cutAt = 30;
    folder.Write("Language/INDEX.SDX", StringIndexWrite(cut));
    testing::internal::CaptureStderr();
    ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    m.ReportMissingIndex();
    // A single line is expected: a refusal is printed when the file arrives, and
    // ReportMissingIndex must not add a "not found" for a file that was there.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "StringManager: \"INDEX.SDX\" refused in category \"Languages\": 0x80020020\n");
    EXPECT_FALSE(m.HasIndex());
    EXPECT_EQ(m.IndexStatus(), velt::kStringMalformed);
    loadsets.UnloadAll();

    // A good index arrives; a later one is ignored, and the dynamic strings stay.
    Build(kMenuSource);
    // LoadIndex is not called again. The request from the start of the test outlives the refusal
    // and takes the new file.
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    ASSERT_TRUE(m.HasIndex());
    ASSERT_EQ(m.AddLanguage(kEnglish, "English", StringTestLoadsets::kEnglish), 0u);
    ASSERT_EQ(m.SetLanguage(kEnglish), 0u);
    ASSERT_EQ(m.RegisterDynamicString(0x77, u"kept"), 0u);
    const std::uint32_t free = FreeBytes();
    TraceCapture trace;
    // Unloading and loading the loadset delivers the index a second time. Taking it would replace
    // the slots that handles and dynamic strings depend on.
    loadsets.UnloadLoadset(StringTestLoadsets::kIndex);
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    EXPECT_TRUE(Saw(trace, "a later index ignored"));
    EXPECT_EQ(FreeBytes(), free) << "no second slot block";
    EXPECT_EQ(Get(0x77), "kept");
    ReleaseHeld();
}

TEST_F(StringManager, MissingIndexIsReported)
{
    testing::internal::CaptureStderr();
    ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    // Nothing arrives for a missing file, so no message can come from an arrival. This call, made
    // once loading is over, is what reports it.
    m.ReportMissingIndex();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "StringManager: \"INDEX.SDX\" not found in category \"Languages\"; skipped\n");
}

TEST_F(StringManager, UseCountsSurviveSwitchesAndRemounts)
{
    Build(std::string(kMenuSource) + "group Redo\nstring Clock redo\n  English \"t={0xA20DAF5D}\"\n"
                                     "  French \"t={0xA20DAF5D}\"\n");
    Start();
    Field(kCardsField, 2, 1, 4, {17});
    const std::uint32_t redo = Crc32_Key("Redo"), clock = Crc32_Key("Clock");
    const std::uint32_t start = FreeBytes();
    // The first round goes from English to French and the second back again, so start, measured in
    // English, is compared after both directions.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // A group loaded twice keeps both uses across the switch (one unload leaves it resident).
        ASSERT_EQ(m.LoadGroup(redo), 0u);
        ASSERT_EQ(m.LoadGroup(redo), 0u);
        // Three uses of one slot: the same handle is held three times, which is why held[0] stands
        // for all of them below.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Get(clock), "t=17");
        ASSERT_EQ(m.SetLanguage(round == 0 ? kFrench : kEnglish), 0u);
        EXPECT_EQ(m.GroupState(redo).uses, 2u);
        EXPECT_EQ(m.UnloadGroup(redo, false), 0u);
        EXPECT_EQ(m.GroupState(redo).state, Status::Arrived);
        // The folder goes and comes back from elsewhere: the slot shows nothing, then again.
        const std::uint32_t folderSet =
            round == 0 ? StringTestLoadsets::kFrench : StringTestLoadsets::kEnglish;
        loadsets.UnloadLoadset(folderSet);
        loadsets.WaitForLoads();
        EXPECT_FALSE(m.Shows(held[0]));
        EXPECT_EQ(m.GroupState(redo).state, Status::Pending);
        loadsets.LoadLoadset(folderSet);
        loadsets.WaitForLoads();
        EXPECT_EQ(Utf8(m.Text(held[0])), "t=17");
        // The uses belong to the slot and not to the text, so they last while the file is away and
        // all three releases still work afterwards.
        EXPECT_EQ(m.Uses(held[0]), 3u);
        ReleaseHeld();
        EXPECT_EQ(m.UnloadGroup(redo, false), 0u);
        EXPECT_EQ(FreeBytes(), start);
        EXPECT_TRUE(m.Heap().Validate());
    }
}

TEST_F(StringManager, ExpansionsFreedWhateverTheFlagsSay)
{
    // The index says "no inserts" for a text that has one.
    StringIndexDesc index;
    index.strings = {{0x10, 0, 0}};
    index.groups = {{0x30, "G", {}}};
    folder.Write("Language/INDEX.SDX", StringIndexWrite(index));
    StringGroupDesc group;
    group.groupId = 0x30;
    StringTableText t;
    t.units = u"n=";
    // The insert stands at position 2, behind "n=", while the index record has flags 0. Freeing
    // must therefore go by what was really allocated for the slot.
    t.inserts = {{2, 0, 0, kCardsField, 0}};
    group.entries = {{0x10, t, {}}};
    folder.Write("Language/English/G.STS", StringGroupWrite(group));
    Start();
    Field(kCardsField, 2, 1, 4, {5});
    ASSERT_EQ(m.LoadGroup(0x30), 0u);
    const std::uint32_t start = FreeBytes();
    // Repeated so that a block lost in each round adds up and shows in the free bytes at the end.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(Get(0x10), "n=5");
        ReleaseHeld();
    }
    EXPECT_EQ(FreeBytes(), start);
}

TEST_F(StringManager, PendingGroupsAndLanguagesWithoutFiles)
{
    Build(kMenuSource);
    // With loadset 0 for English no folder comes, so a loaded group is left waiting and not
    // refused.
    Start(0, StringTestLoadsets::kFrench); // English loads nothing
    ASSERT_EQ(m.LoadGroup(kMenu), 0u);
    EXPECT_EQ(m.GroupState(kMenu).state, Status::Pending);
    EXPECT_EQ(Get(kPlay), "#8002000B");
    ASSERT_EQ(m.SetLanguage(kFrench), 0u);
    EXPECT_EQ(m.GroupState(kMenu).state, Status::Arrived) << "the pending group arrives in French";
    EXPECT_EQ(Get(kPlay), "Jouer");
    ReleaseHeld();
    // Going back leaves the French file behind: the group waits again, and the old text must not
    // show under the new language.
    ASSERT_EQ(m.SetLanguage(kEnglish), 0u);
    EXPECT_EQ(m.GroupState(kMenu).state, Status::Pending);
    EXPECT_EQ(Get(kPlay), "#8002000B");
}

TEST_F(StringManager, LanguageChangedNotice)
{
    Menu();
    CoreCountingMemory heap;
    // Set before any event type is registered, so what the router allocates comes from this heap.
    Router::SetAllocator(&heap);
    struct Listener
    {
        std::vector<std::uint32_t> codes;
        void On(AudioNotifyEvent* e) { codes.push_back(e->code); }
    } listener;
    ASSERT_EQ(m.SetLanguage(kFrench), 0u) << "no type registered: nothing raised";
    Router::RegisterEventType<AudioNotifyEvent>();
    ASSERT_EQ(m.SetLanguage(kEnglish), 0u) << "no subscriber";
    Router::Subscribe<AudioNotifyEvent>(&listener, &Listener::On);
    ASSERT_EQ(m.SetLanguage(kFrench), 0u);
    // Two switches happened before the subscription and are not delivered later, so one code is
    // expected and not three.
    EXPECT_EQ(listener.codes, std::vector<std::uint32_t>{0x12});
    // The listener and the heap are locals. The subscription goes first, then the router shuts
    // down while its allocator is still set, and then the allocator is taken away.
    Router::UnsubscribeObjectFromAll(&listener);
    Router::Shutdown();
    Router::SetAllocator(nullptr);
}

TEST_F(StringManager, CloseTwiceAndOpenAgain)
{
    Menu();
    ASSERT_EQ(m.LoadGroup(kMenu), 0u);
    EXPECT_EQ(Get(kCards), "Cards: 17 of 104");
    // The string is left in use, so Close has to cope with a live expansion.
    held.clear();
    const int windows = space->WindowCount();
    m.Close();
    EXPECT_EQ(space->WindowCount(), windows - 1) << "the pool is unmapped";
    EXPECT_EQ(requests.Live(), 0u);
    m.Close();
    ASSERT_EQ(m.Open(pool.get(), kPool, &requests, *space), 0u);
    // The named inserts are kept in the pool and went with it, so they are registered again before
    // any text is expanded.
    ASSERT_EQ(m.RegisterDefaultInserts(), 0u);
    // Languages and index have to be set up again as well, while the files on disk and the field
    // are outside the manager and still there.
    Start();
    ASSERT_EQ(m.LoadGroup(kMenu), 0u);
    EXPECT_EQ(Get(kCards), "Cards: 17 of 104");
    ReleaseHeld();
}

TEST_F(StringManager, PoolTooSmallRefusesWhatNeedsTheHeap)
{
    m.Close();
    // Open fails without a pool, but the calls after it must still return a status of their own.
    EXPECT_NE(m.Open(nullptr, 0, &requests, *space), 0u);
    EXPECT_EQ(m.RegisterDefaultInserts(), velt::kStringNoInsertMemory);
    EXPECT_EQ(m.AddLanguage(kEnglish, "English", 2), velt::kStringNoLanguageMemory);
    Build(kMenuSource);
    testing::internal::CaptureStderr();
    ASSERT_EQ(m.LoadIndex("Languages", "INDEX.SDX"), 0u);
    loadsets.LoadLoadset(StringTestLoadsets::kIndex);
    loadsets.WaitForLoads();
    // The file is good; it is refused because there is no memory for its slots, which the status
    // tells apart from a malformed index.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "StringManager: \"INDEX.SDX\" refused in category \"Languages\": 0x8002000A\n");
    requests.failAll = true;
    // AddLanguage failed above, so no language is set. That is checked before a request is made,
    // and the failing requests do not change the answer.
    EXPECT_EQ(m.LoadGroup(kMenu), velt::kStringNoLanguage);
}
