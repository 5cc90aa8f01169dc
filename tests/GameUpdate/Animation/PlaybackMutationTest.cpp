// Mutated skeleton images and trigger files, and random playback scripts on random handles:
// nothing may crash, hang or touch memory outside its buffers (checked under the sanitizers),
// and every update ends.
#include "PlaybackSupport.h"

#include "Common/Random.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerFile.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "datawriters/SkeletonWriter.h"
#include "datawriters/TriggerFileWriter.h"

#include <gtest/gtest.h>

namespace
{

// Each test runs this many cases from its own fixed seed, so the same cases come back on every
// run.
constexpr int kCases = 2000;

// Returns a random index below n by scaling the draw: a draw of half of kRandomMax + 1 gives n /
// 2. For n = 0 it gives 0, which is no valid index, so callers have to guard an empty buffer
// themselves.
std::size_t Below(std::size_t n)
{
    return n ? static_cast<std::size_t>(Random_Next()) * n / (kRandomMax + 1) : 0;
}

// Flips bytes, cuts the file, or rewrites an aligned word with a small, large or size value.
void Mutate(std::vector<std::uint8_t>& b)
{
    switch (Random_Next() % 3)
    {
        case 0:
            // The limit is drawn again on every pass, so a non-empty buffer gets one to four
            // changes. The mask of 1 to 255 is never 0, so each pass alters the byte it hits.
            for (int i = 0; i < 1 + Random_Next() % 4 && !b.empty(); ++i)
                b[Below(b.size())] ^= static_cast<std::uint8_t>(1 + Random_Next() % 255);
            break;
        case 1:
            // Below stays under the size, so a non-empty file loses at least one byte and can end
            // up empty.
            b.resize(Below(b.size()));
            break;
        default:
        {
            // Rounds down to a multiple of 4, for example 14 to 12. In a file whose size isn't
            // such a multiple the word can still reach past the end, hence the bound in the loop
            // below.
            const std::size_t w = Below(b.size()) & ~std::size_t(3);
            // The file's own size is in the list because, taken as an offset, it points just past
            // the last byte.
            const std::uint32_t values[] = {
                0, 1, 16, 104, 0xFF, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<std::uint32_t>(b.size())};
            const std::uint32_t v = values[Random_Next() % 8];
            // Writes the low byte first: 104 becomes 68 00 00 00 in hex.
            for (int i = 0; i < 4 && w + i < b.size(); ++i)
                b[w + i] = static_cast<std::uint8_t>(v >> (8 * i));
            break;
        }
    }
}

AnimSetDesc TwoAnims()
{
    // Both animations carry a trigger list named STEP, so a script can pass that name whichever of
    // them it plays.
    AnimSetDesc s = SetOf({Ramp("Walk", 0, 30), Ramp("Run", 5, 20, 2)});
    s.nodes = {"N0", "N1", "N2", "N3"};
    s.hasNodeNames = true;
    s.anims[0].triggers.push_back({std::nullopt, "STEP", {0.1f, 0.5f}});
    s.anims[1].triggers.push_back({std::nullopt, "STEP", {0.2f}});
    s.anims[1].weights.push_back({3, {AnimWeightItemDesc{0, {{0, 200}, {15, 10}}, 0, 0}}});
    return s;
}

using PlaybackMutation = PlaybackTest;

TEST_F(PlaybackMutation, MutatedSkeletonsLoadOrAreRefused)
{
    SkeletonDesc d;
    d.word = 3;
    d.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("Hip", 0, 0, 1, 0),
               SkeletonNode("Knee", 1, 1, 0, 0), SkeletonNode("Head", 0, 0, 2, 0),
               SkeletonNode("Face", 3, 0, 0, 1, 3)};
    std::vector<std::uint8_t> seed;
    std::string error;
    ASSERT_TRUE(SkeletonWrite(d, &seed, &error));
    // The set is loaded once through a throwaway control and then shared by all cases; the fixture
    // still holds it after the controls are cleared.
    CFAnimSet* set = Bind(NewControl(), TwoAnims());
    ASSERT_NE(set, nullptr);
    controls.clear();
    Random_Seed(21);
    int taken = 0;
    for (int c = 0; c < kCases; ++c)
    {
        std::vector<std::uint8_t> b = seed;
        Mutate(b);
        SkeletonImageHandler& h = SkeletonImageHandler::Get();
        const auto n = static_cast<std::uint32_t>(b.size());
        // A refusal is a valid outcome for a damaged image, so the case simply ends here.
        if (!h.Matches(b.data(), n) || !h.Relocate(b.data(), n, b.data(), 0))
            continue;
        // Counts the images the handler accepted, before BindSkeleton, which can still refuse
        // them. The check after the loop makes sure that not every case was skipped.
        ++taken;
        const SkeletonImage image(b);
        AnimationModelControl control;
        if (!control.BindSkeleton(image))
            continue;
        // A skeleton that did bind has to take the set, although none of the names in the seed are
        // among the set's N0 to N3.
        ASSERT_GE(control.BindAnimSet(set, true), 0);
        std::uint32_t l, ch;
        ASSERT_TRUE(control.state.CreateLayer(&l, control.triggerManager, "L", kAnimNullHandle));
        ASSERT_TRUE(control.state.Layer(l)->CreateChannel(&ch, "C"));
        control.PlayAnim(ch, control.FindAnim("Run"), AnimEntry::kLoop, 1.0f, nullptr, nullptr, nullptr);
        control.Update(0.3f);
        AnimationNode::UpdateWorldMatrices(control.root);
        // Done while the control is alive, so a name still read from the image would now be made
        // of 0xEE bytes.
        b.assign(b.size(), 0xEE); // the tree no longer needs its image
        EXPECT_NE(control.GetNode(0)->GetName(), nullptr);
    }
    EXPECT_GT(taken, 0);
}

