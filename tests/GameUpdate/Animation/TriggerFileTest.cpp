/*
 * Checks that trigger files load from bytes, attach their lists to animations and are refused when
 * damaged. A descriptor is built in memory, turned into bytes by the writer and handed to the
 * loader, so no file on disk is involved. The good path goes on to bind the lists to a loaded set
 * and play them. The bad path damages a fresh descriptor for each case and expects a null result,
 * the refusal flag and a printed reason.
 */
#include "PlaybackSupport.h"

#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerFile.h"
#include "datawriters/TriggerFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

std::vector<std::uint8_t> Write(const TriggerFileDesc& desc)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(TriggerFileWrite(desc, &bytes, &error)) << error;
    return bytes;
}

TriggerFileDesc WalkTriggers()
{
    TriggerFileDesc d;
    // The set under test spells this animation "Walk", so the entry is found only when case is
    // ignored.
    d.entries.push_back(TriggerEntry(
        "walk",
        {{std::nullopt, "FOOT", {0.5f}}, {"n2", "HAND", {0.25f, 0.75f}}, {"Missing", "TAIL", {0.1f}}}));
    d.entries.push_back(TriggerEntry("Nope", {{std::nullopt, "LOST", {0.1f}}}));
    d.entries.push_back(TriggerEntry(std::nullopt, {{std::nullopt, "NAMELESS", {0.1f}}}));
    return d;
}

using TriggerFiles = PlaybackTest;

TEST_F(TriggerFiles, BindingMovesListsToTheirAnimationsAndResolvesNodes)
{
    TestControl& c = NewControl();
    CFAnimSet* set = Load(SetOf({Ramp("Walk", 0, 30)}));
    ASSERT_NE(set, nullptr);
    const std::vector<std::uint8_t> bytes = Write(WalkTriggers());
    CFTriggerFile* file = CFTriggerFile::LoadFromBytes(bytes, "Walk.BTF");
    ASSERT_NE(file, nullptr);
    ASSERT_GE(c.BindAnimSet(set, false), 0);
    EXPECT_TRUE(file->BindTo(&c, set));
    // The lists belong to the animation by now, so the file can go before playback and the
    // triggers below still fire.
    CFTriggerFile::Destroy(file);
    const CFModelAnim& walk = *set->GetModelAnim(0);
    ASSERT_EQ(walk.m_aTriggerLists.count, 3u) << "entries naming no animation are skipped";
    // FOOT names no node, n2 resolves to node 2, and "Missing" matches no node, so it ends at -1
    // like a list without one.
    const std::int32_t nodes[] = {-1, 2, -1};
    for (std::uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(walk.m_aTriggerLists[i]->nodeIndex, nodes[i]) << i;
        EXPECT_NE(walk.m_aTriggerLists[i]->uniqueId, -1) << i;
    }
    EXPECT_EQ(walk.m_aTriggerLists[1]->TimeCount(), 2u);
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Walk");
    // One second passes every time in the lists. They fire by time, not by file order: TAIL 0.1,
    // HAND 0.25, FOOT 0.5, HAND 0.75.
    c.Update(1.0f);
    EXPECT_EQ(log.Take(),
              "trigger TAIL user=-1|trigger HAND user=-1|trigger FOOT user=-1|trigger HAND user=-1");
}

TEST_F(TriggerFiles, DamagedFilesAreRefusedWithTheirReason)
{
    struct Case
    {
        const char* what;
        void (*damage)(TriggerFileDesc&);
        const char* reason;
    };
    const Case cases[] = {
        {"wrong magic", [](TriggerFileDesc& d) { d.rawMagic = 1; }, "wrong magic"},
        {"a set's type", [](TriggerFileDesc& d) { d.rawTypeFlags = 0x40; }, "type flags"},
        {"version 2", [](TriggerFileDesc& d) { d.rawFormatVersion = 2; }, "format version"},
        {"sub-version 1", [](TriggerFileDesc& d) { d.rawSubVersion = 1; }, "format version"},
        {"stream past the end", [](TriggerFileDesc& d) { d.rawStreamSize = 5000; }, "runs past the end"},
        {"no stream", [](TriggerFileDesc& d) { d.rawStreamSize = 0; }, "entry count"},
        {"entry count", [](TriggerFileDesc& d) { d.rawEntryCount = 0x7FFFFFFF; }, "exceeds"},
        {"list count", [](TriggerFileDesc& d) { d.entries[0].rawListCount = 900; }, "exceeds"},
        {"missing lists", [](TriggerFileDesc& d) { d.entries[2].rawListCount = 2; },
         "exceeds the 19 bytes left"},
        {"a name without its NUL at the end",
         [](TriggerFileDesc& d)
         {
             // With one entry and no lists, little follows the name. None of the four count bytes
             // is zero, so none can pass for the missing terminator and the search reaches the end
             // of the stream.
             d.entries.resize(1);
             d.entries[0].lists.clear();
             d.entries[0].rawListCount = 0x30303030;
             d.entries[0].nameWithoutNul = true;
         },
         "stream ends"},
        {"a time that is not a number",
         [](TriggerFileDesc& d) { d.entries[0].lists[0].times[0] = std::nanf(""); }, "finite"},
        {"cut", [](TriggerFileDesc& d) { d.cutLength = 40; }, "runs past the end"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        TriggerFileDesc d = WalkTriggers();
        k.damage(d);
        const std::vector<std::uint8_t> bytes = Write(d);
        // Several cases share a reason, so a line left by an earlier case could satisfy the checks
        // below.
        print.lines().clear();
        bool refused = false;
        EXPECT_EQ(CFTriggerFile::LoadFromBytes(bytes, "Bad.BTF", &refused), nullptr);
        EXPECT_TRUE(refused);
        EXPECT_TRUE(print.Has("CFTriggerFile::Load WARNING: \"Bad.BTF\" refused: ")) << print.All();
        EXPECT_TRUE(print.Has(k.reason)) << print.All();
    }
}

} // namespace
