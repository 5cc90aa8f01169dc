// Bank-backed sound objects: sub-banks live in 24 shared bank slots; a patch plays from the slot of
// its sub-bank, a missing sub-bank is logged and refused, a full table asks for a purge, and
// removing, purging and destroying release each slot through its release function once.
#include "SndTestFixture.h"
#include "SoundEngine/Pathx.h"
#include "SoundEngine/Pathx_local.h"
#include "SoundEngine/SndBank.h"

#include "datawriters/PathxWriter.h"
#include "datawriters/SndBankWriter.h"

#include <cstdarg>
#include <string>

namespace
{

// Holds what the engine prints through PATHX_debugprint; it is global because that hook is a plain
// function pointer with no user argument. SetUp empties it, so a test searches just its own lines.
std::vector<std::string> g_log;
// Formats like printf into 256 bytes; vsnprintf cuts a longer line at 255 characters, so expected
// texts have to stay below that.
void TestPrint(const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    g_log.emplace_back(line);
}
// Time stands still until a test assigns it, which makes the order of slot use exact.
uint32_t g_ms = 0;
uint32_t TestClock()
{
    return g_ms;
}

// Release calls as (bank, tag); tag 99 fails.
std::vector<std::pair<int32_t, intptr_t>> g_released;
// Records the call before choosing the result, so a failing release is counted too. The pointer is
// just a number in disguise and is not dereferenced.
SNDERR Release(int32_t bank, void* data)
{
    g_released.emplace_back(bank, reinterpret_cast<intptr_t>(data));
    return reinterpret_cast<intptr_t>(data) == 99 ? SNDERR_FAILED : SNDERR_OK;
}
void* Tag(intptr_t t)
{
    return reinterpret_cast<void*>(t);
}

class PathBank : public SoundEngineTest
{
protected:
    // Sized with the same 4 and 0 that SetUp passes to PATHX_create, which works in this memory.
    std::vector<uint8_t> image, memory = std::vector<uint8_t>(PATHX_memsize(4, 0));
    int32_t bank = -1, object = -1;

