/*
 * Checks when triggers fire during playback and how lists of the same name on several layers blend
 * into one set of triggers. Each test plays animations on channels, steps time with Update and
 * reads log.Take(), which hands over what has fired since the previous call. Some also look into
 * the trigger set itself, where each blended trigger has a time in frames, a fired flag and a
 * chain of the activations that feed it. The last two tests play nothing and check how lists get
 * their ids and audio offset.
 */
#include "PlaybackSupport.h"

#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include <gtest/gtest.h>

namespace
{

// An animation of 0..60 frames at 30 fps whose list `name` falls at the given frames.
AnimDesc Listed(const char* anim, const char* name, std::vector<float> frames)
{
    // The times are stored in seconds while the tests reason in frames, so frame 15 goes in as
    // 0.5.
    AnimDesc a = Ramp(anim, 0, 60);
    std::vector<float> seconds;
    for (float f : frames)
        seconds.push_back(f / 30.0f);
    a.triggers.push_back({std::nullopt, std::string(name), seconds});
    return a;
}

// "Walk" with the list "STEPS" at 0.2 s and 0.6 s.
AnimDesc WithStops()
{
    AnimDesc a = Ramp("Walk", 0, 30);
    a.triggers.push_back({std::nullopt, "STEPS", {0.2f, 0.6f}});
    return a;
}

using TriggerPlay = PlaybackTest;

// Entries with id -1 or without a name are passed over before the name is read. The comparison
// respects case, and the result is null when nothing matches.
const CITriggerSet* SetNamed(const TestControl& c, const char* name)
{
    for (const CITriggerSet& s : c.triggerManager.m_aTriggerSets)
        if (s.id != -1 && s.name && std::string(s.name) == name)
            return &s;
    return nullptr;
}

// The chain has one link for each list that feeds the trigger: 1 means it stands alone, 2 that
// triggers of two lists were joined.
int Activations(const BlendedTrigger& b)
{
    int n = 0;
    for (const TriggerActivation* a = b.first; a; a = a->next)
        ++n;
    return n;
}

TEST_F(TriggerPlay, ListsOfOneIdentityOnTwoLayersFireOnceAtTheBlendedTime)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Listed("Low", "Y", {10}), Listed("High", "Y", {20})}));
    const std::uint32_t low = Channel(c, Layer(c, "Base"));
    const std::uint32_t high = Channel(c, Layer(c, "Top", 2, 0.5f));
    Play(c, low, "Low");
    Play(c, high, "High");
    const CITriggerSet* set = SetNamed(c, "Y");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_aBlendedTriggers.count, 1u);
    // The top layer has weight 0.5, so the time is 10 x 0.5 + 20 x 0.5 = 15.
    EXPECT_EQ(set->m_aBlendedTriggers[0].time, 15.0f);
    // A quarter second is 7.5 frames, still short of 15. The second step lands exactly on frame
    // 15, which is enough to fire. The third passes frame 20, the high list's own time, and must
    // add nothing.
    c.Update(0.25f);
    EXPECT_EQ(log.Take(), "");
    c.Update(0.25f);
    EXPECT_EQ(log.Take(), "trigger Y user=-1");
    c.Update(1.0f);
    EXPECT_EQ(log.Take(), "");
}

TEST_F(TriggerPlay, UnequalListsPairByNearestTime)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Listed("Low", "X", {10, 11}), Listed("High", "X", {10, 30, 31})}));
    const std::uint32_t low = Channel(c, Layer(c, "Base"));
    const std::uint32_t high = Channel(c, Layer(c, "Top", 2, 0.5f));
    Play(c, low, "Low");
    Play(c, high, "High");
    const CITriggerSet* set = SetNamed(c, "X");
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->m_aBlendedTriggers.count, 3u);
    // 10 joins 10, 30 joins 11, 31 stands alone.
    const float times[] = {10.0f, 20.5f, 31.0f};
    const int chains[] = {2, 2, 1};
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(set->m_aBlendedTriggers[i].time, times[i]) << i;
        EXPECT_EQ(Activations(set->m_aBlendedTriggers[i]), chains[i]) << i;
    }
    c.Update(2.0f);
    EXPECT_EQ(log.Take(), "trigger X user=-1|trigger X user=-1|trigger X user=-1");
}

