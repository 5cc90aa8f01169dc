// Speech sequencer: tables and phrase sets from our writer, requests through channels, and the
// sample records each sentence hands out.
#include "Common/Random.h"
#include "SoundEngine/SndRegistry.h"
#include "SoundEngine/Spch.h"
#include "datawriters/SpchDemo.h"
#include "datawriters/SpchRegistryBlock.h"
#include "datawriters/SpchTableWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace
{

// Runs the speech sequencer on table and phrase images built in memory and checks the sample
// records it hands back. The fixture installs an allocator that counts live blocks, a callback
// that copies each record to the vector behind gSaid, and a clock that reads gNow, so a test moves
// time by assignment. A test registers phrase sets, adds a table whose slots name those sets,
// queues requests and calls SPCH_update to have a sentence said. Loaded images must stay in memory
// until the sequencer is shut down, and the count of live blocks must be zero after that.
struct CountingAllocator : SPCHALLOCATOR
{
    int live = 0;
    // The count is reached by casting self down from its base, which is valid only because these
    // functions are installed through a CountingAllocator.
    static void* Alloc(SPCHALLOCATOR* self, uint32_t size, uint32_t, int32_t)
    {
        ++static_cast<CountingAllocator*>(self)->live;
        return std::malloc(size);
    }
    static void Free(SPCHALLOCATOR* self, void* p)
    {
        --static_cast<CountingAllocator*>(self)->live;
        std::free(p);
    }
    CountingAllocator() : SPCHALLOCATOR{Alloc, Free} {}
};

// The callback is a plain function without a user pointer, so it reaches the running test's vector
// through this global. It is null outside a test, and Collect then drops the record.
std::vector<SPCHSAMPLE>* gSaid = nullptr;
uint32_t gNow = 0;
// Counts the calls of the filter callback in the follow-up test, where only the first call
// refuses. It is global because a lambda used as a plain function pointer cannot capture.
int gFilterRefusals = 0;

void Collect(const SPCHSAMPLE* r)
{
    if (gSaid)
        gSaid->push_back(*r);
}

uint32_t Clock()
{
    return gNow;
}

// Phrase set `id` with `v` variants of 10 length units each; condition value k of variant k.
SpchPhraseDesc Phrases(uint16_t id, uint16_t sub, int v, uint8_t history = 0)
{
    SpchPhraseDesc p;
    p.id = id;
    p.subId = sub;
    p.conditions = 1;
    p.history = history;
    // The end of the last variant: v = 3 gives starts 0, 10 and 20 and a total of 30, so the last
    // one is 10 units long like the others.
    p.total = static_cast<uint16_t>(10 * v);
    for (int k = 0; k < v; ++k)
        p.variants.push_back({static_cast<uint16_t>(10 * k), {static_cast<uint8_t>(k)}});
    return p;
}

// Kind 0 is used here for sets with sub-id 0. With kind 1, argument is the number of the request
// word, counted from 1, that gives the sub-id: Slot(20, 1, 1) and a first word of 1 say set 20,
// sub-id 1.
SpchSlot Slot(uint16_t set, uint8_t kind = 0, uint8_t argument = 0)
{
    SpchSlot s;
    s.set = set;
    s.kind = kind;
    s.argument = argument;
    return s;
}

// Makes an event with a single variant; tests that need rivals push more onto e.variants. Under
// the default table ids 1 and 2, event number 5 is requested as 0x01020005.
SpchEvent Event(uint16_t number, std::vector<SpchSlot> slots, uint16_t priority = 10)
{
    SpchEvent e;
    e.number = number;
    e.priority = priority;
    SpchVariant v;
    v.slots = std::move(slots);
    e.variants.push_back(v);
    return e;
}

class SpchTest : public ::testing::Test
{
protected:
    CountingAllocator allocator;
    std::vector<SPCHSAMPLE> said;
    std::vector<uint8_t> registry;
    // The sequencer keeps pointers into these images. When the outer vector grows it moves the
    // inner ones, which keep their buffers, so images registered earlier stay where they are. The
    // same holds for tables.
    std::vector<std::vector<uint8_t>> sets;
    std::vector<std::vector<uint8_t>> tables;

    void SetUp() override
    {
        gSaid = &said;
        gNow = 0;
        gFilterRefusals = 0;
        REG_init();
        // Must come before SPCH_init, which returns 0 when no allocator is set.
        SPCH_setallocator(&allocator);
        ASSERT_EQ(SPCH_init(Collect, 0, SPCH_bytesfor(22050, 16, 1)), 1);
        SPCH_callbacks()->time = Clock;
        registry.assign(SPCH_registrybytes(16), 0);
        SPCH_setregistry(16, registry.data());
    }
    // The sequencer goes down first, while the event registry it unsubscribes from is still up.
    // The count is read after that, and the allocator is taken away last because shutdown frees
    // through it. Some tests have already shut the sequencer down, so this can be a second call.
    void TearDown() override
    {
        SPCH_shutdown();
        REG_shutdown();
        EXPECT_EQ(allocator.live, 0);
        SPCH_setallocator(nullptr);
        gSaid = nullptr;
    }
    // Returns the set's handle, or -1 if it is refused. Handles count from 0 in the order of
    // registration, and the tests use them to tell which set was said. A refused image stays in
    // the vector as well.
    int32_t addSet(const SpchPhraseDesc& desc)
    {
        sets.push_back(SpchPhraseWrite(desc));
        return SPCH_registerphrases(sets.back().data(), static_cast<uint32_t>(sets.back().size()));
    }
    // Returns 1 if the table is accepted and 0 if not. The image is kept writable because the
    // sequencer stores the table variables in it, and tables.back() is the one added last.
    int32_t addTable(const SpchTableDesc& desc, int32_t channel = 0)
    {
        tables.push_back(SpchTableWrite(desc));
        return SPCH_addtable(tables.back().data(), static_cast<uint32_t>(tables.back().size()), channel);
    }
};

TEST_F(SpchTest, IdsAndByteRates)
{
    EXPECT_EQ(SPCH_eventid(1, 2, 0x0304), 0x01020304u);
    // 22050 Hz at 16 bits is 44100 bytes a second. Format 0 gives all of it, format 1 a tenth
    // (4410) and format 2 two sevenths (12600).
    EXPECT_EQ(SPCH_bytesfor(22050, 16, 1), 4410u);
    EXPECT_EQ(SPCH_bytesfor(22050, 16, 0), 44100u);
    EXPECT_EQ(SPCH_bytesfor(22050, 16, 2), 12600u);
    EXPECT_EQ(SPCH_pfnRequest, &SPCH_request);
}

TEST_F(SpchTest, WithoutAnAllocatorInitRefuses)
{
    // The fixture has already started the sequencer, so it is shut down while its allocator is
    // still set. The second SPCH_init shows that the refused one leaves nothing in the way.
    SPCH_shutdown();
    SPCH_setallocator(nullptr);
    EXPECT_EQ(SPCH_init(Collect, 0, 4410), 0);
    SPCH_setallocator(&allocator);
    EXPECT_EQ(SPCH_init(Collect, 0, 4410), 1);
}

TEST_F(SpchTest, SaysEachSlotWithItsStartLengthAndIds)
{
    ASSERT_GE(addSet(Phrases(10, 0, 1)), 0);
    SpchPhraseDesc second = Phrases(20, 0, 2);
    // Scale 1 doubles the length unit from 256 to 512 bytes, so a variant of 10 units is 5120
    // bytes long.
    second.scale = 1;
    const int32_t h20 = addSet(second);
    SpchTableDesc t;
    t.events.push_back(Event(5, {Slot(10), Slot(20)}));
    ASSERT_EQ(addTable(t, 3), 1);
    ASSERT_EQ(SPCH_request(SPCH_eventid(1, 2, 5), 0), 1);
    // The table sits on channel 3, so an update of channel 0 finds nothing to say and leaves the
    // request queued.
    EXPECT_EQ(SPCH_update(0), 0);
    // The result counts pieces, not sentences: one sentence of two slots gives 2.
    EXPECT_EQ(SPCH_update(3), 2);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].start, 0u);
    EXPECT_EQ(said[0].length, 10u * 256);
    EXPECT_EQ(said[1].handle, static_cast<uint32_t>(h20));
    // Either of the two variants may be drawn, so the start is 0 or 5120; the test accepts both.
    EXPECT_EQ(said[1].start % (10u * 512), 0u);
    EXPECT_EQ(said[1].length, 10u * 512);
    EXPECT_EQ(said[1].event, 0x01020005u);
    EXPECT_EQ(said[1].channel, 3u);
    EXPECT_EQ(said[1].tableB, 2u);
    // A sentence said from the queue interrupts nothing, so its pieces are not marked. The test of
    // flag 0x20 shows the other case.
    EXPECT_EQ(said[1].first, 0u);
    EXPECT_EQ(SPCH_update(3), 0);
    // Unknown events are refused and their copy freed.
    EXPECT_EQ(SPCH_request(SPCH_eventid(1, 2, 6), 0), 0);
    EXPECT_EQ(SPCH_request(SPCH_eventid(9, 2, 5), 0), 0);
}

