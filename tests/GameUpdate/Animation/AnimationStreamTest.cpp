/*
 * Writes stream files into a temporary folder, opens AnimationStream on them and checks the window
 * of three records it keeps in memory. A test describes a stream, the writer turns it into bytes,
 * and the fixture's Stream saves and opens the file and hands over a counting heap. SeekToTime
 * then reads the header on first use and moves the window, and GetKey reads keys from it. The file
 * system must be up and its roots set before a stream opens, and the heap must be set before the
 * first seek.
 */
#include "GameUpdate/Animation/AnimationStream.h"

#include "Common/Random.h"
#include "LowLevel/File.h"
#include "Memory/IMemory.h"
#include "datawriters/AnimStreamWriter.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Counts what the stream takes and gives back.
class CountingHeap final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocs;
        ++live;
        // malloc(0) may return null, which a caller would take for a failure.
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override
    {
        // Freeing null is allowed but matches no allocation, so it must not lower the count.
        if (p)
            --live;
        std::free(p);
    }
    int allocs = 0;
    int live = 0;
};

class AnimationStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        FileStream_SetDataRoot((folder.Path() + "/").c_str());
        ASSERT_TRUE(FILESYS_init(16, 0, 16));
    }
    void TearDown() override
    {
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    // Writes BYTES as NAME and opens a stream on it with the counting heap.
    std::unique_ptr<AnimationStream> Stream(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                            bool withHeap = true)
    {
        const std::string path = folder.Write(name, bytes);
        auto s = std::make_unique<AnimationStream>(path.c_str());
        // Opening succeeds even for files with a broken header; those are refused at the first
        // seek.
        EXPECT_TRUE(s->OpenFile());
        if (withHeap)
            s->SetHeap(&heap);
        return s;
    }
    FilesTempFolder folder;
    CountingHeap heap;
};

// State expected after a seek. first is the key frame of the oldest record held, counted from 1,
// so first 3 means records 2, 3 and 4. next is the record that would be read next, and reads and
// seeks add up over the stream's life.
struct Window
{
    bool ok;
    std::int32_t first;
    std::uint32_t next, reads, seeks;
};

void ExpectWindow(const AnimationStream& s, bool ok, const Window& w)
{
    EXPECT_EQ(ok, w.ok);
    EXPECT_EQ(s.WindowFirst(), w.first);
    EXPECT_EQ(s.NextFrame(), w.next);
    EXPECT_EQ(s.RecordsRead(), w.reads);
    EXPECT_EQ(s.Seeks(), w.seeks);
}

TEST_F(AnimationStreamTest, TheWindowMovesByReadsAndReseeksOnlyOnJumps)
{
    AnimStreamDesc d;
    auto s = Stream("s.sfa", WriteAnimStream(d));
    AnimationStream::SetCurrent(s.get());
    // Time 3 drops record 0 and reads one more; going back to 2 and 1 stays inside records 1 to 3
    // and costs nothing. Time 8 is a jump: one seek and three reads put record 8 in the middle of
    // 7, 8 and 9. Time 5 lies before that window and jumps again, to 4, 5 and 6.
    const struct
    {
        float time;
        Window want;
    } steps[] = {
        {0, {true, 1, 3, 3, 0}}, {1, {true, 1, 3, 3, 0}},  {2, {true, 1, 3, 3, 0}},
        {3, {true, 2, 4, 4, 0}}, {2, {true, 2, 4, 4, 0}},  {1, {true, 2, 4, 4, 0}},
        {4, {true, 3, 5, 5, 0}}, {8, {true, 8, 10, 8, 1}}, {5, {true, 5, 7, 11, 2}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.time);
        ExpectWindow(*s, s->SeekToTime(step.time), step.want);
        // Key frame k reads record k - 1, clamped to the window.
        const std::int32_t k = static_cast<std::int32_t>(step.time) + 1;
        Vec3 v;
        ASSERT_TRUE(s->GetKey(2, k, v));
        const float record = static_cast<float>(std::clamp(k - 1, step.want.first - 1, step.want.first + 1));
        EXPECT_EQ(v.x, 2.0f);
        EXPECT_EQ(v.y, record);
        EXPECT_EQ(v.z, 2000.0f + record);
        // The codec's view follows every seek.
        const AnimStreamView* view = AnimSys_GetCurrentStream();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->windowFirst, step.want.first);
        EXPECT_EQ(view->tableCount, 5);
    }
    Vec3 v;
    // Slots count from 1, so with five slots both 0 and 6 are refused.
    EXPECT_FALSE(s->GetKey(0, 5, v));
    EXPECT_FALSE(s->GetKey(6, 5, v));
    const int allocs = heap.allocs;
    s->SeekToTime(90.0f);
    EXPECT_EQ(heap.allocs, allocs) << "nothing is allocated after Open";
    s->Close();
    EXPECT_EQ(AnimSys_GetCurrentStream(), nullptr);
    EXPECT_EQ(AnimationStream::Current(), nullptr);
    EXPECT_EQ(heap.live, 0);
    EXPECT_FALSE(s->SeekToTime(1.0f)) << "a closed stream does not seek";
}

