/*
 * Feeds damaged animation set files to the loader, which must refuse the file with a reason or
 * drop only the damaged part. Sound() describes an undamaged set, and the tests change either that
 * description before it is packed or the packed bytes afterwards. LoadAndRun loads the result and
 * then evaluates everything in it, so damage that passes the loader is also exposed to the code
 * that reads the data. The last test repeats this for 2000 pseudo-random mutations.
 */
#include "Common/Random.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"
#include "GameUpdate/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{

// Two animations over every codec and list, as the damage starts from.
AnimSetDesc Sound()
{
    AnimSetDesc s;
    s.name = "Sound";
    s.nodes = {"A", "B", "C", "D"};
    for (int n = 0; n < 2; ++n)
    {
        AnimDesc a;
        a.name = n ? "Two" : "One";
        a.lastFrame = 20;
        a.triggers.push_back({"B", "Hit", {0.25f}});
        // Groups 0 and 1 change their codec with n while group 2 is streamed in both animations,
        // so damage in one animation can be compared with a neighbour built from the same kinds of
        // lists.
        a.groups[0].codec = n ? kAnimCodecCEDHAT32 : kAnimCodecCEDHAT3;
        a.groups[0].tracks = {AnimTrack(0, {{0, {1, 2, 3}}, {10, {4, 5, 6}}}),
                              AnimTrack(3, {{0, {7, 8, 9}}})};
        a.groups[1].codec = n ? kAnimCodecNoCompress3 : kAnimCodecNoCompressFrameSafe3;
        a.groups[1].tracks = {AnimTrack(1, {{0, {1, 1, 1}}, {1, {2, 2, 2}}})};
        a.groups[2].codec = kAnimCodecStreamed3;
        AnimTrackDesc st;
        st.node = 2;
        st.slot = 1;
        st.frameCount = 4;
        a.groups[2].tracks = {st};
        a.weights.push_back({3, {AnimWeightItemDesc{0, {{0, 64}, {10, 192}}, 0, 0}}});
        a.visibility.push_back({2, {5, 9}});
        a.flags.push_back({1, 3, {{0, 1}, {10, 2}}, 4, {{0, 0}, {10, 255}}});
        a.root = AnimRootDesc{false, {{0, {0, 0, 0}}, {20, {1, 0, 0}}}};
        s.anims.push_back(a);
    }
    return s;
}

class AnimSetDamage : public AnimLibTest
{
protected:
    // Loads and, when loaded, evaluates every animation at five times on a 4-node control.
    CFAnimSet* LoadAndRun(std::vector<std::uint8_t> bytes)
    {
        CFAnimSet* set = Load(std::move(bytes));
        if (!set)
            return nullptr;
        // The pose buffers have room for 256 nodes while the control below has only 4. A node
        // number from a damaged list can therefore be too large for the control, and the weight
        // and flag calls have to skip it.
        std::vector<Vec3> r(256), t(256), s(256);
        NodeBitSet* visible = NodeBitSet_New(256);
        AnimNodeArrayControl control(4);
        // Each node gets one weight slot, so weight index 0 is the only one that can be applied.
        for (std::uint32_t i = 0; i < 4; ++i)
            control.GetNode(i)->SetWeightCount(1);
        for (std::uint32_t a = 0; a < set->GetModelAnimCount(); ++a)
            for (float time : {0.0f, 1.5f, 9.99f, 20.0f, 1000.0f})
            {
                const CFModelAnim* anim = set->GetModelAnim(a);
                AnimSys_ClearNodeWritten();
                anim->Evaluate(r, t, s, visible, {}, time, kBlendReplace, {}, nullptr, nullptr, nullptr,
                               nullptr);
                anim->ResetWeights(&control, {});
                anim->ApplyWeightKeys(&control, {}, time, kBlendReplace, 1.0f, nullptr,
                                      set->GetDataVersion());
                anim->ReportFlagKeys(&control, time);
                Vec3 v;
                anim->GetRootMotion(0.0f, time, false, v);
            }
        NodeBitSet_Delete(visible);
        return set;
    }
};

