/*
 * Tests the cache through which several controls share one loaded animation set and the triggers
 * bound to it. Acquire finds a set by name or loads it and counts a binding for the control,
 * Release takes one acquisition back, and the last release unloads the set. The tests write their
 * files, mount the folder, acquire for one or two controls, and then look at the counts in the
 * cache entry and at the triggers logged during playback.
 */
#include "PlaybackSupport.h"

#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "datawriters/TriggerFileWriter.h"
#include "support/FolderMountTest.h"

#include <gtest/gtest.h>

namespace
{

// Sets and trigger files served by the resource manager from a loose folder "anims".
class AnimSetCacheTest : public FolderMountTest<PlaybackTest>
{
protected:
    AnimSetCacheTest() : FolderMountTest("animation", "anims") {}

    void SetUp() override
    {
        FolderMountTest::SetUp();
        AnimSys_SetFileCategory("animation");
    }
    void TearDown() override
    {
        // Releasing a set also takes it off its controls, so the cache is emptied while they still
        // exist. The controls go next, and the folder and library come last.
        AnimSetCache::ReleaseAll();
        controls.clear();
        FolderMountTest::TearDown();
    }
    // BASE.FAs with "Walk" (0..30), and BASE.BTF with FOOT at 0.5 s unless noTriggers.
    void WriteWalk(const std::string& base, bool noTriggers = false)
    {
        folder.Write("anims/" + base + ".FAs", Pack(SetOf({Ramp("Walk", 0, 30)})));
        if (noTriggers)
            return;
        TriggerFileDesc t;
        t.entries.push_back(TriggerEntry("Walk", {{std::nullopt, "FOOT", {0.5f}}}));
        std::vector<std::uint8_t> bytes;
        std::string error;
        // A failed ASSERT leaves only this helper, so the calling test would go on without a
        // trigger file.
        ASSERT_TRUE(TriggerFileWrite(t, &bytes, &error));
        folder.Write("anims/" + base + ".BTF", bytes);
    }
    static int Bindings(const AnimSetCacheEntry* e)
    {
        // Walks the linked list, which has one binding for each control. The entry's bindCount
        // counts acquisitions instead, so the two differ once a control acquires the same set
        // twice.
        int n = 0;
        for (const AnimSetCacheBinding* b = e->first; b; b = b->next)
            ++n;
        return n;
    }
    // Plays Walk on a fresh channel of c for one second and says what happened.
    std::string PlayWalk(TestControl& c)
    {
        const std::uint32_t ch = Channel(c, Layer(c, "Base"));
        Play(c, ch, "Walk");
        // The step of 0.75 s passes FOOT at 0.5 s, so it fires once. Take also empties the log,
        // which lets the next call start afresh.
        c.Update(0.75f);
        return log.Take();
    }
};

TEST_F(AnimSetCacheTest, ControlsShareOneLoadAndTheLastReleaseUnloads)
{
    WriteWalk("Walk");
    Mount();
    TestControl& a = NewControl();
    TestControl& b = NewControl();
    CFAnimSet* set = AnimSetCache::Acquire("Walk", &a, false);
    ASSERT_NE(set, nullptr) << print.All();
    EXPECT_EQ(AnimSetCache::Acquire("walk", &b, false), set) << "names compare in any case";
    const AnimSetCacheEntry* e = AnimSetCache::Find("WALK");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->bindCount, 2u);
    EXPECT_EQ(Bindings(e), 2);
    EXPECT_EQ(e->triggerFile, nullptr) << "bound by the first control, then freed";
    EXPECT_EQ(PlayWalk(a), "trigger FOOT user=-1");
    EXPECT_EQ(PlayWalk(b), "trigger FOOT user=-1");
    // One binding is left after this, so the entry stays and only this control loses the set. The
    // release for the other control is the last one and removes the entry.
    AnimSetCache::Release(&a, set);
    EXPECT_EQ(AnimSetCache::Find("Walk"), e);
    EXPECT_EQ(a.FindSetIndex(set), -1);
    AnimSetCache::Release(&b, set);
    EXPECT_EQ(AnimSetCache::Find("Walk"), nullptr);
    EXPECT_EQ(b.FindSetIndex(set), -1);
    // The set is already unloaded here, so the pointer may be compared but not followed.
    AnimSetCache::Release(&b, set); // a set the cache no longer holds is ignored
}

TEST_F(AnimSetCacheTest, OneControlAcquiringTwiceNeedsTwoReleases)
{
    WriteWalk("Walk");
    Mount();
    TestControl& c = NewControl();
    CFAnimSet* set = AnimSetCache::Acquire("Walk", &c, false);
    ASSERT_EQ(AnimSetCache::Acquire("Walk", &c, false), set);
    EXPECT_EQ(c.m_apAnimSets.count, 1u);
    const AnimSetCacheEntry* e = AnimSetCache::Find("Walk");
    // Both acquisitions count on the entry but share one binding with a refCount of 2, and the
    // control lists the set once.
    EXPECT_EQ(e->bindCount, 2u);
    EXPECT_EQ(Bindings(e), 1);
    EXPECT_EQ(e->first->refCount, 2u);
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Walk");
    // The set stays bound with one acquisition left, yet its entries already leave the channels,
    // so a control that releases once has to play the animation again.
    AnimSetCache::Release(&c, set);
    EXPECT_EQ(Count(c, ch), 0u) << "a release takes the set's entries off the channels";
    EXPECT_EQ(c.FindSetIndex(set), 0);
    c.Update(2.0f);
    EXPECT_EQ(log.Take(), "") << "no callback for them";
    AnimSetCache::Release(&c, set);
    EXPECT_EQ(AnimSetCache::First(), nullptr);
}