TEST_F(AnimationStreamTest, LongTimesAndShortFilesStayInsideTheFrames)
{
    {
        SCOPED_TRACE("times past the 16-bit range");
        AnimStreamDesc d;
        d.slots = 1;
        d.frames = 60000;
        auto s = Stream("long.sfa", WriteAnimStream(d));
        EXPECT_TRUE(s->SeekToTime(70000.5f));
        // The time is clamped to the last of the 60,000 records. At 40000.5 the window is centred
        // on record 40000, and a NaN time falls back to the start, records 0 to 2.
        EXPECT_EQ(s->WindowRecord(2), 59999);
        EXPECT_TRUE(s->SeekToTime(40000.5f));
        EXPECT_EQ(s->WindowRecord(1), 40000);
        EXPECT_EQ(s->NextFrame(), 40002u);
        EXPECT_TRUE(s->SeekToTime(std::nanf("")));
        EXPECT_EQ(s->WindowRecord(2), 2);
    }
    for (std::uint32_t frames : {1u, 2u})
    {
        SCOPED_TRACE(frames);
        AnimStreamDesc d;
        d.frames = frames;
        std::vector<std::uint8_t> bytes = WriteAnimStream(d);
        // The extra bytes have room for ten more 60-byte records, so only the frame count in the
        // header can stop the reads.
        bytes.resize(bytes.size() + 600, 0xEE); // bytes after the last record are no records
        auto s = Stream("few.sfa", bytes);
        s->SeekToTime(0.0f);
        EXPECT_EQ(s->RecordsRead(), frames);
        EXPECT_EQ(s->NextFrame(), frames);
    }
    {
        SCOPED_TRACE("records past what a seek reaches");
        AnimStreamDesc d;
        d.slots = 5000; // 60,000-byte records
        d.frames = 1;
        std::vector<std::uint8_t> bytes = WriteAnimStream(d);
        // Header of the long stream over a file of one record.
        bytes[10] = 0x60;
        bytes[11] = 0xEA;
        auto s = Stream("far.sfa", bytes);
        // The two patched bytes are 0xEA60, or 60,000 frames, so the header accepts this time. Its
        // record would start about 59,000 * 60,000 = 3.54 billion bytes in, beyond a signed 32-bit
        // offset.
        EXPECT_FALSE(s->SeekToTime(59000.0f));
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s->WindowRecord(k), -1);
    }
}

TEST_F(AnimationStreamTest, AShortReadEmptiesTheEntryItOverwrote)
{
    AnimStreamDesc d;
    std::vector<std::uint8_t> bytes = WriteAnimStream(d);
    const AnimStreamLayout l = AnimStreamLayoutOf(d);
    bytes.resize(l.dataStart + 5 * l.recordSize + 30); // records 0..4 and half of 5
    auto s = Stream("cut.sfa", bytes);
    for (float t : {0.0f, 3.0f, 4.0f}) // read on in order: the window holds 2, 3 and 4
        ASSERT_TRUE(s->SeekToTime(t));
    EXPECT_EQ(s->WindowRecord(0), 2);
    // The failed read has already overwritten record 2, so its entry must become -1 or GetKey
    // would return mixed data. The window does not advance, and records 3 and 4 stay usable.
    EXPECT_FALSE(s->SeekToTime(5.0f)); // record 5 is cut: it was read where record 2 was
    EXPECT_EQ(s->WindowRecord(0), -1);
    EXPECT_EQ(s->WindowRecord(1), 3);
    Vec3 v;
    EXPECT_FALSE(s->GetKey(1, s->WindowFirst(), v));
    EXPECT_TRUE(s->GetKey(1, s->WindowFirst() + 1, v));
    EXPECT_EQ(v.y, 3.0f);
}