// Header words by offset.
std::vector<std::uint8_t> WithWord(std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v)
{
    // Writes v with its lowest byte first, so 0x0440 becomes 40 04 00 00. Nothing checks the range
    // here: the caller must make sure that at + 4 does not exceed the size. The bytes come in by
    // value, so the caller's file stays unchanged.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

TEST_F(AnimSetDamage, RefusedFilesNameTheirReason)
{
    const std::vector<std::uint8_t> good = Pack(Sound());
    auto desc = [](const std::function<void(AnimSetDesc&)>& f)
    {
        // Each call starts from a fresh description, so one case cannot leave its damage in the
        // next.
        AnimSetDesc s = Sound();
        f(s);
        return Pack(s);
    };
    struct Bad
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // Each reason is a fragment of the one line printed, with sizes in decimal, so 0x100000
    // appears as 1048576. The short header is a single byte below the 28 needed. A stream size of
    // 0xFFFFFFFF would wrap if an offset were added to it in 32 bits, so a bounds check written
    // that way would let it through.
    const Bad kBad[] = {
        {"short header", std::vector<std::uint8_t>(good.begin(), good.begin() + 27), "header needs 28 bytes"},
        {"wrong magic", WithWord(good, 0, 0x12345678), "wrong magic 0x12345678"},
        {"type 0x0440", WithWord(good, 4, 0x0440), "type flags 0x0440"},
        {"version 5/1", WithWord(good, 16, 1), "format version 5/1"},
        {"mapped size beyond the file", WithWord(good, 24, 0x100000), "mapped block of 1048576 bytes"},
        {"stream size beyond the file", WithWord(good, 20, 0x100000), "stream block of 1048576 bytes"},
        {"stream size 0xFFFFFFFF", WithWord(good, 20, 0xFFFFFFFFu), "stream block of 4294967295 bytes"},
        {"a string without its NUL at the end of the stream",
         desc(
             [](AnimSetDesc& s)
             {
                 s.version = 0;
                 s.name = "abc";
                 s.anims.clear();
                 // The cut makes the stream end before the name's NUL, so a reader that only
                 // searched for the NUL would run past the block.
                 s.streamCut = 5;
             }),
         "stream ends inside the set name"},
        {"2^31 model animations", desc([](AnimSetDesc& s) { s.rawAnimCount = 0x80000000u; }),
         "model-animation count 2147483648 exceeds"},
        {"wordCount + 1",
         desc(
             [](AnimSetDesc& s) {
                 // Four bits fit into one 32-bit word, so the two words declared here contradict
                 // the bit count.
                 s.anims[1].rawMasks[kMaskScale] = AnimRawMask{4, 2, 0xF};
             }),
         "model animation 1: scale mask has 2 words, its 4 bits need 1"},
        {"bitCount 513",
         desc(
             [](AnimSetDesc& s) {
                 // 16 words hold 512 bits and 513 bits need 17, so the two counts agree and only
                 // the upper limit can refuse this mask.
                 s.anims[0].rawMasks[kMaskAny] = AnimRawMask{513, 17, 1};
             }),
         "any mask of 513 bits exceeds 512"},
        {"rate 0", desc([](AnimSetDesc& s) { s.anims[0].frameRate = 0.0f; }), "frame rate 0 is not"},
        {"rate NaN", desc([](AnimSetDesc& s) { s.anims[1].frameRate = std::nanf(""); }),
         "frame rate nan is not"},
        {"first above last", desc([](AnimSetDesc& s) { s.anims[0].firstFrame = 21; }),
         "first frame 21 lies after last frame 20"},
        {"trigger time infinite",
         desc([](AnimSetDesc& s)
              { s.anims[0].triggers[0].times.push_back(std::numeric_limits<float>::infinity()); }),
         "a trigger time is not a finite number"},
    };
    for (const Bad& c : kBad)
    {
        SCOPED_TRACE(c.what);
        print.lines().clear();
        EXPECT_EQ(LoadAndRun(c.bytes), nullptr);
        // Exactly one line is expected, because loading stops at the first fault it finds.
        ASSERT_EQ(print.lines().size(), 1u);
        EXPECT_TRUE(print.Has("CFAnimSet::Load WARNING: \"test.FAs\" refused: ")) << print.All();
        EXPECT_TRUE(print.Has(c.reason)) << print.All();
    }
    // Only the bits of 0x47F name the type.
    EXPECT_NE(LoadAndRun(WithWord(good, 4, 0x1040)), nullptr);
}

TEST_F(AnimSetDamage, DamagedTracksAndListsAreDroppedAlone)
{
    struct Case
    {
        const char* what;
        std::function<void(AnimSetDesc&)> damage;
        std::function<bool(const CFModelAnim&)> dropped;
    };
    // Each case damages one list of the first animation and names the list that must then be
    // empty. A single bad track costs its whole group: the second case spoils only the second of
    // two tracks, yet the track count must be 0. An offset such as 0xFFFFFFF0 becomes 0 when 16 is
    // added in 32 bits, so a bounds check must not simply add the size to it.
    const Case kCases[] = {
        {"stride 4", [](AnimSetDesc& s) { s.anims[0].groups[0].rawStride = 4; },
         [](const CFModelAnim& a) { return a.groups[0].TrackCount() == 0; }},
        {"a key offset past the block",
         [](AnimSetDesc& s) { s.anims[0].groups[0].tracks[1].rawDataOffset = 0xFFFFFF; },
         [](const CFModelAnim& a) { return a.groups[0].TrackCount() == 0; }},
        {"keyCount 0", [](AnimSetDesc& s) { s.anims[0].groups[1].tracks[0].rawKeyCount = 0; },
         [](const CFModelAnim& a) { return a.groups[1].TrackCount() == 0; }},
        {"track count past the records", [](AnimSetDesc& s) { s.anims[0].groups[0].rawCount = 200; },
         [](const CFModelAnim& a) { return a.groups[0].TrackCount() == 0; }},
        {"node indices at offset 0", [](AnimSetDesc& s) { s.anims[0].groups[0].rawNodeOffset = 0; },
         [](const CFModelAnim& a) { return a.groups[0].TrackCount() == 0; }},
        {"Streamed3 frameCount 0", [](AnimSetDesc& s) { s.anims[0].groups[2].tracks[0].rawFrameCount = 0; },
         [](const CFModelAnim& a) { return a.groups[2].TrackCount() == 0; }},
        {"weight list offset past the block", [](AnimSetDesc& s) { s.anims[0].rawWeightOffset = 0x7FFFFFF0; },
         [](const CFModelAnim& a) { return a.weightTrackCount == 0; }},
        {"visibility count past the block", [](AnimSetDesc& s) { s.anims[0].rawVisibilityCount = 255; },
         [](const CFModelAnim& a) { return a.visibilityTrackCount == 0; }},
        {"flag list at offset 2", [](AnimSetDesc& s) { s.anims[0].rawFlagOffset = 0xFFFFFFF0u; },
         [](const CFModelAnim& a) { return a.flagTrackCount == 0; }},
        {"root record past the block", [](AnimSetDesc& s) { s.anims[0].rawRootOffset = 0xFFFFFFF0u; },
         [](const CFModelAnim& a) { return !a.HasRootMotion(); }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        AnimSetDesc desc = Sound();
        c.damage(desc);
        // This also evaluates the set, so a dropped list has to be harmless to the code that would
        // have read it.
        CFAnimSet* set = LoadAndRun(Pack(desc));
        ASSERT_NE(set, nullptr) << print.All();
        EXPECT_TRUE(c.dropped(*set->GetModelAnim(0)));
        EXPECT_EQ(set->GetModelAnim(1)->groups[0].TrackCount(), 2u) << "the other animation is whole";
    }
}

TEST_F(AnimSetDamage, ListEntriesNamingMissingNodesOrWeightsAreSkipped)
{
    AnimSetDesc desc = Sound();
    // The bad entry comes first, so skipping it must not end the walk before the good one for node
    // 2.
    desc.anims[0].visibility = {{300, {5}}, {2, {5}}};
    // Node 3 gets one weight slot below, so index 7 has no place to go while index 0 does.
    desc.anims[0].weights = {
        {3, {AnimWeightItemDesc{7, {{0, 192}}, 0, 0}, AnimWeightItemDesc{0, {{0, 192}}, 0, 0}}}};
    desc.anims[0].flags.push_back({200, 1, {{0, 5}}, 2, {}});
    CFAnimSet* set = LoadAndRun(Pack(desc));
    ASSERT_NE(set, nullptr);
    const CFModelAnim& a = *set->GetModelAnim(0);
    NodeBitSet* visible = NodeBitSet_New(256);
    visible->SetAll();
    std::vector<Vec3> r(256), t(256), s(256);
    // Node 2 starts visible and has its only visibility key at 5, so it must be hidden at 6 if its
    // entry was reached.
    a.Evaluate(r, t, s, visible, {}, 6.0f, kBlendReplace, {}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(visible->Test(2));
    NodeBitSet_Delete(visible);
    AnimNodeArrayControl control(4);
    control.GetNode(3)->SetWeightCount(1);
    a.ApplyWeightKeys(&control, {}, 0.0f, kBlendReplace, 1.0f, nullptr, 12);
    EXPECT_FLOAT_EQ(*control.GetNode(3)->GetWeight(0), 1.0f) << "index 7 skipped, index 0 set";
    a.ReportFlagKeys(&control, 0.0f);
    // The added entry names node 200, but the control has only nodes 0 to 3, so nothing from it
    // may arrive here.
    for (const auto& f : control.flags)
        EXPECT_LT(f.node, 4u);
}

// Flips bytes, truncates and rewrites words of writer-made sets; nothing may crash, hang or
// read outside the file (checked under the sanitizers).
TEST_F(AnimSetDamage, MutatedFilesNeverReadOutsideTheirBytes)
{
    AnimSetDesc v9 = Sound();
    v9.version = 9;
    // The version 9 seed stores its weights scaled down by 256, so 64 becomes 0.25 and 192 becomes
    // 0.75.
    for (auto& a : v9.anims)
        for (auto& w : a.weights)
            for (auto& it : w.items)
                for (auto& k : it.keys)
                    k.value /= 256.0f;
    const std::vector<std::uint8_t> seeds[] = {Pack(Sound()), Pack(v9)};
    // The fixed seed repeats the same mutations on every run, so a failing round can be
    // reproduced.
    Random_Seed(20);
    int loaded = 0;
    for (int c = 0; c < 2000; ++c)
    {
        std::vector<std::uint8_t> b = seeds[c % 2];
        const int kind = Random_Next() % 4;
        // Scales a random number of at most kRandomMax to a position in the file. Dividing by
        // kRandomMax + 1 keeps the result below b.size(), and the cast to size_t makes the product
        // wide enough.
        const std::size_t at = static_cast<std::size_t>(Random_Next()) * b.size() / (kRandomMax + 1);
        switch (kind)
        {
            case 0:
                // The limit is drawn again on each pass, so between one and four bytes are hit.
                // The XOR value lies between 1 and 255 and is never 0, so a hit always changes its
                // byte.
                for (int i = 0; i < 1 + Random_Next() % 4; ++i)
                    b[static_cast<std::size_t>(Random_Next()) * b.size() / (kRandomMax + 1)] ^=
                        static_cast<std::uint8_t>(1 + Random_Next() % 255);
                break;
            case 1:
                // The position is below the size, so at least one byte is lost, and a position of
                // 0 leaves an empty file.
                b.resize(at);
                break;
            case 2:
            {
                // A count or offset word somewhere (aligned to 4 within the file) becomes small,
                // large or one past.
                const std::size_t w = at & ~std::size_t(3);
                // Rounding down turns position 13 into 12. When the file size is not a multiple of
                // 4, fewer than four bytes can follow the last such position, and these are left
                // alone.
                if (w + 4 <= b.size())
                {
                    const std::uint32_t values[] = {
                        0, 1, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<std::uint32_t>(b.size())};
                    b = WithWord(b, w, values[Random_Next() % 7]);
                }
                break;
            }
            default:
            {
                // An unaligned 16-bit field.
                if (at + 2 <= b.size())
                {
                    // The cast keeps the low 16 bits, which are then stored with the low byte
                    // first.
                    const std::uint16_t v = static_cast<std::uint16_t>(Random_Next() * 2);
                    b[at] = static_cast<std::uint8_t>(v);
                    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
                }
                break;
            }
        }
        print.lines().clear();
        CFAnimSet* set = LoadAndRun(std::move(b));
        if (set)
        {
            ++loaded;
            // Load has put the set into this list. It is taken out before it is destroyed, or
            // teardown would destroy it a second time.
            sets.pop_back();
            CFAnimSet::Destroy(set);
        }
        // The bytes kept for this round go after the set, which may still point into them. Load
        // keeps them for a refused file too, so this runs in every round.
        files.pop_back();
    }
    // If every mutation were refused, no damaged set would ever have been evaluated and the rounds
    // would prove nothing about that code.
    EXPECT_GT(loaded, 0);
}

} // namespace