TEST_F(SpchTest, TablesAreRefusedForChannelSignatureDuplicateAndANinth)
{
    SpchTableDesc t;
    t.events.push_back(Event(1, {}));
    // Channels run from 0 to 7, so 8 and -1 are the nearest values outside on either side.
    EXPECT_EQ(addTable(t, 8), 0);
    EXPECT_EQ(addTable(t, -1), 0);
    std::vector<uint8_t> bad = SpchTableWrite(t);
    bad[0] = 4;
    EXPECT_EQ(SPCH_addtable(bad.data(), static_cast<uint32_t>(bad.size()), 0), 0);
    EXPECT_EQ(addTable(t), 1);
    EXPECT_EQ(addTable(t), 0);
    // With the table of b = 2 already loaded, b = 3 to 9 makes eight. The next one has new ids, so
    // it is refused for the number of tables and not as a duplicate.
    for (uint8_t b = 3; b < 10; ++b)
    {
        t.b = b;
        EXPECT_EQ(addTable(t), 1);
    }
    t.b = 10;
    EXPECT_EQ(addTable(t), 0);
}

TEST_F(SpchTest, MalformedTablesAreRefused)
{
    SpchTableDesc base;
    SpchEvent e = Event(1, {Slot(10)});
    e.variants[0].slots[0].conditions.push_back({});
    base.events.push_back(e);
    struct Case
    {
        const char* what;
        void (*patch)(std::vector<uint8_t>&);
    };
    // Event positions are 16-bit counts of 4-byte words and start at byte 24, so 4 * b[24] is the
    // byte where the first event begins. In the last case the only position ends at byte 26, which
    // rounds up to 28; that is word 7, where the table variables start.
    const Case cases[] = {
        {"event position outside", [](std::vector<uint8_t>& b) { b[24] = 0xFF, b[25] = 0xFF; }},
        {"event count past the positions", [](std::vector<uint8_t>& b) { b[16] = 200; }},
        {"sample records outside", [](std::vector<uint8_t>& b) { b[4] = 0xF0, b[6] = 1; }},
        {"negative argument count", [](std::vector<uint8_t>& b) { b[4u * b[24] + 11] = 0x80; }},
        {"variant count past the image", [](std::vector<uint8_t>& b) { b[4u * b[24] + 6] = 250; }},
        // The header and the table variables change while the table is in use.
        {"event on the header", [](std::vector<uint8_t>& b) { b[24] = 0, b[25] = 0; }},
        {"event on the table variables", [](std::vector<uint8_t>& b) { b[18] = 64, b[24] = 7, b[25] = 0; }},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> b = SpchTableWrite(base);
        c.patch(b);
        EXPECT_EQ(SPCH_addtable(b.data(), static_cast<uint32_t>(b.size()), 0), 0) << c.what;
    }
    SpchTableDesc slots = base;
    slots.events[0].variants[0].slotCountOverride = 13;
    EXPECT_EQ(addTable(slots), 0) << "13 slots";
    SpchTableDesc conds = base;
    // 0xFF names a variable of the sentence and 0xFE one of the table. The base table declares
    // neither, so both conditions point at something that is not there.
    conds.events[0].variants[0].slots[0].conditions[0] = {0xFFFFFFFFu, 0xFF, 0x80};
    EXPECT_EQ(addTable(conds), 0) << "sentence variable the variant lacks";
    conds.events[0].variants[0].slots[0].conditions[0] = {0xFFFFFFFFu, 0xFE, 3};
    EXPECT_EQ(addTable(conds), 0) << "table variable the table lacks";
    // Every truncation of a good table is refused.
    const std::vector<uint8_t> good = SpchTableWrite(base);
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(SPCH_addtable(cut.data(), static_cast<uint32_t>(n), 0), 0) << n;
    }
    // The unchanged table loads, which shows that the refusals came from the changes. It also
    // shows that no refused copy stayed registered, since a second table with the same ids would
    // give 0.
    EXPECT_EQ(addTable(base), 1);
}