TEST_F(TriggerPlay, ListsLongerThanTheMatchingTakeTheirRestUnmatched)
{
    // The entries are 0.2 frames apart, so even the last of the 300, at frame 59.8, lies inside
    // the 60 frame animation.
    std::vector<float> a, b;
    for (int k = 0; k < 299; ++k)
        a.push_back(static_cast<float>(k) * 0.2f);
    for (int k = 0; k < 300; ++k)
        b.push_back(static_cast<float>(k) * 0.2f);
    TestControl& c = NewControl();
    Bind(c, SetOf({Listed("Low", "MANY", a), Listed("High", "MANY", b)}));
    const std::uint32_t low = Channel(c, Layer(c, "Base"));
    const std::uint32_t high = Channel(c, Layer(c, "Top", 2, 0.5f));
    Play(c, low, "Low");
    Play(c, high, "High");
    const CITriggerSet* set = SetNamed(c, "MANY");
    ASSERT_NE(set, nullptr);
    // 256 of each side pair; the high list's other 44 are new triggers.
    EXPECT_EQ(set->m_aBlendedTriggers.count, 299u + 44u);
    int joined = 0;
    for (const BlendedTrigger& t : set->m_aBlendedTriggers)
        joined += Activations(t) == 2;
    // The low list's last 43 triggers and the high list's last 44 stay single, which leaves 87
    // chains of one link beside the 256 pairs.
    EXPECT_EQ(joined, 256);
    // Triggers added without a partner must still be sorted in among the others, not left at the
    // end.
    for (std::uint32_t i = 1; i < set->m_aBlendedTriggers.count; ++i)
        EXPECT_LE(set->m_aBlendedTriggers[i - 1].time, set->m_aBlendedTriggers[i].time);
}

TEST_F(TriggerPlay, WeightChangesRetimeAndReorderAndRearmFiredTriggers)
{
    TestControl& c = NewControl();
    // Lists of equal length pair by position: 10 goes with 50 and 20 with 5. Pairing by nearest
    // time would join 10 with 5 instead, and the order could not flip below.
    Bind(c, SetOf({Listed("Low", "W", {10, 20}), Listed("High", "W", {50, 5})}));
    const std::uint32_t top = Layer(c, "Top", 2, 0.0f);
    const std::uint32_t base = Layer(c, "Base");
    ASSERT_TRUE(c.state.MoveLayer(c.triggerManager, base, top)); // Base below Top
    Play(c, Channel(c, base), "Low");
    Play(c, Channel(c, top), "High");
    const CITriggerSet* set = SetNamed(c, "W");
    ASSERT_NE(set, nullptr);
    // The top layer has weight 0, so the times are those of the low list alone.
    EXPECT_EQ(set->m_aBlendedTriggers[0].time, 10.0f);
    EXPECT_EQ(set->m_aBlendedTriggers[1].time, 20.0f);
    c.Update(0.75f); // both fire; the base channel is at frame 22.5
    EXPECT_EQ(log.Take(), "trigger W user=-1|trigger W user=-1");
    // The weight is written straight into the layer, which retimes nothing by itself. The call
    // after it makes the trigger sets work out their times again.
    c.state.Layer(top)->weight = 1.0f;
    c.OnLayerWeightChanged(top);
    // 10 -> 50 and 20 -> 5: the order flips; the one now 27.5 frames ahead is armed again.
    EXPECT_EQ(set->m_aBlendedTriggers[0].time, 5.0f);
    EXPECT_EQ(set->m_aBlendedTriggers[1].time, 50.0f);
    EXPECT_EQ(set->m_aBlendedTriggers[1].flags & kTriggerFired, 0u);
    EXPECT_NE(set->m_aBlendedTriggers[0].flags & kTriggerFired, 0u) << "one moved behind stays fired";
    // This takes the channel from frame 22.5 to 52.5, past the trigger at 50.
    c.Update(1.0f);
    EXPECT_EQ(log.Take(), "trigger W user=-1") << "only the re-armed one, at frame 50";
    // A change of less than 0.1 x rate frames ahead keeps a fired trigger fired.
    c.state.Layer(top)->weight = 0.98f;
    c.OnLayerWeightChanged(top);
    c.Update(0.1f);
    EXPECT_EQ(log.Take(), "");
}

