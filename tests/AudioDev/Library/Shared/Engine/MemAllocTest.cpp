/*
 * Checks the audio library's allocator, array helpers, debug printing and lock against exact
 * offsets, counters and printed text. The fixture sets up a heap of fixed size and holds the lock
 * during a test, because an allocation made without it is reported. The last argument of
 * AudioAlloc picks the top or the bottom end of the heap, and the heap statistics and the
 * free-block list then show what a call left behind. AudioRecorder captures reports and printed
 * lines, so it is cleared where earlier output could satisfy a later check.
 */
#include "AudioDev/AudioTestSupport.h"
#include "AudioDev/Library/Shared/HEAP/Heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace
{

// Gives the free blocks as offset and size pairs, in the order VisitFree reports them. A result
// with one entry is how the tests tell that neighbouring holes were merged.
std::vector<std::pair<uint32_t, uint32_t>> FreeBlocks(const Heap& heap)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The lambda captures nothing, so the vector reaches it through the context pointer passed as
    // the last argument.
    heap.VisitFree(
        [](void* c, uint32_t offset, uint32_t size) {
            static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(c)->push_back({offset, size});
        },
        &out);
    return out;
}

class MemAlloc : public AudioMemoryTest
{
protected:
    // The literal offsets and byte counts in TopAndBottomEndsOfOneBlock hold for this default size
    // only.
    explicit MemAlloc(uint32_t bytes = 65536) : AudioMemoryTest(bytes) {}
    void SetUp() override
    {
        AudioMemoryTest::SetUp();
        // Held for the whole test, so that ordinary allocations raise no report of an unguarded
        // entry.
        TbLock::Take();
    }
    void TearDown() override
    {
        // A test may have given the lock up itself, so it is released only if this thread still
        // has it.
        if (TbLock::HeldByMe())
            TbLock::Release();
        AudioMemoryTest::TearDown();
    }
};

class MemAllocLarge : public MemAlloc
{
protected:
    // 1 MiB, so the allocation registry runs out of slots before the heap runs out of room.
    MemAllocLarge() : MemAlloc(1u << 20) {}
};

} // namespace

TEST_F(MemAlloc, TopAndBottomEndsOfOneBlock)
{
    uint8_t* top = static_cast<uint8_t*>(AudioAlloc(0, "T", 1));
    uint8_t* bottom = static_cast<uint8_t*>(AudioAlloc(0, nullptr, 0));
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    // A request for 0 bytes still takes a 64-byte block: 16 bytes of heap header and 48 of
    // allocation header. The bottom block starts at 48, which puts its user pointer at 48 + 64 =
    // 112. The top block ends at 65504, where its empty user area begins.
    EXPECT_EQ(AudioOffsetOf(top), 65504u);
    EXPECT_EQ(AudioOffsetOf(bottom), 112u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(top) % 16, 0u);
    const Heap::Stats s = AudioHeap().GetStats();
    // 65440 - 2 * 64 = 65312. The requested bytes include the 48-byte allocation headers but not
    // the heap's own, so they come to 2 * 48 = 96, while the peak counts whole blocks, 128.
    EXPECT_EQ(s.bytesFree, 65312u);
    EXPECT_EQ(s.bytesTotal, 65440u);
    EXPECT_EQ(s.bytesRequested, 96u);
    EXPECT_EQ(s.allocations, 2u);
    EXPECT_EQ(s.peak, 128u);
    AudioFree(top);
    AudioFree(bottom);
    EXPECT_EQ(AudioHeap().GetStats().bytesFree, 65440u);
    EXPECT_EQ(FreeBlocks(AudioHeap()).size(), 1u);
    EXPECT_TRUE(AudioRecorder::Reports().empty());
}

TEST_F(MemAlloc, HeaderTagAndLog)
{
    TbDebug::SetChannel(2, true);
    const char* tag = "0123456789abcdefghijklmnopqrstuvWXYZ0123"; // 40 characters
    uint8_t* p = static_cast<uint8_t*>(AudioAlloc(0, tag, 1));
    ASSERT_NE(p, nullptr);
    // Starts at 1, so the 0 expected below can only have come from the header.
    uint32_t stored = 1;
    std::memcpy(&stored, p - 48, 4);
    EXPECT_EQ(stored, 0u);
    // The first 32 characters of the tag fill the space right up to the user pointer, with no
    // terminator after them. Whatever prints a stored tag must limit its length, as the log line
    // below does by ending at "v".
    EXPECT_EQ(std::memcmp(p - 32, tag, 32), 0);
    EXPECT_NE(AudioRecorder::Printed().find("+0123456789abcdefghijklmnopqrstuv(1)"), std::string::npos)
        << AudioRecorder::Printed();

    const AudioMemoryCounters before = GetAudioMemoryCounters();
    AudioFree(nullptr);
    // Freeing null is accepted and does not count as a free.
    EXPECT_EQ(GetAudioMemoryCounters().frees, before.frees);
    AudioFree(p);
    EXPECT_EQ(GetAudioMemoryCounters().frees, before.frees + 1);
}

