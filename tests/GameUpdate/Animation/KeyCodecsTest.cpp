/*
 * Checks how the key codecs turn stored keys into values at a given time, and how a track group
 * blends, remaps and masks what it writes. A test describes one or more track groups, loads them
 * as an animation set and mostly reads a node back through At, which evaluates a whole animation
 * into a fresh pose. The group-mode test calls EvaluateKeyTrackGroup directly instead, so that
 * several calls can work on one output. Two pieces of global state matter: the written-node marks,
 * cleared before a fresh pass, and the current stream.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimStreamView.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyTrackGroup.h"
#include "GameUpdate/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

struct Vec
{
    float x, y, z;
};

class KeyCodecs : public AnimLibTest
{
protected:
    // The value a group of the first animation gives node `node` at `time` (mode 1, fresh pose).
    Vec At(const CFAnimSet* set, float time, std::uint32_t node = 0, int group = 0)
    {
        // The pose starts at -99, so a node that no track writes can't pass for a decoded value
        // such as 0.
        std::vector<Vec3> out[3];
        for (auto& o : out)
            o.assign(256, Vec3{-99.0f, -99.0f, -99.0f, 0.0f});
        // The marks outlast a call. Left set from an earlier evaluation, they would make this one
        // count as a later write to the same nodes.
        AnimSys_ClearNodeWritten();
        set->GetModelAnim(0)->Evaluate(out[0], out[1], out[2], nullptr, {}, time, kBlendReplace, {}, nullptr,
                                       nullptr, nullptr, nullptr);
        // `node` has to be below 256, the size given to each output above; nothing checks it here.
        const Vec3& v = out[group][node];
        return {v.x, v.y, v.z};
    }
};

// A macro rather than a function, so that a failure is reported at the line of the test that used
// it. `v` is evaluated once, because it can be a whole evaluation through At.
#define EXPECT_VEC(v, X, Y, Z)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        const Vec got = (v);                                                                                 \
        EXPECT_FLOAT_EQ(got.x, X);                                                                           \
        EXPECT_FLOAT_EQ(got.y, Y);                                                                           \
        EXPECT_FLOAT_EQ(got.z, Z);                                                                           \
    } while (0)

TEST_F(KeyCodecs, NoCompress3InterpolatesOneKeyPerFrameAndHoldsTheLast)
{
    const CFAnimSet* set = Load(AnimOneGroup(
        kAnimCodecNoCompress3, {AnimTrack(0, {{0, {0, 0, 0}}, {1, {4, 8, 12}}, {2, {8, 16, 24}}})}, 0, 2));
    ASSERT_NE(set, nullptr);
    // A quarter of the way from (0, 0, 0) to (4, 8, 12).
    EXPECT_VEC(At(set, 0.25f), 1, 2, 3);
    EXPECT_VEC(At(set, 2.0f), 8, 16, 24);
    EXPECT_VEC(At(set, 7.5f), 8, 16, 24);
    // 1e30 is beyond any 32-bit integer, so the time can't simply be cast to a key index, yet it
    // must still end on the last key.
    EXPECT_VEC(At(set, 1e30f), 8, 16, 24);
}

TEST_F(KeyCodecs, FrameSafe3SearchesFramesAndHoldsTheLastKey)
{
    const CFAnimSet* set = Load(AnimOneGroup(kAnimCodecNoCompressFrameSafe3,
                                             {AnimTrack(0, {{0, {0, 0, 0}}, {10, {10, 20, 30}}})}, 0, 10));
    ASSERT_NE(set, nullptr);
    // No keys lie between frames 0 and 10, so time 5 gives u = 5 / 10 and half of the last key.
    EXPECT_VEC(At(set, 5.0f), 5, 10, 15);
    EXPECT_VEC(At(set, 10.0f), 10, 20, 30);
    EXPECT_VEC(At(set, 300.0f), 10, 20, 30);
}

TEST_F(KeyCodecs, CEDHAT3ScalesAndWrapsToTheFirstKeyBeforeTheLoopEnd)
{
    const auto track = AnimTrack(0, {{0, {100, 200, -300}}, {10, {300, 0, 100}}});
    const CFAnimSet* looped = Load(AnimOneGroup(kAnimCodecCEDHAT3, {track}, 0, 20, 0, 0.5f));
    ASSERT_NE(looped, nullptr);
    // Halfway the raw values are (200, 100, -100), and the scale of 0.5 makes them (100, 50, -50).
    EXPECT_VEC(At(looped, 5.0f), 100, 50, -50);
    // The last key sits at 10 and the loop ends at 20, so time 15 is halfway back to the first key
    // and gives the same mean.
    EXPECT_VEC(At(looped, 15.0f), 100, 50, -50);
    // With the loop end on the last key's frame there is no span left to wrap over, so the last
    // key is held: (300, 0, 100) × 0.5.
    const CFAnimSet* held = Load(AnimOneGroup(kAnimCodecCEDHAT3, {track}, 0, 10, 0, 0.5f));
    ASSERT_NE(held, nullptr);
    EXPECT_VEC(At(held, 15.0f), 150, 0, 50);
}

TEST_F(KeyCodecs, CEDHAT32EightAndSixteenBitFramesDecodeAlike)
{
    // The frames stay below 256 so that both widths can store them; -32768 and 32767 are the ends
    // of the signed 16-bit range.
    const auto track = AnimTrack(0, {{0, {100, 200, -300}}, {3, {300, 0, 100}}, {200, {-32768, 32767, 7}}});
    const CFAnimSet* narrow = Load(AnimOneGroup(kAnimCodecCEDHAT32, {track}, 0, 250, 0, 0.25f, false));
    const CFAnimSet* wide = Load(AnimOneGroup(kAnimCodecCEDHAT32, {track}, 0, 250, 0, 0.25f, true));
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    // Times run from 0 to 39 × 6.37 = 248.43, through both key spans and into the wrap after frame
    // 200.
    for (int i = 0; i < 40; ++i)
    {
        const float t = static_cast<float>(i) * 6.37f;
        const Vec a = At(narrow, t);
        const Vec b = At(wide, t);
        // Compares bits, not nearly equal floats: the frame width must not change the result at
        // all.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t;
    }
    EXPECT_VEC(At(wide, 1.5f), 50, 25, -25);
    // The same search as the linear one: past frame 200 the track wraps toward the first key.
    EXPECT_VEC(At(wide, 225.0f), (-32768 * 0.5f + 100 * 0.5f) * 0.25f, (32767 * 0.5f + 200 * 0.5f) * 0.25f,
               (7 * 0.5f - 300 * 0.5f) * 0.25f);
}

// Only the search sees the reduced number; the interpolation keeps the full time. At 257.5 that
// makes u = 257.5 / 10 = 25.75, and 25.75 × 10 gives 257.5, far outside the range of the keys.
TEST_F(KeyCodecs, EightBitFramesTakeTheTimeModulo256)
{
    // Frames 0 and 10 with 8-bit numbers: at time 300 f is 301 mod 256 = 45, past every frame.
    const auto track = AnimTrack(0, {{0, {0, 0, 0}}, {10, {10, 10, 10}}});
    const CFAnimSet* set = Load(AnimOneGroup(kAnimCodecCEDHAT32, {track}, 0, 10));
    ASSERT_NE(set, nullptr);
    // No frame is at or after 45 and the loop ends on the last key's frame, so the last key is
    // held.
    EXPECT_VEC(At(set, 300.0f), 10, 10, 10);
    // At time 257.5, f = 258 mod 256 = 2: frame 10 qualifies and u runs from frame 0.
    EXPECT_VEC(At(set, 257.5f), 257.5f, 257.5f, 257.5f);
}

TEST_F(KeyCodecs, EqualNeighbouringFramesTakeTheLaterKey)
{
    // Two keys share frame 5, which puts a span of zero length inside the track. At 4.5 the span
    // before it gives 1 + 4.5 / 5 = 1.9.
    const auto track = AnimTrack(0, {{0, {1, 1, 1}}, {5, {2, 2, 2}}, {5, {3, 3, 3}}, {9, {4, 4, 4}}});
    for (std::uint32_t codec : {kAnimCodecNoCompressFrameSafe3, kAnimCodecCEDHAT3, kAnimCodecCEDHAT32})
    {
        SCOPED_TRACE(codec);
        const CFAnimSet* set = Load(AnimOneGroup(codec, {track}, 0, 9));
        ASSERT_NE(set, nullptr);
        // f = 5 finds frame[1] = 5 (0 -> 5); at f = 6 frame[2] = 5 < 6, frame[3] = 9: 5 -> 9.
        EXPECT_VEC(At(set, 4.5f), 1.9f, 1.9f, 1.9f);
        // The span here starts at the second key on frame 5, and u = 0 gives that key's 3, not the
        // 2 of the first one.
        const Vec at5 = At(set, 5.0f);
        EXPECT_FLOAT_EQ(at5.x, 3.0f);
    }
    // A track whose frames stall (5, 5) at the searched position takes key[k] without a division.
    const auto stall = AnimTrack(0, {{5, {1, 1, 1}}, {5, {2, 2, 2}}});
    const CFAnimSet* set = Load(AnimOneGroup(kAnimCodecNoCompressFrameSafe3, {stall}, 0, 9));
    ASSERT_NE(set, nullptr);
    // Interpolating would compute (2 - 5) / (5 - 5), which is an infinity and not a usable factor.
    EXPECT_VEC(At(set, 2.0f), 2, 2, 2);
}

TEST_F(KeyCodecs, OldFilesNegateRotationsWhenDecoding)
{
    AnimSetDesc desc =
        AnimOneGroup(kAnimCodecNoCompress3, {AnimTrack(0, {{0, {0, 0, 0}}, {1, {4, 8, 12}}})}, 0, 1);
    // Groups 0 and 1 hold the same track, so a difference between them can come only from the
    // group's role, not from its keys.
    desc.anims[0].groups[1] = desc.anims[0].groups[0];
    desc.anims[0].groups[2].codec = kAnimCodecCEDHAT3;
    desc.anims[0].groups[2].tracks = {AnimTrack(0, {{0, {-32768, 5, 0}}})};
    // The same description is loaded twice with only the version changed: 4 negates the rotation,
    // 5 doesn't.
    desc.version = 4;
    const CFAnimSet* v4 = Load(desc);
    desc.version = 5;
    const CFAnimSet* v5 = Load(desc);
    ASSERT_NE(v4, nullptr);
    ASSERT_NE(v5, nullptr);
    EXPECT_VEC(At(v4, 0.5f, 0, 0), -2, -4, -6);
    EXPECT_VEC(At(v4, 0.5f, 0, 1), 2, 4, 6);
    EXPECT_VEC(At(v5, 0.5f, 0, 0), 2, 4, 6);
    // Only the rotation group is negated; the scale here is CEDHAT_3 and is kept.
    EXPECT_VEC(At(v4, 0.0f, 0, 2), -32768, 5, 0);

    // CEDHAT_3 negated in float: -32768 becomes +32768.
    AnimSetDesc ints = AnimOneGroup(kAnimCodecCEDHAT3, {AnimTrack(0, {{0, {-32768, 32767, 1}}})}, 0, 0);
    ints.version = 4;
    const CFAnimSet* neg = Load(ints);
    ASSERT_NE(neg, nullptr);
    // A signed 16-bit integer can't hold +32768, so negating before the conversion to float would
    // lose this value.
    EXPECT_VEC(At(neg, 0.0f), 32768, -32767, -1);
    // CEDHAT_3.2 ignores the flag.
    ints.anims[0].groups[0].codec = kAnimCodecCEDHAT32;
    const CFAnimSet* kept = Load(ints);
    ASSERT_NE(kept, nullptr);
    EXPECT_VEC(At(kept, 0.0f), -32768, 32767, 1);
}

TEST_F(KeyCodecs, GroupModesRemapMasksAndWeights)
{
    const CFAnimSet* set = Load(AnimOneGroup(
        kAnimCodecNoCompress3,
        {AnimTrack(0, {{0, {4, 4, 4}}}), AnimTrack(1, {{0, {8, 8, 8}}}), AnimTrack(5, {{0, {1, 1, 1}}})}, 0,
        0));
    ASSERT_NE(set, nullptr);
    const KeyTrackGroup& g = set->GetModelAnim(0)->groups[0];
    const QuantisationRecord q{0, 1.0f};
    std::vector<Vec3> out(4);

    // Twice in one pass with mode 2 and weight 0.25: first × 0.75 + second × 0.25.
    AnimSys_ClearNodeWritten();
    const float quarter[] = {0.25f};
    // No mark is set yet, so this call stores the whole key and ignores the weight: node 1 gets 8,
    // not 2.
    EvaluateKeyTrackGroup(q, g, out, {}, 0.0f, 0, kBlendWeight, quarter, nullptr);
    // Changing the value but not its mark shows that the next call blends with what the output
    // holds: 0 × 0.75 + 4 × 0.25 = 1. Node 1 stays at 8 × 0.75 + 8 × 0.25 = 8.
    out[0] = Vec3{0, 0, 0, 0};
    EvaluateKeyTrackGroup(q, g, out, {}, 0.0f, 0, kBlendWeight, quarter, nullptr);
    EXPECT_FLOAT_EQ(out[0].x, 1.0f);
    EXPECT_FLOAT_EQ(out[1].x, 8.0f);
    // Node 5 lies past the output of 4 and is skipped.

    // A remap shorter than the node indices and a -1 entry: neither node is written.
    AnimSys_ClearNodeWritten();
    out.assign(4, Vec3{});
    const std::int32_t remap[] = {-1, 3};
    // Node 1 goes to output 3, node 0 maps to -1, and node 5 lies past the two entries.
    EvaluateKeyTrackGroup(q, g, out, remap, 0.0f, 0, kBlendReplace, {}, nullptr);
    EXPECT_FLOAT_EQ(out[0].x, 0.0f);
    EXPECT_FLOAT_EQ(out[3].x, 8.0f);
    EXPECT_EQ(AnimSys_NodeWritten()[0], 0);

    // Mode 8 without weights blends by 0 (keeps the first value); mode 4 adds.
    const float none[] = {0.0f};
    // The marks aren't cleared from here to the mode 3 call, so output 3 counts as written and
    // each call combines with the value already there.
    EvaluateKeyTrackGroup(q, g, out, remap, 0.0f, 0, kBlendNodeWeights, {}, nullptr);
    EXPECT_FLOAT_EQ(out[3].x, 8.0f);
    const float two[] = {2.0f};
    // 8 + 8 × 2 = 24: the old value is kept whole and the weighted key is added.
    EvaluateKeyTrackGroup(q, g, out, remap, 0.0f, 0, kBlendAdd, two, nullptr);
    EXPECT_FLOAT_EQ(out[3].x, 24.0f);
    EvaluateKeyTrackGroup(q, g, out, remap, 0.0f, 0, 3, none, nullptr);
    EXPECT_FLOAT_EQ(out[3].x, 24.0f);

    // A mask without node 1's bit writes nothing there.
    NodeBitSet* mask = NodeBitSet_New(4);
    ASSERT_NE(mask, nullptr);
    mask->Set(0);
    AnimSys_ClearNodeWritten();
    out.assign(4, Vec3{});
    EvaluateKeyTrackGroup(q, g, out, {}, 0.0f, 0, kBlendReplace, {}, mask);
    EXPECT_FLOAT_EQ(out[0].x, 4.0f);
    EXPECT_FLOAT_EQ(out[1].x, 0.0f);
    // The checks above are EXPECTs, which don't leave the test, so the mask reaches this call even
    // when one of them fails.
    NodeBitSet_Delete(mask);
}

TEST_F(KeyCodecs, Streamed3ReadsTheCurrentStreamOrItsStaticValue)
{
    AnimSetDesc desc;
    AnimDesc a;
    a.lastFrame = 10;
    a.groups[0].codec = kAnimCodecStreamed3;
    // Slots count from 1 in the offset table: slot 1 reads offsets[0], slot 2 reads offsets[1],
    // slot 3 is past the table of two, and slot 0 has no entry. Each track's node equals its slot,
    // so At picks a slot by its node argument.
    for (std::uint16_t slot : {0, 1, 2, 3})
    {
        AnimTrackDesc t;
        t.node = slot;
        t.slot = slot;
        t.frameCount = 3;
        t.staticValue[0] = 7.0f;
        t.staticValue[1] = 8.0f;
        t.staticValue[2] = 9.0f;
        a.groups[0].tracks.push_back(t);
    }
    desc.anims.push_back(a);
    const CFAnimSet* set = Load(desc);
    ASSERT_NE(set, nullptr);

    // Records of 24 bytes: slot 1's key at 0, slot 2's at 13 (ends at 25: past the record).
    std::vector<std::uint8_t> records[3];
    for (int w = 0; w < 3; ++w)
    {
        records[w].assign(24, 0);
        // Only x differs between the three records (10, 20, 30), so x tells which of them were
        // read.
        const float v[3] = {10.0f * (w + 1), 1.0f, 2.0f};
        std::memcpy(records[w].data(), v, 12);
    }
    const std::uint16_t offsets[] = {0, 13};
    AnimStreamView view;
    view.keyOffsets = offsets;
    view.tableCount = 2;
    view.windowFirst = 0;
    view.recordSize = 24;
    view.window[0] = records[0].data();
    view.window[1] = records[1].data();
    view.window[2] = records[2].data();

    {
        SCOPED_TRACE("no stream: the static value");
        EXPECT_VEC(At(set, 0.5f, 1), 7, 8, 9);
    }
    // The decoder keeps this pointer, not a copy of the view: clearing window[1] further down
    // takes effect without setting the stream again.
    AnimSys_SetCurrentStream(&view);
    {
        SCOPED_TRACE("slot 0");
        EXPECT_VEC(At(set, 0.5f, 0), 7, 8, 9);
    }
    // Halfway between records 0 and 1: (10 + 20) / 2 = 15.
    EXPECT_VEC(At(set, 0.5f, 1), 15, 1, 2);
    {
        SCOPED_TRACE("past the frames: the last one, clamped to the window");
        EXPECT_VEC(At(set, 5.0f, 1), 30, 1, 2);
    }
    {
        SCOPED_TRACE("offset + 12 past the record");
        EXPECT_VEC(At(set, 0.5f, 2), 7, 8, 9);
    }
    {
        SCOPED_TRACE("slot past the table");
        EXPECT_VEC(At(set, 0.5f, 3), 7, 8, 9);
    }
    view.window[1] = nullptr;
    {
        SCOPED_TRACE("empty window entry");
        EXPECT_VEC(At(set, 1.0f, 1), 7, 8, 9);
    }
    // The scalar decode is given no static value and falls back to 0. window[1] is still null
    // here, which is why time 1 gives 0, and slot 3 is past the table.
    EXPECT_FLOAT_EQ(StreamedScalarDecode(1, 3, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(StreamedScalarDecode(1, 3, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(StreamedScalarDecode(3, 3, 0.0f), 0.0f);
    // `view` is a local, so the global pointer has to be reset before the test returns, or a later
    // evaluation would read a dead object.
    AnimSys_SetCurrentStream(nullptr);
    EXPECT_FLOAT_EQ(StreamedScalarDecode(1, 3, 0.0f), 0.0f);
}

} // namespace
