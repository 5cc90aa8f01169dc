/*
 * Checks the two global lists that tie animation data to controls: mappings, which translate a
 * set's node indices into a control's, and stores, which keep a control's bone scales. Node names
 * decide whether a mapping is made; null from CreateMappingIfNecessary means that the indices
 * already agree or that there is nothing to match. Objects of both kinds carry a reference count
 * and leave their list when the last reference is released, so the tests compare the list counts
 * around these calls.
 */
#include "AnimTestSupport.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"
#include "GameUpdate/Animation/AnimSys/Code/NodeBitSet.h"

#include <optional>
#include <vector>

namespace
{

const char* const kSkeleton[] = {"Root", "Spine", "Head", "Arm"};

// A four-node control named like kSkeleton.
struct NamedControl
{
    // The member `nodes` is built before this body runs, although it is declared below, so GetNode
    // can be used here.
    NamedControl()
    {
        for (std::uint32_t i = 0; i < 4; ++i)
            nodes.GetNode(i)->name = kSkeleton[i];
    }
    AnimNodeArrayControl nodes{4};
};

AnimSetDesc SetWithNodes(std::vector<std::string> nodes)
{
    AnimSetDesc s = AnimOneGroup(kAnimCodecNoCompress3, {AnimTrack(0, {{0, {0, 0, 0}}})}, 0, 10);
    s.nodes = std::move(nodes);
    // Reads s.nodes, not the parameter, which has been moved from.
    s.hasNodeNames = !s.nodes.empty();
    return s;
}

using MappingTest = AnimLibTest;

TEST_F(MappingTest, NodeTableFollowsTheNamesOrIsNotNeeded)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> nodes;
        // Indexed by the set's node; the value is the control's node, or -1 where the control has
        // no node of that name.
        std::optional<std::vector<std::int32_t>> table; // none: no mapping
    };
    // In the shuffled case the set's node 0 is Head, node 2 of kSkeleton, followed by Root 0, Arm
    // 3 and Spine 1. The five-node set needs a table although its first four names agree, and both
    // Arms share node 3.
    const Case cases[] = {
        {"the control's order", {"Root", "Spine", "Head", "Arm"}, std::nullopt},
        {"a prefix in other case", {"root", "SPINE"}, std::nullopt},
        {"shuffled", {"Head", "Root", "Arm", "Spine"}, std::vector<std::int32_t>{2, 0, 3, 1}},
        {"a name the skeleton lacks", {"Root", "Tail", "Head"}, std::vector<std::int32_t>{0, -1, 2}},
        {"more nodes than the skeleton",
         {"Root", "Spine", "Head", "Arm", "Arm"},
         std::vector<std::int32_t>{0, 1, 2, 3, 3}},
        {"no node names", {}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NamedControl named;
        AnimNodeArrayControl& control = named.nodes;
        CFAnimSet* set = Load(SetWithNodes(c.nodes));
        ASSERT_NE(set, nullptr);
        CIModelToModelMapping* m = CIModelToModelMapping::CreateMappingIfNecessary(&control, nullptr, set);
        if (!c.table)
        {
            EXPECT_EQ(m, nullptr);
            EXPECT_EQ(AnimSys_Mappings().count, 0u);
            continue;
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->refCount, 1u);
        EXPECT_EQ(m->target, &control);
        EXPECT_EQ(m->sourceSet, set);
        const auto remap = m->Remap();
        EXPECT_EQ(std::vector<std::int32_t>(remap.begin(), remap.end()), *c.table);
        // An index past the table gives the same -1 as a missing name.
        EXPECT_EQ(m->Map(99), -1);
        CIModelToModelMapping::Release(m);
        EXPECT_EQ(AnimSys_Mappings().count, 0u);
    }
}

TEST_F(MappingTest, EveryBindingGetsItsOwnMappingAndReleaseClosesTheGap)
{
    NamedControl named;
    AnimNodeArrayControl& control = named.nodes;
    CFAnimSet* a = Load(SetWithNodes({"Arm", "Head"}));
    // The names are equal on purpose: two sets get two mappings even when the tables have the same
    // content.
    CFAnimSet* b = Load(SetWithNodes({"Arm", "Head"}));
    ASSERT_TRUE(a && b);
    CIModelToModelMapping* ma = CIModelToModelMapping::CreateMappingIfNecessary(&control, nullptr, a);
    CIModelToModelMapping* mb = CIModelToModelMapping::CreateMappingIfNecessary(&control, nullptr, b);
    ASSERT_TRUE(ma && mb);
    EXPECT_NE(ma, mb);
    ASSERT_EQ(AnimSys_Mappings().count, 2u);

    CIModelToModelMapping::Release(ma);
    ASSERT_EQ(AnimSys_Mappings().count, 1u);
    // The entry behind the released one moves down, so a list index doesn't identify a mapping for
    // long. The pointer does, and mb still maps as before.
    EXPECT_EQ(AnimSys_Mappings()[0], mb);
    EXPECT_EQ(mb->Map(0), 3);
    EXPECT_EQ(mb->Map(1), 2);
    CIModelToModelMapping::Release(mb);
    EXPECT_EQ(AnimSys_Mappings().count, 0u);

    // A control as its own source never needs one.
    EXPECT_EQ(CIModelToModelMapping::CreateMappingIfNecessary(&control, &control, a), nullptr);
}