TEST_F(TriggerPlay, SeekingForwardSkipsTriggersAndBackRearmsThem)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Listed("A", "S", {10, 20})}));
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "A");
    // The jump passes frames 10 and 20 without playing them. With trigger seeking on they count as
    // done, so the update to frame 40 stays silent.
    c.SetChannelTime(ch, 25.0f, true);
    c.Update(0.5f);
    EXPECT_EQ(log.Take(), "");
    c.SetChannelTime(ch, 5.0f, true);
    // From frame 5 this runs to 23 and passes both triggers again.
    c.Update(0.6f);
    EXPECT_EQ(log.Take(), "trigger S user=-1|trigger S user=-1");
    c.SetChannelTime(ch, 5.0f, false); // without trigger seeking they stay fired
    // This reaches frame 20, so both triggers are met once more, yet their fired flags were not
    // cleared by the seek.
    c.Update(0.5f);
    EXPECT_EQ(log.Take(), "");
}

TEST_F(TriggerPlay, AdditiveLayersAndSeparateEntriesNeverMerge)
{
    for (const bool additive : {true, false})
    {
        SCOPED_TRACE(additive ? "mode 4" : "separate triggers");
        TestControl& c = NewControl();
        Bind(c, SetOf({Listed("Low", "Q", {10}), Listed("High", "Q", {10})}));
        const std::uint32_t low = Channel(c, Layer(c, "Base"));
        const std::uint32_t high = Channel(c, Layer(c, "Top", additive ? 4u : 2u, 0.5f));
        Play(c, low, "Low");
        Play(c, high, "High", additive ? 0u : AnimEntry::kSeparateTriggers);
        // Both lists have the same name and the same frame, so they would join into one trigger if
        // either rule failed.
        EXPECT_EQ(SetNamed(c, "Q")->m_aBlendedTriggers.count, 2u);
        c.Update(0.5f);
        EXPECT_EQ(log.Take(), "trigger Q user=-1|trigger Q user=-1");
        // Must stay last in the loop: c refers to a control held there. The next pass then starts
        // with a control of its own.
        controls.clear();
    }
}

TEST_F(TriggerPlay, AStopAtATriggerHoldsThereUntilResumed)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({WithStops()}));
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    // The stop is named in lower case and still finds the list "STEPS". Its times are frames 6 and
    // 18.
    Play(c, ch, "Walk", 0, 1.0f, "steps");
    c.Update(0.125f);
    EXPECT_EQ(Time(c, ch), 3.75f);
    for (int k = 0; k < 3; ++k)
    {
        // The first of these steps would reach 7.5 but is cut off at 6. The later ones neither
        // move the channel nor fire the trigger again.
        c.Update(0.125f);
        EXPECT_EQ(Time(c, ch), 6.0f);
    }
    EXPECT_EQ(log.Take(), "trigger STEPS user=-1");
    EXPECT_TRUE(c.ResumeChannel(ch));
    // Six steps are 22.5 frames and would lead from 6 to 28.5, so the channel is caught by the
    // second stop at 18.
    for (int k = 0; k < 6; ++k)
        c.Update(0.125f);
    EXPECT_EQ(Time(c, ch), 18.0f);
    EXPECT_EQ(log.Take(), "trigger STEPS user=-1");
}