TEST_F(PlaybackMutation, MutatedTriggerFilesLoadOrAreRefused)
{
    TriggerFileDesc d;
    d.entries.push_back(
        TriggerEntry("Walk", {{std::nullopt, "FOOT", {0.1f, 0.5f}}, {"N2", "STOP", {0.2f, 0.4f}}}));
    d.entries.push_back(TriggerEntry("Run", {{std::nullopt, "FOOT", {0.3f}}}));
    std::vector<std::uint8_t> seed;
    std::string error;
    ASSERT_TRUE(TriggerFileWrite(d, &seed, &error));
    Random_Seed(22);
    int loaded = 0;
    for (int c = 0; c < kCases; ++c)
    {
        std::vector<std::uint8_t> b = seed;
        Mutate(b);
        CFTriggerFile* file = CFTriggerFile::LoadFromBytes(b, "m.BTF");
        if (!file)
            continue;
        ++loaded;
        TestControl& control = NewControl();
        CFAnimSet* set = Load(TwoAnims());
        ASSERT_NE(set, nullptr);
        ASSERT_GE(control.BindAnimSet(set, true), 0);
        file->BindTo(&control, set);
        // The file is destroyed before anything plays, so playback can't rely on its memory for
        // the triggers the control took over.
        CFTriggerFile::Destroy(file);
        const std::uint32_t low = Channel(control, Layer(control, "Low"));
        const std::uint32_t high = Channel(control, Layer(control, "High", 2, 0.5f));
        control.PlayAnim(low, control.FindAnim("Walk"), 0, 1.0f, nullptr, nullptr, "STOP");
        control.PlayAnim(high, control.FindAnim("Run"), AnimEntry::kLoop, -1.0f, nullptr, nullptr, nullptr);
        // Six steps of 0.125 s cover 0.75 s, past the latest trigger time in the seed, 0.5 s. Low
        // is resumed after each step, whatever state it is in.
        for (int k = 0; k < 6; ++k)
        {
            control.Update(0.125f);
            control.ResumeChannel(low);
        }
        // The control goes first because it is bound to the set, then the set itself. The entries
        // in sets and files are dropped together to keep the lists in step, and without this they
        // would grow over all 2000 cases.
        controls.clear();
        sets.pop_back();
        CFAnimSet::Destroy(set);
        files.pop_back();
        log.events.clear();
    }
    EXPECT_GT(loaded, 0);
}

