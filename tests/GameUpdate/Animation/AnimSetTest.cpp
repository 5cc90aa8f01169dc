/*
 * Checks loaded animation sets against the descriptions they were written from. FullSet describes
 * one animation over four nodes, a test may change some fields, and the fixture's Load writes the
 * description to file bytes, loads them and keeps the set until teardown. Most expected numbers
 * come from FullSet, so changing a key or node there shifts results in several tests. The playback
 * tests then hand a node control, a bit set or vectors to the loaded animation and check what it
 * wrote.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimStreamView.h"
#include "GameUpdate/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

// A set with one of everything, for a data version.
AnimSetDesc FullSet(std::uint32_t version, std::uint32_t lastFrame = 20)
{
    AnimSetDesc s;
    s.version = version;
    s.name = "Set";
    s.nodes = {"Root", "Spine", "Head", "Arm"};
    s.setVector[0] = 1.0f;
    s.setVector[1] = 2.0f;
    s.setVector[2] = 3.0f;
    AnimDesc a;
    a.name = "Full";
    a.firstFrame = 0;
    a.lastFrame = lastFrame;
    a.frameRate = 30.0f;
    a.triggers.push_back({"Head", "Step", {0.5f, 1.0f}});
    a.groups[0].codec = kAnimCodecNoCompress3;
    // The groups drive different nodes, so mask checks can tell them apart: group 0 (rotation
    // mask) is on node 1, group 1 (translation) on node 2 and group 2 (scale) on node 0.
    a.groups[0].tracks = {AnimTrack(1, {{0, {1, 2, 3}}, {1, {3, 4, 5}}})};
    a.groups[1].codec = kAnimCodecNoCompressFrameSafe3;
    a.groups[1].tracks = {AnimTrack(2, {{0, {0, 0, 0}}, {10, {10, 20, 30}}})};
    a.groups[2].codec = kAnimCodecCEDHAT3;
    a.groups[2].scale = 0.5f;
    a.groups[2].tracks = {AnimTrack(0, {{0, {2, 4, 6}}})};
    AnimWeightItemDesc item;
    item.index = 1;
    // From version 10 weight keys are byte values: 64 is expected to decode to 0 and 192 to 1, so
    // time 5, halfway between the keys, gives 0.5. Below 10 they are plain floats.
    if (version >= 10)
        item.keys = {{0, 64}, {10, 192}};
    else
        item.keys = {{0, 0.25f}, {1, 0.75f}};
    a.weights.push_back({3, {AnimWeightItemDesc{}, item}});
    a.weights[0].items[0].keys = item.keys;
    a.visibility.push_back({2, {5, 9}});
    a.flags.push_back({1, 3, {{0, 1}, {10, 2}}, 4, {{0, 0}, {10, 255}}});
    a.root = AnimRootDesc{false, {{0, {0, 0, 0}}, {20, {2, 0, 4}}}};
    a.boundsMin[0] = a.boundsMin[1] = a.boundsMin[2] = 0.0f;
    a.boundsMax[0] = 1.0f;
    a.boundsMax[1] = 2.0f;
    a.boundsMax[2] = 3.0f;
    s.anims.push_back(a);
    return s;
}

class AnimSets : public AnimLibTest
{
};

TEST_F(AnimSets, EveryDataVersionGateReadsBackItsFields)
{
    // Each version at which an expectation below changes is listed, and the entry before it is
    // still on the old side, such as 4 and 7 for the bounds. Nothing checked here changes at 5 or
    // 6.
    for (std::uint32_t v : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 10u, 11u, 12u})
    {
        SCOPED_TRACE(v);
        CFAnimSet* set = Load(FullSet(v));
        ASSERT_NE(set, nullptr) << print.All();
        EXPECT_EQ(set->GetDataVersion(), v);
        EXPECT_STREQ(set->name.Get(), "Set");
        if (v >= 3)
        {
            ASSERT_NE(set->m_paNodeNames, nullptr);
            ASSERT_EQ(set->m_paNodeNames->count, 4u);
            EXPECT_STREQ((*set->m_paNodeNames)[2].Get(), "Head");
        }
        else
            EXPECT_EQ(set->m_paNodeNames, nullptr);
        Vec3 sv;
        set->GetSetVector(sv);
        EXPECT_EQ(sv.x, v >= 8 ? 1.0f : FLT_MAX);

        ASSERT_EQ(set->GetModelAnimCount(), 1u);
        const CFModelAnim& a = *set->GetModelAnim(0);
        EXPECT_STREQ(a.name.Get(), "Full");
        EXPECT_EQ(a.lastFrame, 20u);
        EXPECT_EQ(a.frameRate, 30.0f);
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ(a.groups[g].TrackCount(), v >= 1 ? 1u : 0u);
        EXPECT_EQ(a.quant[2].scale, v >= 2 ? 0.5f : 0.0f);
        EXPECT_EQ(a.visibilityTrackCount, v >= 4 ? 1 : 0);
        Vec3 lo, hi;
        a.GetBounds(lo, hi);
        EXPECT_EQ(hi.y, v >= 7 ? 2.0f : 0.0f);
        EXPECT_EQ(a.flagTrackCount, v >= 11 ? 1 : 0);
        EXPECT_EQ(a.weightTrackCount, 1);
        ASSERT_NE(a.masks.sets[kMaskNodeFlags], nullptr);
        EXPECT_EQ(a.masks.sets[kMaskNodeFlags]->bitCount, 4u);
        // The node flags mask exists in every listed version, but node 1's bit appears from 9
        // while the flag track itself appears from 11. At 9 and 10 the bit is set without a track.
        EXPECT_EQ(a.masks.sets[kMaskNodeFlags]->Test(1), v >= 9);
        ASSERT_NE(a.masks.sets[kMaskAny], nullptr);
        // Expected for version 0 as well, where the groups report no tracks, so a set mask bit
        // does not promise a track to read.
        EXPECT_TRUE(a.masks.sets[kMaskAny]->Test(0) && a.masks.sets[kMaskAny]->Test(2));
        EXPECT_TRUE(a.masks.sets[kMaskNodeWeights]->Test(3));
        ASSERT_EQ(a.m_aTriggerLists.count, 1u);
        EXPECT_STREQ(a.m_aTriggerLists[0]->node.Get(), "Head");
        EXPECT_STREQ(a.m_aTriggerLists[0]->name.Get(), "Step");
        EXPECT_EQ(a.m_aTriggerLists[0]->TimeCount(), 2u);
        EXPECT_EQ(a.m_aTriggerLists[0]->uniqueId, -1);
        EXPECT_TRUE(a.HasRootMotion());
        Vec3 total;
        a.GetTotalRootMotion(total);
        EXPECT_EQ(total.z, 4.0f);
    }
}

TEST_F(AnimSets, WeightItemsOfEveryLayoutDecode)
{
    struct Case
    {
        const char* what;
        std::uint32_t version;
        std::uint32_t lastFrame;
        // Each time must give the value at the same position in want; the last pair is used again
        // for the blend checks. In the float case 7 lies past the last key at frame 1, so the
        // value stays at 0.75.
        float times[3];
        float want[3];
    };
    const Case kCases[] = {
        {"floats below version 10", 9, 20, {0.0f, 0.5f, 7.0f}, {0.25f, 0.5f, 0.75f}},
        {"bytes with 8-bit frames", 10, 20, {0.0f, 5.0f, 10.0f}, {0.0f, 0.5f, 1.0f}},
        {"bytes with 16-bit frames", 12, 300, {0.0f, 5.0f, 10.0f}, {0.0f, 0.5f, 1.0f}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        CFAnimSet* set = Load(FullSet(c.version, c.lastFrame));
        ASSERT_NE(set, nullptr) << print.All();
        const CFModelAnim& a = *set->GetModelAnim(0);
        AnimNodeArrayControl control(4);
        control.GetNode(3)->SetWeightCount(2);
        for (int i = 0; i < 3; ++i)
        {
            a.ResetWeights(&control, {});
            a.ApplyWeightKeys(&control, {}, c.times[i], kBlendReplace, 1.0f, nullptr, set->GetDataVersion());
            EXPECT_FLOAT_EQ(*control.GetNode(3)->GetWeight(1), c.want[i]) << c.times[i];
        }
        // Mode 1 scales by the weight; mode 4 adds value × w.
        a.ApplyWeightKeys(&control, {}, c.times[2], kBlendReplace, 0.5f, nullptr, set->GetDataVersion());
        EXPECT_FLOAT_EQ(*control.GetNode(3)->GetWeight(1), c.want[2] * 0.5f);
        a.ApplyWeightKeys(&control, {}, c.times[2], kBlendAdd, 1.0f, nullptr, set->GetDataVersion());
        // Adds to what the replace call left, so the two calls must keep this order with no reset
        // between them. In the float case that is 0.375 + 0.75 = 1.125, which equals 0.75 * 1.5.
        EXPECT_FLOAT_EQ(*control.GetNode(3)->GetWeight(1), c.want[2] * 1.5f);
    }
}

TEST_F(AnimSets, StreamedWeightsAndItemsPastTheNodesWeightsAreSkipped)
{
    AnimSetDesc desc = FullSet(12);
    AnimWeightItemDesc streamed;
    streamed.index = 0;
    streamed.slot = 1;
    streamed.frameCount = 3;
    AnimWeightItemDesc far = streamed;
    far.index = 9;
    desc.anims[0].weightsStreamed = true;
    desc.anims[0].weights = {{3, {streamed, far}}};
    CFAnimSet* set = Load(desc);
    ASSERT_NE(set, nullptr) << print.All();
    const float record[3] = {0.75f, 0.0f, 0.0f};
    const std::uint16_t offsets[] = {0};
    AnimStreamView view;
    view.keyOffsets = offsets;
    view.tableCount = 1;
    view.recordSize = 12;
    // All three window entries point at one record, so the result does not depend on which entry
    // time 1 picks. The weight is the record's first float.
    view.window[0] = view.window[1] = view.window[2] = reinterpret_cast<const std::uint8_t*>(record);
    // The library now points at a local view, so the current stream has to be cleared again before
    // the view goes out of scope.
    AnimSys_SetCurrentStream(&view);
    AnimNodeArrayControl control(4);
    control.GetNode(3)->SetWeightCount(1);
    // The blend weight is 0.5, yet 0.75 is expected and not 0.375. The item with index 9 must be
    // skipped, as node 3 has a single weight here.
    set->GetModelAnim(0)->ApplyWeightKeys(&control, {}, 1.0f, kBlendReplace, 0.5f, nullptr, 12);
    AnimSys_SetCurrentStream(nullptr);
    EXPECT_FLOAT_EQ(*control.GetNode(3)->GetWeight(0), 0.75f) << "the streamed path sets the value";
}

TEST_F(AnimSets, VisibilityToggleAtEachFrameAndMapsThroughTheRemap)
{
    CFAnimSet* set = Load(FullSet(12));
    ASSERT_NE(set, nullptr);
    const CFModelAnim& a = *set->GetModelAnim(0);
    NodeBitSet* visible = NodeBitSet_New(256);
    ASSERT_NE(visible, nullptr);
    std::vector<Vec3> r(256), t(256), s(256);
    struct Case
    {
        float time;
        bool visible;
    };
    // Node 2 toggles at frames 5 and 9: 4.9 has passed no toggle, 5.0 and 8.99 have passed one,
    // and 9.0 has passed both. An odd count means hidden.
    for (const Case c : {Case{4.9f, true}, Case{5.0f, false}, Case{8.99f, false}, Case{9.0f, true}})
    {
        visible->SetAll();
        bool reported = false;
        a.Evaluate(r, t, s, visible, {}, c.time, kBlendReplace, {}, nullptr, nullptr, nullptr, &reported);
        EXPECT_TRUE(reported);
        EXPECT_EQ(visible->Test(2), c.visible) << c.time;
    }
    // With a remap the bit is written at the mapped index.
    const std::int32_t remap[] = {0, 1, 7, 3};
    visible->SetAll();
    a.Evaluate(r, t, s, visible, remap, 5.0f, kBlendReplace, {}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(visible->Test(2));
    EXPECT_FALSE(visible->Test(7));
    NodeBitSet_Delete(visible);
}

TEST_F(AnimSets, FlagKeysReportSteppedAndInterpolatedValues)
{
    CFAnimSet* set = Load(FullSet(11));
    ASSERT_NE(set, nullptr);
    AnimNodeArrayControl control(4);
    set->GetModelAnim(0)->ReportFlagKeys(&control, 4.0f);
    ASSERT_EQ(control.flags.size(), 2u);
    EXPECT_TRUE(control.flags[0].isByte);
    EXPECT_EQ(control.flags[0].id, 3);
    EXPECT_EQ(control.flags[0].byte, 1);
    EXPECT_FALSE(control.flags[1].isByte);
    EXPECT_EQ(control.flags[1].id, 4);
    // Frame 4 is 4/10 of the way from 0 to 255, so 102; the last factor is about 1/255 and brings
    // it to about 0.4.
    EXPECT_FLOAT_EQ(control.flags[1].value, 255 * 0.4f * 0.003921568859f);
    control.flags.clear();
    set->GetModelAnim(0)->ReportFlagKeys(&control, 9.0f);
    // The byte key takes effect a frame early: at 9 the look-ahead reaches the key at 10, while at
    // 4 it reached only 5 and the key at 0 still held.
    EXPECT_EQ(control.flags[0].byte, 2) << "frame 10 <= trunc(9) + 1";
    // A control with fewer nodes gets no notification for node 1.
    AnimNodeArrayControl small(1);
    set->GetModelAnim(0)->ReportFlagKeys(&small, 4.0f);
    EXPECT_TRUE(small.flags.empty());
}

TEST_F(AnimSets, RootMotionDifferencesAndStaticRecords)
{
    AnimSetDesc desc = FullSet(12);
    CFAnimSet* moving = Load(desc);
    // Load has already packed the first description into its own bytes, so this change does not
    // touch the moving set.
    desc.anims[0].root->isStatic = true;
    CFAnimSet* still = Load(desc);
    ASSERT_TRUE(moving && still);
    Vec3 d;
    moving->GetModelAnim(0)->GetRootMotion(0.0f, 20.0f, false, d);
    EXPECT_FLOAT_EQ(d.x, 2.0f);
    EXPECT_FLOAT_EQ(d.z, 4.0f);
    moving->GetModelAnim(0)->GetRootMotion(0.0f, 10.0f, false, d);
    EXPECT_FLOAT_EQ(d.x, 2.0f) << "no key at 10 or 11: the last key";
    // For a static record the bool decides the result: true gives no motion, false gives the last
    // key's 2.
    still->GetModelAnim(0)->GetRootMotion(0.0f, 10.0f, true, d);
    EXPECT_EQ(d.x, 0.0f);
    still->GetModelAnim(0)->GetRootMotion(0.0f, 10.0f, false, d);
    EXPECT_EQ(d.x, 2.0f);
}

TEST_F(AnimSets, BoundsFlipOnlyWhenEveryAxisIsInverted)
{
    AnimSetDesc desc = FullSet(7);
    const float inverted[2][3] = {{1, 1, 1}, {0, 0, 0}};
    const float mixed[2][3] = {{0, 0, 1}, {1, 1, 0}};
    for (auto* box : {&inverted, &mixed})
    {
        std::memcpy(desc.anims[0].boundsMin, (*box)[0], 12);
        std::memcpy(desc.anims[0].boundsMax, (*box)[1], 12);
        CFAnimSet* set = Load(desc);
        ASSERT_NE(set, nullptr);
        Vec3 lo, hi;
        set->GetModelAnim(0)->GetBounds(lo, hi);
        if (box == &inverted)
        {
            // This is no plain swap, which would give 0 here: a minimum of 1 with a maximum of 0
            // on every axis comes back as -1 to 1.
            EXPECT_EQ(lo.x, -1.0f);
            EXPECT_EQ(hi.z, 1.0f);
        }
        else
        {
            // One inverted axis is not enough. Z comes back as stored, minimum above maximum, so
            // callers cannot rely on lo <= hi.
            EXPECT_EQ(lo.z, 1.0f);
            EXPECT_EQ(hi.z, 0.0f);
        }
    }
}

TEST_F(AnimSets, FindsModelAnimationsByNameIgnoringCase)
{
    AnimSetDesc desc = FullSet(12);
    desc.anims[0].name = "IDLE";
    desc.anims.push_back(desc.anims[0]);
    desc.anims[1].name.reset();
    desc.anims.push_back(desc.anims[0]);
    desc.anims[2].name = "Wave";
    CFAnimSet* set = Load(desc);
    ASSERT_NE(set, nullptr);
    std::uint32_t index = 77;
    EXPECT_TRUE(set->FindModelAnimByName("idle", &index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(set->FindModelAnimByName(nullptr, &index));
    EXPECT_EQ(index, 1u);
    EXPECT_TRUE(set->FindModelAnimByName("wAVE", nullptr));
    index = 77;
    // A prefix is no match, and a failed lookup leaves the caller's index alone, which the marker
    // 77 shows.
    EXPECT_FALSE(set->FindModelAnimByName("Wav", &index));
    EXPECT_EQ(index, 77u);
    EXPECT_TRUE(set->FindModelAnim(set->GetModelAnim(2), &index));
    EXPECT_EQ(index, 2u);
}

TEST_F(AnimSets, NodeBitSetSizesAndMaskMapping)
{
    NodeBitSet* forty = NodeBitSet_New(40);
    ASSERT_NE(forty, nullptr);
    // 40 bits take two 32-bit words, and the last one uses 40 - 32 = 8 bits, hence the mask 0xFF.
    // Bit 39 is then bit 7 of word 1, or 0x80.
    EXPECT_EQ(forty->wordCount, 2u);
    EXPECT_EQ(forty->lastWordMask, 0xFFu);
    EXPECT_TRUE(forty->IsEmpty());
    forty->Set(39);
    forty->Set(40); // past the bits: ignored
    EXPECT_EQ(forty->words[1], 0x80u);
    NodeBitSet_Delete(forty);

    CFAnimSet* set = Load(FullSet(12));
    ASSERT_NE(set, nullptr);
    MaskGroup to;
    ASSERT_TRUE(CreateMaskGroup(to, 8));
    to.sets[kMaskRotation]->Set(6); // cleared by the mapping
    // Entry i is the target of source node i, and -1 drops the node. Rotation on node 1 vanishes,
    // translation stays at 2, scale moves from 0 to 5 and weights move from 3 to 0.
    const std::int32_t map[] = {5, -1, 2, 0};
    MapMaskGroup(to, map, 4, set->GetModelAnim(0)->masks);
    EXPECT_FALSE(to.sets[kMaskRotation]->Test(6));
    EXPECT_FALSE(to.sets[kMaskRotation]->Test(1)) << "source node 1 maps to -1";
    EXPECT_TRUE(to.sets[kMaskTranslation]->Test(2));
    EXPECT_TRUE(to.sets[kMaskScale]->Test(5));
    EXPECT_TRUE(to.sets[kMaskNodeWeights]->Test(0));
    // Source node 3 carries only weights, so its target, bit 0, stays out of this mask.
    EXPECT_EQ(to.sets[kMaskAny]->words[0], (1u << 2) | (1u << 5));
}

TEST_F(AnimSets, ModelAnimationCopiesAreDeep)
{
    CFAnimSet* set = Load(FullSet(12));
    ASSERT_NE(set, nullptr);
    const CFModelAnim& a = *set->GetModelAnim(0);
    auto copy = std::make_unique<CFModelAnim>();
    ASSERT_TRUE(copy->CopyFrom(a));
    EXPECT_NE(copy->name.Get(), a.name.Get());
    EXPECT_STREQ(copy->name.Get(), "Full");
    EXPECT_NE(copy->masks.sets[kMaskAny], a.masks.sets[kMaskAny]);
    EXPECT_EQ(copy->masks.sets[kMaskAny]->words[0], a.masks.sets[kMaskAny]->words[0]);
    EXPECT_NE(copy->m_aTriggerLists[0], a.m_aTriggerLists[0]);
    EXPECT_STREQ(copy->m_aTriggerLists[0]->node.Get(), "Head");
    EXPECT_EQ(copy->m_aTriggerLists[0]->TimeCount(), 2u);
    EXPECT_NE(copy->groups[0].nodeIndices.data, a.groups[0].nodeIndices.data);
    // Key data is the exception to the deep copy, so a copy can be used only while the key data of
    // its source is alive.
    EXPECT_EQ(copy->groups[0].tracks[0].keys, a.groups[0].tracks[0].keys) << "key data is shared";
    copy.reset();
    EXPECT_STREQ(a.m_aTriggerLists[0]->node.Get(), "Head");
}

} // namespace