TEST_F(AnimationStreamTest, BadHeadersAreRefusedAndLeaveNothingBehind)
{
    const AnimStreamDesc good;
    const std::vector<std::uint8_t> g = WriteAnimStream(good);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool heap = true;
    };
    // Each call starts from a fresh copy of the good bytes, so a case differs only in what it
    // changes. The frame count and record size are two bytes wide, so those cases clear the second
    // byte as well.
    auto with = [&](std::size_t at, std::uint8_t v)
    {
        std::vector<std::uint8_t> b = g;
        b[at] = v;
        return b;
    };
    const Case cases[] = {
        {"a short header", std::vector<std::uint8_t>(g.begin(), g.begin() + 10)},
        {"wrong magic", with(3, '1')},
        {"a short table", std::vector<std::uint8_t>(g.begin(), g.begin() + 20)},
        {"frame count 0",
         [&]
         {
             auto b = with(10, 0);
             b[11] = 0;
             return b;
         }()},
        {"record size 0",
         [&]
         {
             auto b = with(14, 0);
             b[15] = 0;
             return b;
         }()},
        {"a key past its record", with(16 + 8, 50)}, // slot 5's key at 50 of a 60-byte record
        {"a table past the file", with(5, 0x40)},
        {"no heap", g, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto s = Stream("bad.sfa", c.bytes, c.heap);
        // Made current before the seek, so the check for a null view also covers a stream that
        // fails while it is current.
        AnimationStream::SetCurrent(s.get());
        EXPECT_FALSE(s->SeekToTime(1.0f));
        EXPECT_FALSE(s->IsValid()) << "Open closed the stream";
        EXPECT_EQ(AnimSys_GetCurrentStream(), nullptr);
        EXPECT_EQ(heap.live, 0);
    }
    AnimationStream never;
    AnimationStream::SetCurrent(&never);
    never.Close();
    EXPECT_EQ(AnimationStream::Current(), nullptr);
    EXPECT_EQ(AnimSys_GetCurrentStream(), nullptr);
}

// Writer-made streams with bytes flipped, cut short, or counts and offsets rewritten: none may
// crash, hang or touch memory outside its buffers (the asan build checks), and each gives its
// memory back.
TEST_F(AnimationStreamTest, MutatedStreamsNeverReadOutsideTheirBuffers)
{
    Random_Seed(2026);
    // The times go forwards, backwards and far past the end. They must stay below 2^31, because
    // the loop casts them to a 32-bit integer for GetKey and a larger float would make that cast
    // undefined.
    const float times[] = {0, 1, 2.5f, 7, 3, 40, 39, 200, 65535, 1e9f};
    for (int variant = 0; variant < 2000; ++variant)
    {
        AnimStreamDesc d;
        d.slots = 1 + Random_Next() % 6;
        // Zero frames is included on purpose of coverage: the range is 0 to 11, with 1 to 6 slots.
        d.frames = Random_Next() % 12;
        std::vector<std::uint8_t> b = WriteAnimStream(d);
        switch (variant % 4)
        {
            case 0:
                for (int i = 0; i < 4; ++i)
                    b[Random_Next() % b.size()] = static_cast<std::uint8_t>(Random_Next());
                break;
            case 1:
                b.resize(Random_Next() % (b.size() + 1));
                break;
            case 2: // a count or layout field
                // Hits the low byte of one of the four 16-bit fields at offsets 8, 10, 12 and 14.
                b[8 + 2 * (Random_Next() % 4)] = static_cast<std::uint8_t>(Random_Next());
                break;
            default: // a key offset
                if (b.size() > 17)
                    b[16 + Random_Next() % 2] = static_cast<std::uint8_t>(Random_Next());
                break;
        }
        auto s = Stream("m.sfa", b);
        AnimationStream::SetCurrent(s.get());
        for (float t : times)
        {
            s->SeekToTime(t);
            Vec3 v;
            // Slots 0 to 7 reach past both ends of a table of at most six. The results are
            // ignored; only memory use matters here.
            for (std::uint32_t slot = 0; slot < 8; ++slot)
                s->GetKey(slot, static_cast<std::int32_t>(t), v);
        }
        s->Close();
        ASSERT_EQ(heap.live, 0) << "variant " << variant;
    }
}

} // namespace