TEST_F(SpchTest, PhraseRegistryKeepsOrderAndRefusesOverflowHistoryAndDuplicates)
{
    // Starts again so that the registry can have room for two sets instead of the fixture's 16.
    SPCH_shutdown();
    ASSERT_EQ(SPCH_init(Collect, 0, 4410), 1);
    // The 64 bytes after the registry keep the value 0xAB, so a write past the second entry shows
    // up in the loop below.
    std::vector<uint8_t> room(SPCH_registrybytes(2) + 64, 0xAB);
    SPCH_setregistry(2, room.data());
    EXPECT_EQ(addSet(Phrases(20, 0, 1)), 0);
    EXPECT_EQ(addSet(Phrases(20, 0, 1)), -1) << "duplicate";
    EXPECT_EQ(addSet(Phrases(10, 5, 1)), 1);
    EXPECT_EQ(addSet(Phrases(5, 0, 1)), -1) << "full";
    for (size_t i = SPCH_registrybytes(2); i < room.size(); ++i)
        ASSERT_EQ(room[i], 0xAB) << "written past the registry at " << i;
    // Makes room for one set, so the next two refusals come from the images themselves and not
    // from a full registry.
    SPCH_unregisterphrases(0);
    SpchPhraseDesc used = Phrases(30, 0, 2, 2);
    std::vector<uint8_t> b = SpchPhraseWrite(used);
    b[b.size() - 4] = 1; // a history entry that is not empty
    EXPECT_EQ(SPCH_registerphrases(b.data(), static_cast<uint32_t>(b.size())), -1);
    std::vector<uint8_t> cut = SpchPhraseWrite(used);
    EXPECT_EQ(SPCH_registerphrases(cut.data(), static_cast<uint32_t>(cut.size() - 8)), -1) << "truncated";
    // Handles are not used again: 0 is free by now, yet the new set gets 2. The refused sets in
    // between took no number.
    EXPECT_EQ(addSet(Phrases(5, 0, 1)), 2);
}

TEST_F(SpchTest, SameTimeRequestsSayTheLaterFirst)
{
    addSet(Phrases(20, 0, 1));
    addSet(Phrases(20, 1, 1));
    SpchTableDesc t;
    SpchEvent e = Event(5, {Slot(20, 1, 1)});
    e.flags = 0x04; // not dropped by the newer request
    t.events.push_back(e);
    ASSERT_EQ(addTable(t), 1);
    // The request word becomes the sub-id that is said, which is how the records tell the two
    // requests apart. The clock stays at 0 for both.
    ASSERT_EQ(SPCH_request(0x01020005, 1, 1u), 1);
    ASSERT_EQ(SPCH_request(0x01020005, 1, 0u), 1);
    EXPECT_EQ(SPCH_update(0), 1);
    EXPECT_EQ(SPCH_update(0), 1);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].subId, 0u);
    EXPECT_EQ(said[1].subId, 1u);
}

