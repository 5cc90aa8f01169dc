// Pool registration, free-member search and entity creation.
#include "Gameplay/Team/EntityPools.h"
#include "support/ActorDoubles.h"

#include <gtest/gtest.h>

namespace
{

// These tests drive the entity pools by registering actor and controller arrays for a kind, then
// asking CreateEntity to bind a free pair. The pools and the slot arrays g_EntityActors and
// g_EntityControllers are shared by all tests, and the registered arrays are locals of the test
// bodies. The fixture therefore resets the pools before and after each test. The cases cover the
// order of the search, the cached kind and type, and the ways a creation can fail.
class PoolsFixture : public ::testing::Test
{
protected:
    void SetUp() override { EntityPools_Reset(); }
    void TearDown() override { EntityPools_Reset(); }
};

TEST_F(PoolsFixture, CreateEntityBindsTheFirstFreeMembersToTheFirstFreeSlot)
{
    TestActor chasers[6] = {TestActor(0), TestActor(0), TestActor(0),
                            TestActor(0), TestActor(0), TestActor(0)};
    TestController controllers[6];
    EntityPools_RegisterArrays(0, chasers, controllers);

    CActor* a = nullptr;
    CActorController* c = nullptr;
    int slot = -1;
    ASSERT_TRUE(CreateEntity(0, &a, &c, &slot));
    EXPECT_EQ(a, &chasers[0]);
    EXPECT_EQ(c, &controllers[0]);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(controllers[0].resets, 1);
    EXPECT_EQ(g_EntityActors[0], &chasers[0]);
    EXPECT_EQ(g_EntityControllers[0], &controllers[0]);

    // A freed slot is taken again first; bound members are skipped.
    g_EntityActors[0] = nullptr;
    // Both halves of slot 0 are cleared, which frees the slot and also makes chasers[0] and
    // controllers[0] count as unbound again.
    g_EntityControllers[0] = nullptr;
    TestActor stranger;
    // The stranger belongs to no pool, yet its entry is enough to occupy slot 1. The next two
    // creations therefore land in slots 0 and 2.
    g_EntityActors[1] = &stranger;
    ASSERT_TRUE(CreateEntity(0, &a, &c, &slot));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(a, &chasers[0]);
    ASSERT_TRUE(CreateEntity(0, &a, &c, &slot));
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(a, &chasers[1]);
    EXPECT_EQ(ActorPool_FindFree(0), &chasers[2]);
}

TEST_F(PoolsFixture, CreateEntityCachesKindAndType)
{
    TestActor balls[1] = {TestActor(5)};
    TestController ballControllers[1] = {TestController(5)};
    EntityPools_RegisterArrays(5, balls, ballControllers);
    CActor* a = nullptr;
    CActorController* c = nullptr;
    int slot = -1;
    ASSERT_TRUE(CreateEntity(5, &a, &c, &slot));
    EXPECT_EQ(a->kind, 5);
    EXPECT_EQ(c->type, 5);
    EXPECT_FALSE(CreateEntity(5, &a, &c, &slot)); // the pool's one ball is bound
}

TEST_F(PoolsFixture, RegistrationIsCutToThePoolTable)
{
    TestActor keepers[4];
    TestController keeperControllers[4];
    EntityPools_RegisterArrays(1, keepers, keeperControllers);
    int bound = 0;
    CActor* a = nullptr;
    CActorController* c = nullptr;
    int slot = -1;
    while (CreateEntity(1, &a, &c, &slot))
        ++bound;
    // Four pairs were offered, but kind 1 keeps only two. The third call returns false and ends
    // the loop.
    EXPECT_EQ(bound, 2);
}

TEST_F(PoolsFixture, KindsWithoutActorsOrOutsideTheTablesBindNothing)
{
    TestController powerUps[5] = {TestController(10), TestController(10), TestController(10),
                                  TestController(10), TestController(10)};
    CActorController* pointers[5] = {&powerUps[0], &powerUps[1], &powerUps[2], &powerUps[3], &powerUps[4]};
    EntityPools_Register(10, nullptr, 0, pointers, 5);
    EXPECT_EQ(ControllerPool_FindFree(10), &powerUps[0]);
    EXPECT_EQ(ActorPool_FindFree(10), nullptr);
    CActor* a = nullptr;
    CActorController* c = nullptr;
    // The odd start value shows that a failed call leaves its outputs alone.
    int slot = -7;
    // A free controller is not enough, because kind 10 has no actor to pair with it.
    EXPECT_FALSE(CreateEntity(10, &a, &c, &slot));
    EXPECT_FALSE(CreateEntity(-1, &a, &c, &slot));
    EXPECT_FALSE(CreateEntity(3, &a, &c, &slot)); // nothing registered for seekers
    EXPECT_EQ(slot, -7);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(ControllerPool_FindFree(11), nullptr);
}

TEST_F(PoolsFixture, FullSlotTableBindsNothing)
{
    TestActor strangers[45];
    for (int i = 0; i < 45; ++i)
        g_EntityActors[i] = &strangers[i];
    TestActor bats[4];
    TestController batControllers[4];
    EntityPools_RegisterArrays(8, bats, batControllers);
    CActor* a = nullptr;
    CActorController* c = nullptr;
    int slot = -7;
    EXPECT_FALSE(CreateEntity(8, &a, &c, &slot));
    EXPECT_EQ(slot, -7);
    // No reset may reach a controller when there is no slot to bind it to.
    EXPECT_EQ(batControllers[0].resets, 0);
}

} // namespace