TEST_F(AnimSetCacheTest, NamesWithADotAndWithoutATriggerFile)
{
    // The extensions must be added to the whole base name. If they replaced the part behind the
    // last dot, "a.b" would look for a.BTF and find no triggers.
    WriteWalk("a.b");
    WriteWalk("Plain", true);
    Mount();
    TestControl& c = NewControl();
    ASSERT_NE(AnimSetCache::Acquire("a.b", &c, false), nullptr) << print.All();
    EXPECT_EQ(PlayWalk(c), "trigger FOOT user=-1") << "a.b.BTF belongs to a.b.FAs";
    TestControl& d = NewControl();
    ASSERT_NE(AnimSetCache::Acquire("Plain", &d, false), nullptr);
    EXPECT_EQ(PlayWalk(d), "");
    // A trigger file that does not exist is no error and prints nothing, unlike one that is
    // refused.
    EXPECT_TRUE(print.lines().empty()) << print.All();
}

TEST_F(AnimSetCacheTest, MissingSetsLongNamesAndRefusedTriggerFiles)
{
    WriteWalk("Walk", true);
    TriggerFileDesc bad;
    bad.rawFormatVersion = 7;
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(TriggerFileWrite(bad, &bytes, &error));
    folder.Write("anims/Walk.BTF", bytes);
    Mount();
    TestControl& c = NewControl();
    EXPECT_EQ(AnimSetCache::Acquire("Missing", &c, false), nullptr);
    EXPECT_EQ(AnimSetCache::First(), nullptr) << "nothing is cached for a set that cannot load";
    // One character more than the 63 allowed, so this is the shortest name to be refused.
    const std::string longName(64, 'x');
    EXPECT_EQ(AnimSetCache::Acquire(longName.c_str(), &c, false), nullptr);
    EXPECT_TRUE(print.Has("AnimSetCache::Acquire WARNING: base name longer than 63 characters: \"" +
                          longName + "\""));
    print.lines().clear();
    ASSERT_NE(AnimSetCache::Acquire("Walk", &c, false), nullptr);
    EXPECT_TRUE(print.Has("CFTriggerFile::Load WARNING: \"Walk.BTF\" refused")) << print.All();
    EXPECT_EQ(PlayWalk(c), "") << "the set plays without the refused file's triggers";
}

TEST_F(AnimSetCacheTest, AFolderGoingAwayTakesItsSetsOffTheControlsFirst)
{
    WriteWalk("Walk");
    Mount();
    TestControl& c = NewControl();
    CFAnimSet* set = AnimSetCache::Acquire("Walk", &c, false);
    ASSERT_NE(set, nullptr);
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Walk");
    // This stops short of FOOT at 0.5 s, so the trigger is still due when the folder goes. The
    // update after Unmount would pass it if the entry were still on the channel.
    c.Update(0.25f);
    Unmount();
    EXPECT_EQ(AnimSetCache::First(), nullptr);
    EXPECT_EQ(c.m_apAnimSets.count, 0u);
    EXPECT_EQ(Count(c, ch), 0u);
    c.Update(1.0f); // nothing of the set is read again
    EXPECT_EQ(log.Take(), "");
    Mount();
    CFAnimSet* again = AnimSetCache::Acquire("Walk", &c, false);
    ASSERT_NE(again, nullptr);
    // The count starts at 1 again, so nothing of the earlier entry was carried over.
    EXPECT_EQ(AnimSetCache::Find("Walk")->bindCount, 1u);
}

TEST_F(AnimSetCacheTest, ShutdownReleasesWhatIsStillCachedIntoTheLibrarysAllocator)
{
    WriteWalk("Walk");
    Mount();
    // A control without masks, so it frees nothing of its own after the library is down.
    AnimNodeArrayControl c(4);
    ASSERT_NE(AnimSetCache::Acquire("Walk", &c, false), nullptr);
    // Shutdown has to release the cached set while its allocator can still take the memory back; a
    // live count of 0 shows that it did.
    AnimSys_Shutdown();
    EXPECT_EQ(memory.Live(), 0u);
    EXPECT_EQ(AnimSetCache::First(), nullptr);
    EXPECT_EQ(c.m_apAnimSets.count, 0u);
    // Started again because the fixture's teardown still uses the cache and expects the library to
    // be running.
    ASSERT_TRUE(AnimSys_Init(&memory, 0));
}

} // namespace