TEST_F(SpchTest, NewerRequestDropsOlderRivalsWithoutFlag4)
{
    addSet(Phrases(20, 0, 1));
    addSet(Phrases(20, 1, 1));
    SpchTableDesc t;
    t.events.push_back(Event(5, {Slot(20, 1, 1)}));
    ASSERT_EQ(addTable(t), 1);
    SPCH_request(0x01020005, 1, 1u);
    gNow = 1;
    SPCH_request(0x01020005, 1, 0u);
    // The second request is newer by one tick and the event lacks flag 0x04, so the older one has
    // left the queue. This update says sub-id 0 and the next finds nothing.
    EXPECT_EQ(SPCH_update(0), 1);
    EXPECT_EQ(SPCH_update(0), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].subId, 0u);
}

TEST_F(SpchTest, PriorityAgeAndRepeatLimit)
{
    addSet(Phrases(10, 0, 1));
    SpchTableDesc t;
    SpchEvent old = Event(1, {Slot(10)});
    old.maxAge = 10;
    old.flags = 0x04;
    t.events.push_back(old);
    SpchEvent repeat = Event(2, {Slot(10)}, 5);
    // The first two requests in a row are said and the third is not. The count starts over once
    // another event has been said.
    repeat.repeatLimit = 2;
    t.events.push_back(repeat);
    ASSERT_EQ(addTable(t), 1);
    SPCH_request(0x01020001, 0);
    gNow = 10;
    // The offset is added to the clock when ages are taken: 10 + 1 - 0 is 11, which is above the
    // maximum of 10, though the clock alone would give exactly 10.
    SPCH_settimeoffset(1);
    EXPECT_EQ(SPCH_update(0), 0) << "aged out by the offset";
    SPCH_settimeoffset(0);
    SPCH_request(0x01020001, 0);
    gNow = 20;
    EXPECT_EQ(SPCH_update(0), 1) << "age 10 is not above the maximum";
    SPCH_request(0x01020001, 0);
    // The request was made at 20, so its age is 11 and it is dropped.
    gNow = 31;
    EXPECT_EQ(SPCH_update(0), 0) << "aged out";
    for (int i = 0; i < 3; ++i)
    {
        SPCH_request(0x01020002, 0);
        EXPECT_EQ(SPCH_update(0), i < 2 ? 1 : 0) << "time " << i;
    }
    // Another event in between resets the count.
    SPCH_request(0x01020001, 0);
    EXPECT_EQ(SPCH_update(0), 1);
    SPCH_request(0x01020002, 0);
    EXPECT_EQ(SPCH_update(0), 1);
}

TEST_F(SpchTest, HistoryAvoidsRecentVariants)
{
    // Two remembered variants out of three leave one choice from the third sentence on, so the
    // check below is exact and does not depend on the draws.
    addSet(Phrases(10, 0, 3, 2));
    SpchTableDesc t;
    t.events.push_back(Event(5, {Slot(10)}));
    ASSERT_EQ(addTable(t), 1);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 6; ++i)
    {
        SPCH_request(0x01020005, 0);
        ASSERT_EQ(SPCH_update(0), 1);
        // One variant takes 10 units of 256 bytes, so dividing the start by 2560 gives its index.
        seen.push_back(static_cast<uint32_t>(said.back().start / 2560));
    }
    for (size_t i = 2; i < seen.size(); ++i)
    {
        EXPECT_NE(seen[i], seen[i - 1]);
        EXPECT_NE(seen[i], seen[i - 2]);
    }
}

TEST_F(SpchTest, SerialSlicesTheEnableMask)
{
    SpchPhraseDesc p = Phrases(10, 0, 10);
    p.hasMask = true;
    p.slices = 3;
    addSet(p);
    SpchTableDesc t;
    t.events.push_back(Event(5, {Slot(10)}));
    ASSERT_EQ(addTable(t), 1);
    // Ten variants in three slices give three to a slice. Serial 4 falls on slice 1 (4 modulo 3),
    // which holds variants 3, 4 and 5.
    SPCH_setserial(4);
    std::set<uint32_t> seen;
    for (int i = 0; i < 4; ++i)
    {
        SPCH_request(0x01020005, 0);
        // The result is not checked because the fourth request says nothing: each variant of the
        // slice has been said once by then.
        SPCH_update(0);
    }
    for (const SPCHSAMPLE& r : said)
        seen.insert(static_cast<uint32_t>(r.start / 2560));
    EXPECT_EQ(seen, (std::set<uint32_t>{3, 4, 5})) << "three said, then the slice is used up";
    EXPECT_EQ(said.size(), 3u);
}

TEST_F(SpchTest, SaidAtOnceInterruptsAndMarksTheFirstPiece)
{
    addSet(Phrases(10, 0, 1));
    addSet(Phrases(20, 0, 1));
    SpchTableDesc t;
    t.events.push_back(Event(1, {Slot(10)}));
    SpchEvent now = Event(2, {Slot(10), Slot(20)});
    // With this flag the sentence is said inside SPCH_request, so the records are there without an
    // SPCH_update.
    now.flags = 0x20;
    t.events.push_back(now);
    ASSERT_EQ(addTable(t), 1);
    ASSERT_EQ(SPCH_request(0x01020002, 0), 1);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].first, 1u);
    EXPECT_EQ(said[1].first, 0u);
}