TEST_F(PlaybackMutation, RandomScriptsOnRandomHandlesEnd)
{
    Random_Seed(23);
    const AnimSetDesc desc = TwoAnims();
    std::uint64_t updates = 0;
    for (int c = 0; c < kCases; ++c)
    {
        TestControl& control = NewControl();
        control.GetNode(3)->SetWeightCount(1);
        CFAnimSet* a = Bind(control, desc, Random_Next() % 2 == 0);
        CFAnimSet* b = Bind(control, desc, true);
        ASSERT_TRUE(a && b);
        std::vector<std::uint32_t> layers, channels;
        // Makes one to three layers with one or two channels each, so the lists that the lambdas
        // below index are never empty.
        for (int i = 0; i < 1 + Random_Next() % 3; ++i)
        {
            layers.push_back(Layer(control, "L", 1u << (Random_Next() % 4), 0.5f));
            for (int j = 0; j < 1 + Random_Next() % 2; ++j)
                channels.push_back(Channel(control, layers.back()));
        }
        // Handles made, handles of destroyed objects, and made-up ones.
        auto anyChannel = [&]
        {
            // One draw in five is a made-up handle. The others come from a list that isn't
            // shortened when a layer or channel is destroyed, which is how stale handles turn up.
            if (Random_Next() % 5 == 0)
                return ChannelHandle_Make(Random_Next() % 128, Random_Next() % 128);
            return channels[Below(channels.size())];
        };
        auto anyLayer = [&]
        {
            if (Random_Next() % 5 == 0)
                return LayerHandle_Make(Random_Next() % 128);
            return layers[Below(layers.size())];
        };
        for (int step = 0; step < 12; ++step)
        {
            switch (Random_Next() % 9)
            {
                case 0:
                {
                    // One in six is made up. The others combine 0 or 1 with 0 or 1, matching the
                    // two bound sets of two animations, though an earlier step may have unbound
                    // the set.
                    const std::uint32_t anim = Random_Next() % 6 == 0
                                                   ? AnimHandle_Make(Random_Next() % 128, Random_Next())
                                                   : AnimHandle_Make(Random_Next() % 2, Random_Next() % 2);
                    const float speeds[] = {1.0f, -1.0f, 0.0f, 2.5f, 0.25f};
                    // The mask 0x27 keeps bits 0, 1, 2 and 5 of the draw.
                    control.PlayAnim(anyChannel(), anim, static_cast<std::uint32_t>(Random_Next()) & 0x27u,
                                     speeds[Random_Next() % 5], &LogCallback, &log,
                                     Random_Next() % 3 ? nullptr : "STEP");
                    break;
                }
                case 1:
                    control.FlushChannel(anyChannel());
                    break;
                case 2:
                    control.ResumeChannel(anyChannel());
                    break;
                case 3:
                    if (CIAnimLayer* l = control.state.Layer(anyLayer()))
                    {
                        l->weight = static_cast<float>(Random_Next() % 5) * 0.25f;
                        // The handle is drawn again, so the layer announced here may not be the
                        // one whose weight changed.
                        control.OnLayerWeightChanged(anyLayer());
                    }
                    break;
                case 4:
                    // Times from -5 to 44 reach before the start and past Walk's last frame, 30.
                    control.SetChannelTime(anyChannel(), static_cast<float>(Random_Next() % 50) - 5.0f,
                                           Random_Next() % 2 == 0);
                    break;
                case 5:
                    control.state.MoveLayer(control.triggerManager, anyLayer(),
                                            Random_Next() % 3 ? anyLayer() : kAnimNullHandle);
                    break;
                case 6:
                    // Only two sets were bound, so 2 is out of range, and the same index can come
                    // up twice.
                    control.UnbindAnimSet(Random_Next() % 3, false);
                    break;
                case 7:
                    // Half of the draws destroy a layer. The other half look up a layer from one
                    // channel handle and take the channel index from another, so the index may
                    // belong to a different layer.
                    if (Random_Next() % 2)
                        control.state.DestroyLayer(control.triggerManager, &control,
                                                   Handle_LayerIndex(anyLayer()), false);
                    else if (CIAnimLayer* l = control.state.Layer(anyChannel()))
                        l->DestroyChannel(control.state, control.triggerManager, &control,
                                          Handle_ChannelIndex(anyChannel()));
                    break;
                default:
                    break;
            }
            // An update follows every action, even the default that does nothing, with steps from
            // no time at all to 3 s at once.
            const float steps[] = {0.0f, 1.0f / 24.0f, 0.125f, 0.5f, 3.0f};
            control.Update(steps[Random_Next() % 5]);
            ++updates;
        }
        controls.clear();
        log.events.clear();
        for (int i = 0; i < 2; ++i)
        {
            // A script may have unbound a set, but unbinding doesn't free it, so both are still in
            // the list to be destroyed.
            CFAnimSet::Destroy(sets.back());
            sets.pop_back();
            files.pop_back();
        }
    }
    // Reached only if every Update returned: 2000 × 12 = 24000.
    EXPECT_EQ(updates, static_cast<std::uint64_t>(kCases) * 12);
}

} // namespace