TEST_F(MappingTest, StoreKeepsTheBoundScalesPerControl)
{
    NamedControl firstNamed, secondNamed;
    AnimNodeArrayControl& first = firstNamed.nodes;
    AnimNodeArrayControl& second = secondNamed.nodes;
    // The scale has to be on the node before the store is made, because the store takes a
    // snapshot.
    first.GetNode(1)->SetScale(Vec3{2.0f, 3.0f, 4.0f});
    CIModelRotationScalingStore* s1 = CIModelRotationScalingStore::StoreModelParametersIfNecessary(&first, 1);
    CIModelRotationScalingStore* s2 =
        CIModelRotationScalingStore::StoreModelParametersIfNecessary(&second, 0);
    ASSERT_TRUE(s1 && s2);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(AnimSys_RotationScalingStores().count, 2u);
    EXPECT_EQ(s1->refCount, 1u);
    ASSERT_EQ(s1->m_apModels.count, 1u);
    EXPECT_EQ(s1->m_apModels[0], &first);

    // The scale stays what it was when stored, whatever the node does later.
    first.GetNode(1)->SetScale(Vec3{1.0f, 1.0f, 1.0f});
    const Vec3* kept = s1->GetScale(1);
    ASSERT_NE(kept, nullptr);
    EXPECT_FLOAT_EQ(kept->x, 2.0f);
    EXPECT_FLOAT_EQ(kept->y, 3.0f);
    EXPECT_FLOAT_EQ(kept->z, 4.0f);
    EXPECT_FLOAT_EQ(s1->GetScale(0)->x, 1.0f);
    // The control has nodes 0 to 3, so 4 is the first index out of range.
    EXPECT_EQ(s1->GetScale(4), nullptr);
    EXPECT_EQ(s1->rotations, nullptr);
    // Without storeScales there are none.
    EXPECT_EQ(s2->scales, nullptr);
    EXPECT_EQ(s2->GetScale(0), nullptr);

    // Release is also told which control lets go, since a store lists its controls in m_apModels.
    CIModelRotationScalingStore::Release(s1, &first);
    ASSERT_EQ(AnimSys_RotationScalingStores().count, 1u);
    EXPECT_EQ(AnimSys_RotationScalingStores()[0], s2);
    CIModelRotationScalingStore::Release(s2, &second);
    EXPECT_EQ(AnimSys_RotationScalingStores().count, 0u);
}

// Mappings, stores and scratch sets still held at shutdown are freed by AnimSys_Shutdown into
// the allocator they came from, not left to the process's exit.
TEST_F(MappingTest, ShutdownFreesWhatIsStillHeld)
{
    EXPECT_EQ(AnimSys_ScratchSet(0).bitCount, 512u);
    EXPECT_EQ(AnimSys_ScratchSet(5).bitCount, 512u);
    EXPECT_EQ(AnimSys_ScratchSet(6).bitCount, 256u);
    EXPECT_TRUE(AnimSys_ScratchSet(6).IsEmpty());

    NamedControl named;
    AnimNodeArrayControl& control = named.nodes;
    CFAnimSet* set = Load(SetWithNodes({"Head"}));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(CIModelToModelMapping::CreateMappingIfNecessary(&control, nullptr, set), nullptr);
    ASSERT_NE(CIModelRotationScalingStore::StoreModelParametersIfNecessary(&control, 1), nullptr);
    // The set goes first, because the memory check below would count a live one as still held. The
    // mapping's sourceSet now points to a destroyed object, so shutdown must not read through it.
    CFAnimSet::Destroy(set);
    // Drops the fixture's pointer to the set just destroyed, so that it can't be destroyed again.
    sets.clear();

    AnimSys_Shutdown();
    EXPECT_EQ(memory.Live(), 0u);
    EXPECT_EQ(AnimSys_Mappings().count, 0u);
    EXPECT_EQ(AnimSys_RotationScalingStores().count, 0u);
    // Asking for a scratch set after shutdown gives one without bits and doesn't build the 512-bit
    // set anew.
    EXPECT_EQ(AnimSys_ScratchSet(0).bitCount, 0u);
}

} // namespace