TEST_F(SpchTest, FollowUpListIsPreferredAndFilterRefusalsFree)
{
    addSet(Phrases(10, 0, 1));
    addSet(Phrases(20, 0, 1));
    addSet(Phrases(30, 0, 1));
    SpchTableDesc t;
    SpchEvent lead = Event(1, {Slot(10)});
    // Flag 0x04 on all three events keeps a newer request from dropping the waiting ones, so the
    // choice between them is left to the update.
    lead.flags = 0x10 | 0x04;
    lead.followUps = {3};
    t.events.push_back(lead);
    SpchEvent high = Event(2, {Slot(20)}, 50);
    high.flags = 0x04;
    t.events.push_back(high);
    SpchEvent follow = Event(3, {Slot(30)}, 1);
    follow.flags = 0x04;
    t.events.push_back(follow);
    ASSERT_EQ(addTable(t), 1);
    SPCH_request(0x01020001, 0);
    SPCH_update(0);
    SPCH_request(0x01020002, 0);
    SPCH_request(0x01020003, 0);
    SPCH_update(0);
    ASSERT_EQ(said.size(), 2u);
    // Handle 2 is set 30, said by event 3. Its priority is 1 against 50, but event 1 was said just
    // before and lists event 3 as a follow-up.
    EXPECT_EQ(said[1].handle, 2u) << "the follow-up wins over a higher priority";
    // Event 2 is still queued from before and outranks the new request for event 1, so it meets
    // the filter first and is refused. The same update then goes on to event 1.
    SPCH_setfiltercallback([](const uint32_t*, int32_t) { return ++gFilterRefusals == 1 ? 0 : 1; });
    SPCH_request(0x01020001, 0);
    SPCH_update(0);
    EXPECT_EQ(said.size(), 3u) << "the high one was refused, the next one said";
    EXPECT_EQ(said.back().handle, 0u);
    // The refused request was removed rather than kept for later, so nothing is left to say.
    SPCH_update(0);
    EXPECT_EQ(said.size(), 3u);
}

TEST_F(SpchTest, FailedSearchLeavesTableVariablesAndArgumentsPastTheEndReadZero)
{
    addSet(Phrases(10, 0, 2));
    addSet(Phrases(20, 0, 1));
    SpchTableDesc t;
    t.tableVars = 1;
    t.lengthLimit = 1; // ms: nothing fits
    SpchEvent e = Event(1, {Slot(10)});
    e.flags = 0x01;
    e.variants[0].slots[0].conditions.push_back({0xFFFFFFFFu, 0xFE, 0});
    t.events.push_back(e);
    t.events.push_back(Event(2, {Slot(20, 1, 5)}));
    ASSERT_EQ(addTable(t), 1);
    // A reference into the outer vector, so no table may be added while it is in use. The test
    // reads the table variables straight from the loaded image.
    std::vector<uint8_t>& image = tables.back();
    // The variables follow the 24-byte header and the two 2-byte event positions, rounded up to a
    // multiple of 4: byte 28 here.
    const size_t vars = (24 + 2 * 2 + 3) & ~size_t{3};
    // The length limit of 1 ms counts in this mode, so the search fails. After
    // SPCH_setchannelmode(0, 0) the same request is said.
    SPCH_setchannelmode(1, 0);
    SPCH_request(0x01020001, 0);
    EXPECT_EQ(SPCH_update(0), 0);
    // 0xFF marks a variable that is not bound; a search that fails must leave it so, or later
    // sentences would be tied to a variant nobody heard.
    EXPECT_EQ(image[vars], 0xFF);
    SPCH_setchannelmode(0, 0);
    SPCH_request(0x01020001, 0);
    EXPECT_EQ(SPCH_update(0), 1);
    // Phrases gives variant k the condition value k, so the variable holds the index of the
    // variant that was said.
    EXPECT_EQ(image[vars], said.back().start / 2560) << "bound by the chosen sentence";
    // Slot by sub-id from word 5 of a one-argument request: word 5 reads 0.
    SPCH_request(0x01020002, 1, 7u);
    EXPECT_EQ(SPCH_update(0), 1);
}

TEST_F(SpchTest, KeyedDraws)
{
    // Key -1 leaves the ring alone: the keyed draws after it see only their own history.
    for (int i = 0; i < 40; ++i)
        EXPECT_LT(SPCH_keyeddraw(5, -1), 5u);
    std::vector<uint32_t> five;
    for (int i = 0; i < 30; ++i)
        five.push_back(SPCH_keyeddraw(5, 7));
    for (size_t i = 2; i < five.size(); ++i)
    {
        EXPECT_NE(five[i], five[i - 1]);
        EXPECT_NE(five[i], five[i - 2]) << "depth 2";
    }
    std::vector<uint32_t> thirty;
    for (int i = 0; i < 60; ++i)
        thirty.push_back(SPCH_keyeddraw(30, 8));
    // Counts the equal pairs among 50 values and the ten before each, 500 comparisons in all.
    // Unlike the range of 5, a few repeats are let through, because the draw gives up after a
    // fixed number of tries.
    int repeats = 0;
    for (size_t i = 10; i < thirty.size(); ++i)
    {
        for (size_t j = i - 10; j < i; ++j)
            repeats += thirty[i] == thirty[j];
    }
    EXPECT_LE(repeats, 2) << "depth 10, 32 draws nearly always find a fresh value";
}