TEST_F(MemAlloc, FreeMergesNeighboursInEitherOrder)
{
    // Block a lies directly below b. If a goes first, freeing b has to join the hole below with
    // the space above; if b goes first, it joins the space above and a then joins from below.
    for (bool firstFirst : {true, false})
    {
        void* a = AudioAlloc(100, "a", 0);
        void* b = AudioAlloc(100, "b", 0);
        AudioFree(firstFirst ? a : b);
        AudioFree(firstFirst ? b : a);
        EXPECT_EQ(FreeBlocks(AudioHeap()).size(), 1u);
    }
    void* t1 = AudioAlloc(10, "t1", 1);
    void* b1 = AudioAlloc(10, "b1", 0);
    void* t2 = AudioAlloc(10, "t2", 1);
    void* b2 = AudioAlloc(10, "b2", 0);
    // Top blocks are stacked downwards and bottom blocks upwards, so the free space stays between
    // t2 and b2.
    EXPECT_GT(t2, b2);
    EXPECT_LT(t2, t1);
    EXPECT_GT(b2, b1);
    for (void* p : {b1, t1, b2, t2})
        AudioFree(p);
    EXPECT_EQ(FreeBlocks(AudioHeap()).size(), 1u);
    EXPECT_EQ(AudioHeap().GetStats().bytesFree, AudioHeap().GetStats().bytesTotal);
}

TEST_F(MemAlloc, BestFitTakesTheSmallestHoleThatFits)
{
    // Holes of 96, 64 and 128 bytes between kept blocks (block sizes include the 64 bytes of
    // heap and allocation headers; user sizes of 32, 0 and 64 give them).
    std::vector<void*> keep;
    void* h96 = AudioAlloc(32, "h96", 0);
    keep.push_back(AudioAlloc(0, "k", 0));
    void* h64 = AudioAlloc(0, "h64", 0);
    keep.push_back(AudioAlloc(0, "k", 0));
    void* h128 = AudioAlloc(64, "h128", 0);
    keep.push_back(AudioAlloc(0, "k", 0));
    AudioFree(h96);
    AudioFree(h64);
    AudioFree(h128);
    // This needs 64 bytes. The 96-byte hole has the lowest address and the 128-byte one was freed
    // last, so neither a first-fit nor a last-freed choice would return h64.
    void* p = AudioAlloc(0, "fit", 0);
    EXPECT_EQ(p, h64);
    AudioFree(p);
    for (void* k : keep)
        AudioFree(k);
}

TEST_F(MemAllocLarge, FullRegistryHandsOutABlockThatCanStillBeFreed)
{
    std::vector<void*> live;
    for (int i = 0; i < kAudioRegistrySlots; ++i)
        live.push_back(AudioAlloc(0, "r", 1));
    EXPECT_TRUE(AudioRecorder::Reports().empty());
    // With the registry full the call reports it but still returns a block, which has no slot of
    // its own.
    void* extra = AudioAlloc(0, "extra", 1);
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(AudioRecorder::Has("registry full"));
    const uint32_t freeBefore = AudioHeap().GetStats().bytesFree;
    AudioFree(extra);
    EXPECT_EQ(AudioHeap().GetStats().bytesFree, freeBefore + 64);
    for (void* p : live)
        AudioFree(p);
    EXPECT_EQ(AudioHeap().GetStats().bytesFree, AudioHeap().GetStats().bytesTotal);
    EXPECT_EQ(AudioLiveCount(), 0);
}

TEST_F(MemAlloc, UnknownPointersChangeNothing)
{
    TbDebug::SetChannel(2, true);
    void* keep = AudioAlloc(16, "keep", 0);
    void* p = AudioAlloc(16, "p", 0);
    AudioFree(p);
    const Heap::Stats before = AudioHeap().GetStats();
    void* foreign = std::malloc(64);
    // One pointer already freed, one from another allocator, and one inside the heap that
    // AudioAlloc did not return.
    for (void* bad : {p, foreign, static_cast<void*>(Base() + 200)})
    {
        AudioRecorder::Clear();
        AudioFree(bad);
        EXPECT_TRUE(AudioRecorder::Has("AudioFree() - failed"));
        EXPECT_NE(AudioRecorder::Printed().find("WARNING Tried to free unknown pointer!"), std::string::npos);
        EXPECT_EQ(AudioHeap().GetStats().bytesFree, before.bytesFree);
        EXPECT_EQ(AudioHeap().GetStats().frees, before.frees);
    }
    std::free(foreign);
    AudioFree(keep);
}

