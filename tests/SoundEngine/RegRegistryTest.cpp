// Named event and value registry: lookups, stale handles, listener walks and value changes.
#include "SoundEngine/SndRegistry.h"
#include "datawriters/SpchRegistryBlock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Exercises the named event and value registry against one small block built in memory. The
// fixture starts a fresh registry for each test. A test then adds the block, looks entries up into
// handles, and raises, subscribes, watches or sets through those handles. Listener calls reach the
// test through Record, which appends to the Calls that gCalls points at, so the order and number
// of calls can be checked. A handle's serial carries either a positive generation number or the
// error of the last failed step.
struct Calls
{
    std::vector<std::pair<uintptr_t, uintptr_t>> seen; // (argument, user)
};

Calls* gCalls = nullptr;

// Listeners are plain function pointers with no object, so the running test's log is reached
// through gCalls, which SetUp must have set before anything is raised.
void Record(uintptr_t argument, uintptr_t user)
{
    gCalls->seen.emplace_back(argument, user);
}

class RegTest : public ::testing::Test
{
protected:
    Calls calls;
    std::vector<uint8_t> block =
        RegBlockWrite({7, {{"kick", 1}, {"goal", 2}, {"kick", 3}}, 2, {{"crowd", 1, 5}, {"score", 9, -2}}});
    void SetUp() override
    {
        gCalls = &calls;
        REG_init();
    }
    void TearDown() override
    {
        REG_shutdown();
        gCalls = nullptr;
    }
    // Ignores the result of REG_findevent, because a failed lookup leaves its error code in
    // h.serial. Module 7 is the one the fixture's block is written with.
    REGHANDLE find(const char* name, uint16_t id, uint16_t module = 7)
    {
        REGHANDLE h{};
        REGKEY key{name, module, id};
        REG_findevent(&h, &key);
        return h;
    }
    REGLISTENER listener(uintptr_t user) { return REGLISTENER{nullptr, nullptr, Record, nullptr, user}; }
};

TEST_F(RegTest, EmptyRegistryGivesNotFoundAndTheHandleKeepsIt)
{
    REGHANDLE h = find("kick", 1);
    EXPECT_EQ(h.serial, REGERR_NOTFOUND);
    REGLISTENER l = listener(1);
    // The failed handle passes its own stored error on: the answer is REGERR_NOTFOUND, not
    // REGERR_STALE.
    EXPECT_EQ(REG_subscribe(&h, &l), REGERR_NOTFOUND);
    EXPECT_EQ(REG_raise(&h, 0), REGERR_NOTFOUND);
    EXPECT_EQ(REG_subscribe(nullptr, &l), REGERR_NULL);
    REGALLOCATOR* a = nullptr;
    EXPECT_EQ(REG_getallocator(&a), REGERR_NULL);
}