TEST_F(SpchTest, WeightZeroVariantsComeLast)
{
    addSet(Phrases(10, 0, 1));
    addSet(Phrases(20, 0, 1));
    SpchTableDesc t;
    SpchEvent e = Event(1, {Slot(10)});
    // Against a weighted rival that also matches, a variant of weight 0 loses each round, so set
    // 20 (handle 1) is said every time.
    e.variants[0].weight = 0;
    SpchVariant heavy;
    heavy.weight = 0xE1;
    heavy.slots = {Slot(20)};
    e.variants.push_back(heavy);
    t.events.push_back(e);
    ASSERT_EQ(addTable(t), 1);
    for (int i = 0; i < 5; ++i)
    {
        SPCH_request(0x01020001, 0);
        SPCH_update(0);
        EXPECT_EQ(said.back().handle, 1u);
    }
    SpchTableDesc over;
    over.a = 2;
    over.events.push_back(Event(1, {}));
    over.events[0].variants[0].weight = 0xFF; // 31 x 16384
    EXPECT_TRUE(SpchTableWrite(over).empty()) << "weights over 65535 are refused by the writer";
}

// The request's masks pick the variant: a pattern rule's word must share a bit with the request
// word it names, a pattern value must equal the request's argument pattern (flag 0x08), and the
// query bits must agree under the variant's mask. The weights only order variants that all match,
// so a heavy variant the masks exclude is never said, and a request no variant matches says nothing.
TEST_F(SpchTest, RequestMasksPickTheVariant)
{
    const int32_t home = addSet(Phrases(10, 0, 1)), away = addSet(Phrases(20, 0, 1)),
                  other = addSet(Phrases(30, 0, 1));
    SpchTableDesc t;
    SpchEvent sides = Event(5, {Slot(10)});
    // The rule looks at request word 2 only. The case with 7 in word 1 and 0x100 in word 2
    // therefore still picks the third variant.
    sides.patternArgs = {2};
    sides.variants[0].patternWords = {2};
    SpchVariant second = sides.variants[0];
    second.slots = {Slot(20)};
    second.patternWords = {1};
    SpchVariant heavy = sides.variants[0];
    heavy.slots = {Slot(30)};
    heavy.weight = 0xE1; // 31 x 4096
    heavy.patternWords = {0x100};
    sides.variants.push_back(second);
    sides.variants.push_back(heavy);
    t.events.push_back(sides);
    // Flag 0x08: argument 1 coded 1 (set when non-zero), argument 2 coded 2 (set when not -1).
    SpchEvent coded = Event(6, {Slot(10)});
    coded.flags = 0x08;
    // Each argument has a two-bit code, argument 1 in the lowest bits.
    coded.codes = 1u | 2u << 2;
    // One value for each variant, with argument 1 in bit 0 and argument 2 in bit 1. Words 9 and -1
    // give 1 and pick the first variant, 9 and 0 give 3 and pick the second, and 0 and 0 give 2,
    // which neither wants.
    coded.patternValues = {0x1, 0x3};
    SpchVariant both = coded.variants[0];
    both.slots = {Slot(20)};
    coded.variants.push_back(both);
    t.events.push_back(coded);
    // A query rule without argument: variant 0 wants its bit set, variant 1 clear.
    SpchEvent asked = Event(7, {Slot(10)});
    asked.queries = {{3, 0}};
    // The answer to the first query is kept in bit 0x80. An answer of 1 fits the first variant and
    // 0 fits the second.
    asked.variants[0].queryMask = 0x80;
    asked.variants[0].queryValue = 0x80;
    SpchVariant clear = asked.variants[0];
    clear.slots = {Slot(20)};
    clear.queryValue = 0;
    asked.variants.push_back(clear);
    t.events.push_back(asked);
    ASSERT_EQ(addTable(t), 1);
    // Static, so the callback below can read it without a capture and stay a plain function
    // pointer.
    static int32_t answer = 0;
    SPCH_setquerycallback([](const SPCHEVENTID*, int32_t, uint32_t, int32_t) { return answer; }, nullptr);

    struct Case
    {
        uint32_t event, word1, word2;
        int32_t query;
        int32_t handle; // -1: nothing said
    };
    const Case cases[] = {
        {5, 0, 2, 0, home},   {5, 0, 1, 0, away},           {5, 7, 0x100, 0, other}, {5, 0, 0, 0, -1},
        {5, 0, 0x200, 0, -1}, {6, 9, 0xFFFFFFFFu, 0, home}, {6, 9, 0, 0, away},      {6, 0, 0, 0, -1},
        {7, 0, 0, 1, home},   {7, 0, 0, 0, away},
    };
    for (const Case& c : cases)
        for (int repeat = 0; repeat < 8; ++repeat) // the weighted order is drawn anew each time
        {
            SCOPED_TRACE(testing::Message() << "event " << c.event << " words " << c.word1 << "," << c.word2
                                            << " query " << c.query << " repeat " << repeat);
            answer = c.query;
            said.clear();
            gNow += 1000;
            // A request no variant matches is accepted all the same; the variants are compared
            // during the update, which then says nothing.
            ASSERT_EQ(SPCH_request(SPCH_eventid(1, 2, c.event), 2, c.word1, c.word2), 1);
            SPCH_update(0);
            if (c.handle < 0)
                EXPECT_TRUE(said.empty());
            else
            {
                ASSERT_EQ(said.size(), 1u);
                EXPECT_EQ(said[0].handle, static_cast<uint32_t>(c.handle));
            }
        }
    SPCH_setquerycallback(nullptr, nullptr);
}