TEST_F(MemAlloc, UnguardedAndFailedAllocationsAreReported)
{
    // Gives up the lock from SetUp, so the next allocation is unguarded.
    TbLock::Release();
    void* p = AudioAlloc(8, "unguarded", 0);
    EXPECT_TRUE(AudioRecorder::Has("Unguarded entry into re-entrant function."));
    TbLock::Take();
    AudioFree(p);

    AudioRecorder::Clear();
    // A lambda without captures can reach a static, and the callback has to be a plain function.
    // The static keeps its value if the test is repeated in one process, hence the separate reset.
    static int oom = 0;
    oom = 0;
    SetAudioAllocator({AudioAlloc, AudioFree, [](const char*, uint32_t) { ++oom; }});
    EXPECT_EQ(AudioAlloc(1u << 20, "huge", 0), nullptr);
    EXPECT_TRUE(AudioRecorder::Has("AudioAlloc() : Allocation Failed!"));
    EXPECT_EQ(oom, 1);
    // After this a failed allocation still returns null but no longer calls the callback, so oom
    // stays at 1.
    AudioSuppressOutOfMemory();
    EXPECT_EQ(AudioAlloc(1u << 20, "huge", 0), nullptr);
    EXPECT_EQ(oom, 1);
    // The allocator setting outlives the test, so the counting callback is taken out again.
    SetAudioAllocator({nullptr, nullptr, nullptr});
}

TEST_F(MemAlloc, LeakReportNamesWhatIsLeft)
{
    TbDebug::SetChannel(2, true);
    void* p = AudioAlloc(8, "Left::Behind", 0);
    AudioRecorder::Clear();
    EXPECT_EQ(AudioLeakReport(), 1);
    EXPECT_NE(AudioRecorder::Printed().find("Memeory Leak! - 1 unfreed allocations"), std::string::npos);
    EXPECT_NE(AudioRecorder::Printed().find("left allocated Left::Behind\n"), std::string::npos);
    AudioFree(p);
    EXPECT_EQ(AudioLeakReport(), 0);
}

TEST_F(MemAlloc, ArraysKeepTheirCount)
{
    uint8_t* a = static_cast<uint8_t*>(AudioAllocArray(5, 12, "arr", 0, AudioAlloc));
    ASSERT_NE(a, nullptr);
    uint32_t count = 0;
    // The element count is kept 16 bytes in front of the first element, so an array goes back
    // through AudioFreeArray, with the free function that matches its allocator.
    std::memcpy(&count, a - 16, 4);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(GetAudioMemoryCounters().arrays, 1u);
    AudioFreeArray(a, AudioFree);
    EXPECT_EQ(AudioLiveCount(), 0);
}

TEST(AudioMemorySetup, SmallestBlock)
{
    TbDebug::Reset();
    AudioRecorder::Install();
    alignas(16) static uint8_t block[256];
    // One byte below the minimum is refused with a single report, and the minimum itself is
    // accepted.
    EXPECT_FALSE(AudioMemorySetup(block, Heap::kMinimumSize - 1));
    EXPECT_EQ(AudioRecorder::Reports().size(), 1u);
    EXPECT_EQ(AudioRecorder::Reports()[0].file, "Engine\\Dev\\MemAlloc\\MemAlloc");
    EXPECT_TRUE(AudioMemorySetup(block, Heap::kMinimumSize));
    // Without a block the heap takes one of its own.
    EXPECT_TRUE(AudioMemorySetup(nullptr, 4096));
    TbLock::Take();
    void* p = AudioAlloc(100, "own", 0);
    EXPECT_NE(p, nullptr);
    AudioFree(p);
    TbLock::Release();
    AudioMemoryShutdown();
    TbDebug::Reset();
}

TEST(TbDebug, PrintIsCutTo255Characters)
{
    TbDebug::Reset();
    AudioRecorder::Install();
    const std::string text(300, 'x');
    TbDebug::Print(0, "%s", text.c_str());
    EXPECT_EQ(AudioRecorder::Printed().size(), 255u);
    AudioRecorder::Clear();
    // Channel 3 is not switched on and 9 is out of range; both print nothing.
    TbDebug::Print(3, "off");
    TbDebug::Print(9, "outside");
    EXPECT_TRUE(AudioRecorder::Printed().empty());
    TbDebug::Assert("X\\Y", 12, "broken");
    EXPECT_NE(
        AudioRecorder::Printed().find(
            "\n\n\nAUDIO ASSERT !!! ... \nX\\Y(12) : broken\n- Not halted: the call that failed this check "
            "returns its failure\n\n\n"),
        std::string::npos);
    EXPECT_EQ(AudioRecorder::Printed().find("Halting"), std::string::npos) << "the library goes on";
    TbDebug::Reset();
}

TEST(TbLock, NotReentrantAndWaitsForOtherThreads)
{
    ASSERT_TRUE(TbLock::Take());
    EXPECT_FALSE(TbLock::Take());
    {
        TbLockScope nested; // takes nothing, releases nothing
    }
    EXPECT_TRUE(TbLock::HeldByMe());
    std::atomic<bool> took{false};
    std::thread other(
        [&]
        {
            took = TbLock::Take();
            TbLock::Release();
        });
    // The other thread cannot take it while this one holds it.
    for (int i = 0; i < 20; ++i)
        std::this_thread::yield();
    // The yields give the other thread time to reach Take, so a lock that let it through would
    // show here as true.
    EXPECT_FALSE(took.load());
    TbLock::Release();
    // Joined before the last checks, because the other thread takes and releases the lock only
    // after this one lets go.
    other.join();
    EXPECT_TRUE(took.load());
    EXPECT_FALSE(TbLock::Held());
}