    void SetUp() override
    {
        SoundEngineTest::SetUp();
        ASSERT_EQ(start(), 0);
        PATH_reset_fortest();
        PATHX_debugprint = TestPrint;
        PATHX_setdebug(0xFFFFFFFF);
        PATHX_setclock(TestClock);
        g_log.clear();
        g_released.clear();
        // Two one-zone patches of a quarter second.
        SndBankZone z;
        z.codec = 8;
        z.channels = {std::vector<int16_t>(5512, 1000)};
        SndBankPatch p;
        p.zones = {z};
        std::string error;
        // Two copies of one patch make 0 and 1 the valid patch numbers and 2 the first one past
        // the end.
        ASSERT_TRUE(SndBankWrite({p, p}, {}, &image, &error)) << error;
        SND_lock();
        ASSERT_GE(SNDBANK_add(&bank, image.data(), image.size()), 0);
        SND_unlock();
        // The log shows this name as "Bank 1 b": the folder is dropped, punctuation becomes spaces
        // and eight characters are kept.
        object = PATHX_create("music/Bank-1.bnk", nullptr, 4, 0, memory.data(), uint32_t(memory.size()));
        ASSERT_GE(object, 0);
    }
    void TearDown() override
    {
        // The player is reset first, while the clock, the print hook and the engine are still in
        // place.
        PATH_reset_fortest();
        PATHX_setclock(nullptr);
        PATHX_debugprint = nullptr;
        PATHX_setdebug(0);
        SoundEngineTest::TearDown();
    }
    bool Logged(const std::string& text) const
    {
        return std::find(g_log.begin(), g_log.end(), text) != g_log.end();
    }
};

TEST_F(PathBank, APatchPlaysFromItsSubBankSlotAndAMissingOneIsRefused)
{
    // The upper half of the word is sub-bank 2, the lower half patch word 1. No sub-bank has been
    // added yet, so there is no slot to play from.
    EXPECT_EQ(PATHX_queuefile(object, -1, "Bank-1.bnk", 0, 7, (2u << 16) | 1, 0, 0), SNDERR_FAILED);
    EXPECT_TRUE(Logged("( Bank 1 b )  bank Bank-1.bnk subbank 2 not loaded"));

    ASSERT_EQ(PATHX_addbank(object, 2, bank, Tag(1), Release), 0);
    // Patch word 1 with beat 1 is patch 1; patch word 2 with beat 1 is past the bank's two.
    const SNDHANDLE h = PATHX_queuefile(object, 90, "Bank-1.bnk", 0, 7, (2u << 16) | 1, 1, 0);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(
        Logged("( Bank 1 b )  play bank handle " + std::to_string(bank) + " offset 0 beat 1 vol 90 patch 1"));
    EXPECT_EQ(SND_getvolume(h), 90);
    // Starting at -1 makes a status call that writes nothing fail the check on remaining.
    int32_t elapsed = -1, remaining = -1;
    PATHX_status(object, &elapsed, &remaining);
    EXPECT_GT(remaining, 0) << "the sound's time left";
    // Patch words count from 1 and the beat is added: 2 - 1 + 1 = 2, while the bank ends at patch
    // 1.
    EXPECT_LT(PATHX_queuefile(object, -1, "Bank-1.bnk", 0, 8, (2u << 16) | 2, 1, 0), 0);
    EXPECT_TRUE(Logged("( Bank 1 b )  SNDBANK_play error -8 patch 2 (subbank 2, beat 1)")) << g_log.back();
}

TEST_F(PathBank, SlotsAreReplacedPurgedLeastRecentlyUsedAndReleasedOnce)
{
    // Sub-bank s is added at time s; sub-bank 0 is used again last.
    for (int32_t s = 0; s < kPathxBankSlots; ++s)
    {
        g_ms = uint32_t(s);
        // Sub-bank 5 gets the failing tag, for the removal further down; the others get 100 plus
        // their number.
        ASSERT_EQ(PATHX_addbank(object, s, bank, Tag(s == 5 ? 99 : 100 + s), Release), 0) << s;
    }
    // Sub-banks 0 to 23 fill the table, so a new number finds no slot.
    EXPECT_EQ(PATHX_addbank(object, 40, bank, Tag(40), Release), kPathxFull);
    EXPECT_EQ(g_log.back(), "( Bank 1 b )  no more bank slots, must purge");
    g_ms = 100;
    // Playing from sub-bank 0 at time 100 renews its use, which leaves sub-bank 1, last used at
    // time 1, as the oldest.
    ASSERT_GE(PATHX_queuefile(object, -1, "Bank-1.bnk", 0, 0, 1, 0, 0), 0);

    // Adding a held sub-bank with another block replaces its slot; the old block is released.
    ASSERT_EQ(PATHX_addbank(object, 3, bank, Tag(300), Release), 0);
    EXPECT_EQ(g_released, (std::vector<std::pair<int32_t, intptr_t>>{{bank, 103}}));

    ASSERT_EQ(PATHX_purgebank(object), 0);
    EXPECT_EQ(g_released.back().second, 101) << "sub-bank 1 is the least recently used";
    EXPECT_EQ(PATHX_removebank(object, 1), SNDERR_FAILED);
    EXPECT_EQ(g_log.back(), "( Bank 1 b:1 )  cannot find bank slot for this subbank; not removing");
    // The release returns SNDERR_FAILED, which the caller gets back and the log shows as -1.
    EXPECT_EQ(PATHX_removebank(object, 5), SNDERR_FAILED);
    EXPECT_EQ(g_log.back(), "( Bank 1 b )  could not remove subbank 5:  error -1");
    EXPECT_EQ(PATHX_addbank(object, 40, bank, Tag(40), Release), 0) << "the purge freed slots";

    // Destroying the object releases every slot it still holds, once.
    g_released.clear();
    ASSERT_EQ(PATHX_destroy(object), 0);
    // 24 slots, less the purged sub-bank 1, less sub-bank 5, whose slot is freed although its
    // release failed, plus sub-bank 40, gives 23.
    EXPECT_EQ(g_released.size(), size_t(kPathxBankSlots - 1));
    EXPECT_EQ(PATHX_purgebank(object), SNDERR_BADHANDLE);
    const int32_t other = PATHX_create("b", nullptr, 1, 0, memory.data(), uint32_t(memory.size()));
    ASSERT_GE(other, 0);
    EXPECT_EQ(PATHX_purgebank(other), SNDERR_FAILED) << "holds no sub-bank";
    // Slots are shared between objects, so all 24 additions succeed only if the destroyed object
    // left none occupied.
    for (int32_t s = 0; s < kPathxBankSlots; ++s)
        ASSERT_EQ(PATHX_addbank(other, s, bank, nullptr, nullptr), 0)
            << "the destroyed object's slots are free";
}

TEST_F(PathBank, ABankPartPlaysItsNodesPatchOnceItsSubBankIsAdded)
{
    PathxWriterPath path;
    path.parts[0].bank = 1;
    path.parts[0].subBank = 2;
    PathxWriterNode n;
    n.segment = 2; // patch 2 of the part's sub-bank
    path.nodes = {n};
    const std::vector<uint8_t> mpf = PathxWrite(path);
    const int32_t handle = PATH_load(mpf.data(), mpf.size());
    ASSERT_GE(handle, 0);
    // The fixture's own object still occupies `memory`, so the part needs a block of its own.
    std::vector<uint8_t> part(PATHX_memsize(4, 0));
    const int32_t o = PATH_addpart(handle, "x/b.bnk", 0, nullptr, part.data(), uint32_t(part.size()));
    ASSERT_GE(o, 0);
    EXPECT_TRUE(Logged("( 1b bnk )  bank x/b.bnk subbank 2 not loaded"));
    EXPECT_EQ(PATH_state(handle), 2) << "nothing plays";

    ASSERT_EQ(PATHX_addbank(o, 2, bank, nullptr, nullptr), 0);
    // Adding the sub-bank does not start the refused node; branching to node 0 asks for it again,
    // and the updates carry that out.
    ASSERT_EQ(PATH_branch(handle, 0), 0);
    PATH_update(false);
    PATH_update(false);
    EXPECT_TRUE(
        Logged("( 1b bnk )  play bank handle " + std::to_string(bank) + " offset 0 beat 0 vol 127 patch 1"));
    EXPECT_EQ(PATH_state(handle), 7);
    ASSERT_EQ(PATH_unload(handle), 0);
}

} // namespace