TEST_F(SpchTest, RegistryRecordRaisesItsEvent)
{
    std::vector<uint8_t> block = RegBlockWrite({7, {{"shout", 3}}, 0, {}});
    ASSERT_GE(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    addSet(Phrases(20, 0, 1));
    addSet(Phrases(20, 4, 1));
    SpchTableDesc t;
    t.events.push_back(Event(9, {Slot(20, 1, 1)}));
    t.records.push_back({"shout", 7, 3});
    ASSERT_EQ(addTable(t), 1);
    REGHANDLE h{};
    const REGKEY key{"shout", 7, 3};
    ASSERT_GE(REG_findevent(&h, &key), 0);
    // The raised value becomes the first word of the request, so 4 picks sub-id 4 through the slot
    // of kind 1.
    EXPECT_GE(REG_raise(&h, 4), 0);
    EXPECT_EQ(SPCH_update(0), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].subId, 4u);
    SPCH_shutdown();
    EXPECT_EQ(REG_raise(&h, 4), REGERR_NOLISTENER) << "shutdown unsubscribes";
    // The same loaded image added again after a restart subscribes again.
    ASSERT_EQ(SPCH_init(Collect, 0, 4410), 1);
    SPCH_setregistry(16, registry.data());
    // The restart begins with an empty phrase registry, so the kept images are registered again in
    // their old order.
    for (const std::vector<uint8_t>& s : sets)
        SPCH_registerphrases(const_cast<uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
    ASSERT_EQ(SPCH_addtable(tables.back().data(), static_cast<uint32_t>(tables.back().size()), 0), 1);
    EXPECT_GE(REG_raise(&h, 0), 0);
    EXPECT_EQ(SPCH_update(0), 1);
    EXPECT_EQ(said.back().subId, 0u);
    // The block is a local of this test and must leave the event registry before it is destroyed,
    // ahead of TearDown. The sequencer goes first so that its listener is gone by then.
    SPCH_shutdown();
    REG_removeblock(block.data());
}

TEST_F(SpchTest, WithoutRegistryBlocksTheTableStillLoads)
{
    SpchTableDesc t;
    t.events.push_back(Event(9, {}));
    t.records.push_back({"nobody", 1, 1});
    EXPECT_EQ(addTable(t), 1);
}

// The example set, requested as its request lines say: three sentences of sets 10, 20 and 30 (the
// later of the two same-time requests first), then set 40 from the serial's slice; every piece
// starts a request of the samples file.
TEST_F(SpchTest, ExampleSetSaysItsSentencesInOrder)
{
    for (uint32_t serial : {0u, 1u})
    {
        SpchDemoFiles files;
        std::string error;
        ASSERT_TRUE(SpchDemoWrite(&files, &error)) << error;
        SPCH_shutdown();
        ASSERT_EQ(SPCH_init(Collect, serial, SPCH_bytesfor(22050, 16, 1)), 1);
        SPCH_setregistry(16, registry.data());
        said.clear();
        std::vector<uint8_t>& phr = files.phrases;
        uint32_t count = 0;
        std::memcpy(&count, phr.data(), 4);
        ASSERT_EQ(count, 5u);
        // The file holds a count, then for each set a 4-byte size and the image, padded to a
        // multiple of 4. A set of 10 bytes moves the position on by 4 + 12.
        for (size_t at = 4, i = 0; i < count; ++i)
        {
            uint32_t size = 0;
            std::memcpy(&size, phr.data() + at, 4);
            ASSERT_LE(at + 4 + size, phr.size());
            ASSERT_GE(SPCH_registerphrases(phr.data() + at + 4, size), 0);
            at += 4 + ((size + 3) & ~3u);
        }
        ASSERT_EQ(SPCH_addtable(files.table.data(), static_cast<uint32_t>(files.table.size()), 0), 1);
        ASSERT_TRUE(SPCH_request(0x01020005, 1, 1u));
        ASSERT_TRUE(SPCH_request(0x01020005, 1, 0u));
        SPCH_update(0);
        SPCH_update(0);
        gNow = 100;
        ASSERT_TRUE(SPCH_request(0x01020005, 1, 1u));
        SPCH_update(0);
        gNow = 200;
        ASSERT_TRUE(SPCH_request(0x01020006, 0));
        SPCH_update(0);
        // Three sentences of three pieces and one of a single piece; sentence k therefore starts
        // at record 3 * k.
        ASSERT_EQ(said.size(), 10u);
        std::set<uint32_t> tens;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(said[3 * k].setId, 10u);
            EXPECT_EQ(said[3 * k + 1].setId, 20u);
            EXPECT_EQ(said[3 * k + 2].setId, 30u);
            tens.insert(said[3 * k].variant);
        }
        EXPECT_EQ(said[1].subId, 0u);
        EXPECT_EQ(said[4].subId, 1u);
        EXPECT_EQ(said[7].subId, 1u);
        EXPECT_EQ(tens.size(), 3u) << "history 2 over three variants";
        EXPECT_EQ(said[9].setId, 40u);
        // A slice has two variants: serial 0 says variant 0 or 1, and serial 1 says 2 or 3.
        EXPECT_EQ(said[9].variant / 2, serial) << "the serial's slice";
        for (const SPCHSAMPLE& r : said)
        {
            ASSERT_LE(r.start + r.length, files.samples.size());
            EXPECT_EQ(std::memcmp(files.samples.data() + r.start, "SCHl", 4), 0);
        }
    }
}