TEST_F(RegTest, LookupMatchesNameAndIdExactlyAndRaiseCallsListenersInOrder)
{
    ASSERT_EQ(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    REGHANDLE kick3 = find("kick", 3);
    ASSERT_GE(kick3.serial, 1);
    EXPECT_EQ(find("Kick", 3).serial, REGERR_NOTFOUND); // case-sensitive
    // The block holds "goal" only with id 2, so a matching name alone is not enough.
    EXPECT_EQ(find("goal", 1).serial, REGERR_NOTFOUND);
    EXPECT_GE(find("goal", 2, 99).serial, 1); // another module's key still finds it in the full search
    EXPECT_EQ(REG_raise(&kick3, 4), REGERR_NOLISTENER);

    REGLISTENER a = listener(1), b = listener(2);
    ASSERT_EQ(REG_subscribe(&kick3, &a), 0);
    ASSERT_EQ(REG_subscribe(&kick3, &b), 0);
    EXPECT_EQ(REG_raise(&kick3, 44), 0);
    // Each new listener goes to the head of the list.
    ASSERT_EQ(calls.seen.size(), 2u);
    EXPECT_EQ(calls.seen[0], std::make_pair(uintptr_t{44}, uintptr_t{2}));
    EXPECT_EQ(calls.seen[1], std::make_pair(uintptr_t{44}, uintptr_t{1}));
    // Raising a different entry calls nobody else.
    REGHANDLE kick1 = find("kick", 1);
    EXPECT_EQ(REG_raise(&kick1, 0), REGERR_NOLISTENER);
}

TEST_F(RegTest, RemovedBlockMakesHandlesStaleAndClearsThem)
{
    ASSERT_EQ(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    REGHANDLE h = find("goal", 2);
    ASSERT_EQ(REG_removeblock(block.data()), 0);
    REGLISTENER l = listener(1);
    EXPECT_EQ(REG_subscribe(&h, &l), REGERR_STALE);
    EXPECT_EQ(h.entry, nullptr);
    EXPECT_EQ(h.serial, REGERR_STALE);
    // A new block taking the same slots gets new serials, so the old handle stays stale.
    ASSERT_EQ(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    REGHANDLE fresh = find("goal", 2);
    // REG_subscribe has already cleared h, so an outdated handle is rebuilt from the reused slot
    // and the serial just before the fresh one.
    REGHANDLE old{fresh.entry, fresh.serial - 1};
    EXPECT_EQ(REG_raise(&old, 0), REGERR_STALE);
    EXPECT_EQ(REG_raise(&fresh, 0), REGERR_NOLISTENER);
}

TEST_F(RegTest, ListenerMayUnsubscribeItselfDuringTheWalk)
{
    ASSERT_EQ(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    // The captureless lambda below can only reach static objects, and it must stay captureless to
    // convert to the listener's function pointer.
    static REGHANDLE h;
    static REGLISTENER first, second, third;
    h = find("goal", 2);
    auto selfRemove = [](uintptr_t argument, uintptr_t user)
    {
        Record(argument, user);
        REG_unsubscribe(&h, &second);
    };
    third = listener(3);
    second = REGLISTENER{nullptr, nullptr, selfRemove, nullptr, 2};
    first = listener(1);
    // Subscribed in reverse because new listeners go to the head, which makes the walk run 1, 2,
    // 3.
    REG_subscribe(&h, &third);
    REG_subscribe(&h, &second);
    REG_subscribe(&h, &first);
    EXPECT_EQ(REG_raise(&h, 0), 0);
    // The second listener unlinks itself inside its own call, yet the walk must still reach the
    // third.
    ASSERT_EQ(calls.seen.size(), 3u);
    EXPECT_EQ(calls.seen[2].second, 3u);
    calls.seen.clear();
    EXPECT_EQ(REG_raise(&h, 0), 0);
    EXPECT_EQ(calls.seen.size(), 2u);
}

TEST_F(RegTest, ValuesCallListenersOnlyOnChangeAndWatchCallsAtOnce)
{
    ASSERT_EQ(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    REGHANDLE v{};
    REGKEY key{"score", 7, 9};
    ASSERT_EQ(REG_findvalue(&v, &key), 0);
    REGLISTENER l = listener(5);
    // Watching reports the present value straight away, here the -2 stored in the block. The
    // argument is the address of an int32_t, not the number itself.
    ASSERT_EQ(REG_watch(&v, &l), 0);
    ASSERT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(calls.seen[0].first), -2);
    // Setting -2 over -2 succeeds but calls nobody, so the count stays at 1.
    EXPECT_EQ(REG_setvalue(&v, -2), 0);
    EXPECT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(REG_setvalue(&v, 11), 0);
    ASSERT_EQ(calls.seen.size(), 2u);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(calls.seen[1].first), 11);
    // An event handle is not a value handle.
    REGHANDLE e = find("goal", 2);
    EXPECT_EQ(REG_setvalue(&e, 1), REGERR_STALE);
    // The block's bytes are untouched.
    EXPECT_EQ(
        block,
        RegBlockWrite({7, {{"kick", 1}, {"goal", 2}, {"kick", 3}}, 2, {{"crowd", 1, 5}, {"score", 9, -2}}}));
}

TEST_F(RegTest, MalformedBlocksAreRefused)
{
    // With size 0 the byte at "at" is overwritten with value. Otherwise the bytes stay as they are
    // and only the size passed to the registry is shortened.
    struct Case
    {
        const char* what;
        size_t at;
        uint8_t value;
        size_t size;
    };
    const Case cases[] = {
        {"event count past the end", 10, 200, 0},
        {"name offset past the end", 44, 0xFF, 0},
        {"truncated header", 0, 0, 20},
        {"last name without its NUL", 0, 0, block.size() - 2}, // "score" ends at size - 2
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = block;
        if (c.size == 0)
            bad[c.at] = c.value;
        const uint32_t size = static_cast<uint32_t>(c.size != 0 ? c.size : bad.size());
        EXPECT_EQ(REG_addblock(bad.data(), size), REGERR_NOMEMORY) << c.what;
    }
    // A refused block must leave nothing behind: "kick" 1 would be found if some entries had been
    // added before the refusal.
    EXPECT_EQ(find("kick", 1).serial, REGERR_NOTFOUND);
}

TEST_F(RegTest, InstanceIsAllocatedAndInitialisedByListeners)
{
    ASSERT_EQ(REG_addblock(block.data(), static_cast<uint32_t>(block.size())), 0);
    REGHANDLE h = find("kick", 1);
    EXPECT_EQ(REG_instance(&h, nullptr), REGERR_NULL); // no allocator
    // Deriving from REGALLOCATOR lets the callback cast self back to the pool. It hands out two
    // records, then null.
    struct Pool : REGALLOCATOR
    {
        REGINSTANCE records[2];
        int used = 0;
    } pool;
    pool.alloc = [](REGALLOCATOR* self, uint32_t, uint32_t, int32_t) -> void*
    {
        Pool* p = static_cast<Pool*>(self);
        return p->used < 2 ? &p->records[p->used++] : nullptr;
    };
    REG_setallocator(&pool);
    static int initialised = 0;
    REGLISTENER l{nullptr, nullptr, nullptr,
                  [](void* record, void* out, uintptr_t)
                  {
                      // The record already counts one reference when the listener gets to
                      // initialise it.
                      EXPECT_EQ(static_cast<REGINSTANCE*>(record)->references, 1);
                      *static_cast<int*>(out) = ++initialised;
                  },
                  0};
    REG_subscribe(&h, &l);
    int out = 0;
    EXPECT_EQ(REG_instance(&h, &out), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(pool.records[0].entry, h.entry);
    // The pool is a local that dies before TearDown runs, so the registry must let go of it here.
    REG_setallocator(nullptr);
}

} // namespace