TEST_F(TriggerPlay, AudioListsOfTheTimedKindsMoveByTheOffsetOnce)
{
    struct Case
    {
        const char* name;
        bool shifted;
    };
    // A name needs the prefix ON_AUDIO_ or OFF_AUDIO_ in capitals and then one of the timed kinds,
    // also in capitals. More text may follow the kind, as in OUTROx. A bare WIN does not count,
    // while WINs2 does.
    const Case cases[] = {
        {"ON_AUDIO_SPEECH_Hi", true}, {"OFF_AUDIO_INTRO", true},  {"ON_AUDIO_OUTROx", true},
        {"ON_AUDIO_U", true},         {"ON_AUDIO_WINs2", true},   {"OFF_AUDIO_CATCHGLT", true},
        {"ON_AUDIO_CHLANGE", true},   {"ON_AUDIO_Wave", false},   {"ON_AUDIO_speech", false},
        {"AUDIO_SPEECH", false},      {"on_audio_SPEECH", false}, {"ON_AUDIO_WIN", false},
    };
    AnimSys_AudioTriggerOffset() = 0.25f;
    AnimDesc a = Ramp("A", 0, 30);
    for (const Case& k : cases)
        a.triggers.push_back({std::nullopt, std::string(k.name), {0.1f, 0.2f}});
    CFAnimSet* set = Load(SetOf({a}));
    ASSERT_NE(set, nullptr);
    SetTriggerListUniqueIDs(set);
    // A second shift would show as 0.6 in place of 0.35.
    SetTriggerListUniqueIDs(set); // lists with ids are left alone
    // The offset lives outside the control and the set, so it goes back to 0 once the ids are
    // given; the shifted times are already stored in the lists.
    AnimSys_AudioTriggerOffset() = 0.0f;
    const CFModelAnim* anim = set->GetModelAnim(0);
    // The lists keep the order in which they were added, so index i selects the matching case.
    for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
    {
        const TriggerList& l = *anim->m_aTriggerLists[i];
        SCOPED_TRACE(l.name.Get());
        EXPECT_FLOAT_EQ(l.time, cases[i].shifted ? 0.35f : 0.1f);
        EXPECT_FLOAT_EQ(l.next->time, cases[i].shifted ? 0.45f : 0.2f);
    }
}

TEST_F(TriggerPlay, AnIdentityHasOneIdAcrossSetsAndSkeletons)
{
    AnimDesc a = Ramp("A", 0, 30);
    a.triggers.push_back({std::nullopt, "Cue", {0.1f}});
    a.triggers.push_back({std::nullopt, "Other", {0.1f}});
    CFAnimSet* one = Load(SetOf({a}));
    AnimDesc b = Ramp("B", 0, 30);
    b.triggers.push_back({std::nullopt, "cue", {0.2f}});
    CFAnimSet* two = Load(SetOf({b}));
    ASSERT_TRUE(one && two);
    SetTriggerListUniqueIDs(one);
    // The node is changed before ids are given out, because an identity is made of the name and
    // the node together.
    two->GetModelAnim(0)->m_aTriggerLists[0]->nodeIndex = 3;
    SetTriggerListUniqueIDs(two);
    const TriggerList& cue = *one->GetModelAnim(0)->m_aTriggerLists[0];
    const TriggerList& other = *one->GetModelAnim(0)->m_aTriggerLists[1];
    TriggerList& onNode = *two->GetModelAnim(0)->m_aTriggerLists[0];
    EXPECT_NE(cue.uniqueId, other.uniqueId);
    EXPECT_NE(cue.uniqueId, onNode.uniqueId) << "another node is another identity";
    // Lists that have an id are left alone, so the old one is cleared before the list is entered
    // again under its new node.
    ClearTriggerListUniqueID(&onNode);
    onNode.nodeIndex = -1;
    SetTriggerListUniqueID(&onNode);
    EXPECT_EQ(cue.uniqueId, onNode.uniqueId) << "the same name in any case on the same node";
    // Counted after the move, when cue and onNode share one identity. Destroying the second set
    // must then take away only one of its two users.
    const std::uint32_t identities = AnimSys_TriggerIdMappings().count;
    CFAnimSet::Destroy(two);
    // The set destroyed here was loaded last, so its entry is the last one. Dropping it keeps the
    // fixture from holding a pointer to a destroyed set.
    sets.pop_back();
    EXPECT_EQ(AnimSys_TriggerIdMappings().count, identities) << "the identity keeps its other list";
}

} // namespace