// Single-byte changes from the project's 15-bit generator (seed 1) and every truncation of a table
// and a phrase set: each is accepted or refused, and whatever is accepted runs without harm.
TEST_F(SpchTest, MutatedImagesAreAcceptedOrRefused)
{
    SpchPhraseDesc ps = Phrases(10, 0, 4, 2);
    ps.hasMask = true;
    ps.slices = 2;
    ps.range = 2;
    ps.exists = {0xFF};
    const std::vector<uint8_t> set = SpchPhraseWrite(ps);
    SpchTableDesc t;
    t.tableVars = 2;
    // The event combines a pattern rule, a follow-up and both sorts of variables over three kinds
    // of slot, so that a changed byte can reach many different checks.
    SpchEvent e = Event(5, {Slot(10), Slot(10, 2, 1), Slot(10, 1, 1)});
    e.flags = 0x18;
    e.followUps = {5};
    e.patternArgs = {1};
    e.variants[0].patternWords = {0};
    e.variants[0].sentenceVars = 1;
    e.variants[0].slots[0].conditions = {{0xFFFFFFFFu, 0xFE, 0x80}};
    e.variants[0].slots[1].conditions = {{0xFFFFFFFFu, 0xFF, 0x80}};
    e.variants[0].slots[2].conditions = {{0xFFFFFFFFu, 0xFE, 1}};
    t.events.push_back(e);
    const std::vector<uint8_t> table = SpchTableWrite(t);
    // A fixed seed gives the same mutants on each run, so the number in a failure's trace is
    // enough to find the one that failed.
    Random_Seed(1);
    auto next15 = []() { return static_cast<uint32_t>(Random_Next()); };
    // What every mutant must give: a refused set or table says nothing, whatever is said comes from
    // the one set registered for the one event asked for, and shutting down frees everything.
    auto run = [this](std::vector<uint8_t> tb, std::vector<uint8_t> st)
    {
        SPCH_shutdown();
        said.clear();
        SPCH_init(Collect, 0, 4410);
        SPCH_setregistry(16, registry.data());
        const int32_t handle = SPCH_registerphrases(st.data(), static_cast<uint32_t>(st.size()));
        const int32_t added = SPCH_addtable(tb.data(), static_cast<uint32_t>(tb.size()), 0);
        SPCH_request(0x01020005, 1, 1u);
        SPCH_request(0x01020005, 1, 0u);
        SPCH_update(0);
        SPCH_update(0);
        // Must happen before the lambda returns, since the sequencer still points into tb and st.
        // It also has to come before the count of live blocks is read.
        SPCH_shutdown();
        if (handle < 0 || added != 1)
        {
            EXPECT_TRUE(said.empty()) << "set " << handle << ", table " << added;
        }
        for (const SPCHSAMPLE& piece : said)
        {
            EXPECT_EQ(piece.handle, static_cast<uint32_t>(handle));
            EXPECT_EQ(piece.event, 0x01020005u);
            EXPECT_LE(piece.first, 1u);
        }
        EXPECT_EQ(allocator.live, 0);
    };
    for (size_t n = 0; n < table.size(); ++n)
    {
        SCOPED_TRACE("table cut to " + std::to_string(n));
        run(std::vector<uint8_t>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(n)), set);
    }
    for (size_t n = 0; n < set.size(); ++n)
    {
        SCOPED_TRACE("set cut to " + std::to_string(n));
        run(table, std::vector<uint8_t>(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    int saidSomething = 0;
    for (int i = 0; i < 2000; ++i)
    {
        SCOPED_TRACE("mutant " + std::to_string(i));
        std::vector<uint8_t> tb = table, st = set;
        // Even rounds change the table and odd ones the set, 1000 each. From C++17 on the right
        // side of an assignment is evaluated first, so the new byte is drawn before its position.
        if (i % 2 == 0)
            tb[next15() % tb.size()] = static_cast<uint8_t>(next15());
        else
            st[next15() % st.size()] = static_cast<uint8_t>(next15());
        run(tb, st);
        // run clears the records at its start and not at its end, so they can still be looked at
        // here.
        saidSomething += said.empty() ? 0 : 1;
    }
    // Guards against a test that proves nothing: if nearly every mutant were refused, the checks
    // on what is said would hardly run.
    EXPECT_GT(saidSomething, 500) << "many single-byte changes still leave something to say";
    // Each run ends with a shutdown, so the sequencer is started again to hand TearDown the state
    // it has after SetUp.
    SPCH_init(Collect, 0, 4410);
}

} // namespace
