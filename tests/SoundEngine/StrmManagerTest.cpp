// Stream request manager: creation limits, reading through the file library into the ring with
// wraps, corrupt chunks, memory requests, cancels, the low-water rule and destroy during a read.
#include "SoundEngine/SndReq.h"

#include "Host/Files.h"
#include "LowLevel/File.h"
#include "LowLevel/Thread.h"
#include "datawriters/SndStreamChunks.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Builds small chunk streams, hands them to a reader as files or as plain memory, and compares
// what leaves the ring with what went in. A test makes its chunks with Request, queues them on a
// reader, drains it with Consume and checks the result against Expected through Same. File reads
// finish on their own time, so Consume polls up to a deadline, and the gate in FilesTestDouble
// holds an operation where a test needs a fixed order. The reader lives in memory owned by the
// test, so it is destroyed before that memory is used again.
const uint32_t kEnd = SndStreamTag("SCEl");

// A copy of one chunk, so it can still be compared after the ring space is released.
struct Got
{
    uint32_t tag;
    std::vector<uint8_t> data; // payload of non-end chunks
};

// Steps by 7 modulo 256, so seed 1 gives 1, 8, 15 and so on. The pattern repeats only after 256
// bytes, so data shifted by fewer bytes than that does not compare equal.
std::vector<uint8_t> Payload(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// One request: `count` data chunks of the given payload sizes, then the end chunk.
std::vector<SndStreamChunk> Request(const std::vector<size_t>& sizes, uint8_t seed)
{
    std::vector<SndStreamChunk> chunks;
    // Each chunk gets its own seed, so two neighbours of equal size still differ and a swap shows.
    // The -1 leaves the size field to the writer; the corruption test puts a false size there.
    for (size_t i = 0; i < sizes.size(); ++i)
        chunks.push_back({"SCDl", Payload(sizes[i], static_cast<uint8_t>(seed + i)), -1});
    chunks.push_back({"SCEl", {}, -1});
    return chunks;
}

class StrmTest : public ::testing::Test
{
protected:
    FilesTempFolder folder;
    FilesTestDouble fs;
    FilesErrorCapture errors;
    // Holds the reader made by Create. A second Create overwrites it, so the earlier reader must
    // be destroyed first.
    std::vector<uint8_t> block;

    void SetUp() override
    {
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
    }
    void TearDown() override
    {
        // A test that stopped early may have left the gate closed; opening it first means no
        // operation is still held when the library shuts down.
        fs.OpenGate();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        // Checked after the shutdown, so an error reported during it counts too.
        EXPECT_FALSE(errors.Saw("UNKNOWN FILEOP"));
    }
    STRMREADER* Create(uint32_t ring, int32_t requests = 8)
    {
        // STRM_memsize covers the bookkeeping, and what is left of the block becomes the ring.
        const uint32_t size = STRM_memsize(requests, 1, 1) + ring;
        block.assign(size, 0);
        return STRM_create(requests, 1, 1, block.data(), size);
    }
    // Writes requests one after another (each aligned to 128 bytes); returns their offsets.
    std::vector<uint32_t> WriteFile(const std::string& name,
                                    const std::vector<std::vector<SndStreamChunk>>& requests)
    {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> offsets;
        for (const auto& r : requests)
        {
            // Taken after the previous request was padded, so it is a multiple of 128. A request
            // with one 100-byte payload takes 108 + 8 = 116 bytes, and the next one starts 128
            // after it.
            offsets.push_back(static_cast<uint32_t>(bytes.size()));
            for (const auto& c : r)
                SndStreamPutChunk(&bytes, c);
            SndStreamAlign(&bytes, 128);
        }
        folder.Write(name, bytes);
        return offsets;
    }
    // Takes and releases chunks until `ends` requests have ended and nothing is left.
    std::vector<Got> Consume(STRMREADER* r, uint32_t ends)
    {
        std::vector<Got> got;
        // A stream that stalls fails after 20 seconds instead of hanging the run; the chunks taken
        // so far are still returned.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit)
        {
            uint8_t* c = STRM_nextchunk(r);
            if (c != nullptr)
            {
                // The tag is little-endian. The last byte is widened before the shift because a
                // value of 0x80 or more would not fit a signed int.
                const uint32_t tag = c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t{c[3]} << 24);
                // Only the low 24 bits are the size, header included; the top byte carries the
                // reader number.
                const uint32_t size = (c[4] | (c[5] << 8) | (c[6] << 16)) & 0xFFFFFF;
                EXPECT_EQ(c[7], 1) << "reader number in the size's top byte";
                EXPECT_GE(size, 8u);
                Got g{tag, {}};
                // An end chunk can come out longer than it was written, so its payload is left out
                // here and in Expected. The others are copied before the release gives their space
                // back.
                if (tag != kEnd)
                    g.data.assign(c + 8, c + size);
                got.push_back(std::move(g));
                STRM_release(r, c);
                continue;
            }
            // Asked only when no chunk is ready. All three parts are needed: the requests have
            // ended, the reader holds no bytes, and no operation is still running.
            if (STRM_requestsended(r) >= ends && STRM_readerbytes(r) == 0 && !STRM_busy(r))
                return got;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "stream did not finish";
        return got;
    }
    static std::vector<Got> Expected(const std::vector<std::vector<SndStreamChunk>>& requests)
    {
        std::vector<Got> out;
        for (const auto& r : requests)
            for (const auto& c : r)
                out.push_back(
                    {SndStreamTag(c.tag), SndStreamTag(c.tag) == kEnd ? std::vector<uint8_t>{} : c.data});
        return out;
    }
};

// The lengths are compared first, which keeps the index into `b` in range.
bool Same(const std::vector<Got>& a, const std::vector<Got>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].tag != b[i].tag || a[i].data != b[i].data)
            return false;
    return true;
}

TEST_F(StrmTest, CreateLimitsAndReadSizes)
{
    struct Case
    {
        uint32_t ring;
        int32_t requests, routes, readers;
        bool made;
        uint32_t readSize;
    };
    // Each refused row changes one value from a set that works: ring too small, 1 request, more
    // readers than routes, 257 requests, 17 routes. The accepted rows show the read size growing
    // with the ring. The first uses 0x3F00 because the ring may come out up to 0xBF larger than
    // asked, and 0x3FBF is still below the 0x4000 of the next row.
    const Case cases[] = {
        {0x17FF, 8, 1, 1, false, 0},       {0x1800 + 64, 1, 1, 1, false, 0},
        {0x1800 + 64, 8, 1, 2, false, 0},  {0x1800 + 64, 257, 1, 1, false, 0},
        {0x1800 + 64, 8, 17, 1, false, 0}, {0x3F00, 8, 1, 1, true, 0x800},
        {0x4000, 8, 1, 1, true, 0x1000},   {0x8000, 8, 1, 1, true, 0x2000},
    };
    for (const Case& c : cases)
    {
        const uint32_t size = STRM_memsize(c.requests, c.routes, c.readers) + c.ring;
        std::vector<uint8_t> b(size);
        STRMREADER* r = STRM_create(c.requests, c.routes, c.readers, b.data(), size);
        EXPECT_EQ(r != nullptr, c.made) << c.ring << " " << c.requests << " " << c.routes << " " << c.readers;
        if (r != nullptr)
        {
            EXPECT_EQ(STRM_readsize(r), c.readSize) << c.ring;
            EXPECT_GE(STRM_ringsize(r), c.ring);
            EXPECT_LT(STRM_ringsize(r), c.ring + 0xC0);
            STRM_destroy(r);
        }
    }
    // Entry points ignore pointers without the magic.
    STRMREADER* none = nullptr;
    EXPECT_EQ(STRM_queuefile(none, "a", 0, kEnd), 0u);
    EXPECT_EQ(STRM_nextchunk(none), nullptr);
}

TEST_F(StrmTest, RequestsArriveInOrderThroughWrapsWithoutReopening)
{
    // Chunk sizes that do not divide the read size, so partial chunks meet the ring's end.
    const std::vector<std::vector<SndStreamChunk>> requests = {Request({1000, 3001, 17, 2500, 700}, 1),
                                                               Request({4000, 1, 999}, 50),
                                                               Request({2047, 2049, 3000, 100}, 90)};
    const std::vector<uint32_t> at = WriteFile("s.str", requests);
    STRMREADER* r = Create(0x1800 + 64);
    ASSERT_NE(r, nullptr);
    const int opensBefore = fs.Opens();
    for (uint32_t offset : at)
        ASSERT_NE(STRM_queuefile(r, "s.str", offset, kEnd), 0u);
    EXPECT_TRUE(Same(Consume(r, 3), Expected(requests)));
    EXPECT_EQ(fs.Opens() - opensBefore, 1) << "the same file stays open";
    // The same again from memory, with the byte count found by the walk.
    std::vector<uint8_t> bytes;
    for (const auto& q : requests)
        for (const auto& c : q)
            SndStreamPutChunk(&bytes, c);
    size_t off = 0;
    for (const auto& q : requests)
    {
        size_t len = 0;
        for (const auto& c : q)
            len += 8 + c.data.size();
        // A byte count of 0 asks for the walk, and the last argument limits how far it may go. For
        // the first request that limit also spans the two after it, so the walk has to stop at the
        // first end chunk.
        ASSERT_NE(STRM_queuememory(r, bytes.data() + off, 0, kEnd, static_cast<uint32_t>(bytes.size() - off)),
                  0u);
        off += len;
    }
    EXPECT_TRUE(Same(Consume(r, 6), Expected(requests)));
    STRM_destroy(r);
}

TEST_F(StrmTest, CorruptChunkSizesEndTheRequestAndTheNextIsRead)
{
    // 0, 4 and 7 are smaller than the 8-byte header. 0x01000010 looks like a plain 16 if only the
    // low 24 bits are read. The last is 6209, one byte more than the ring asked for.
    const int64_t sizes[] = {0, 4, 7, 0x01000010, 0x1800 + 64 + 1};
    for (int64_t bad : sizes)
    {
        std::vector<SndStreamChunk> broken = Request({100}, 3);
        // Placed after the good 100-byte chunk and before the end chunk, so the request fails
        // midway and its end chunk is never reached.
        broken.insert(broken.begin() + 1, {"SCDl", Payload(16, 9), bad});
        const std::vector<std::vector<SndStreamChunk>> requests = {broken, Request({500, 600}, 40)};
        const std::vector<uint32_t> at = WriteFile("c.str", requests);
        STRMREADER* r = Create(0x1800 + 64);
        ASSERT_NE(r, nullptr);
        for (uint32_t offset : at)
            ASSERT_NE(STRM_queuefile(r, "c.str", offset, kEnd), 0u);
        const std::vector<Got> got = Consume(r, 2);
        // The first request gives its good chunk, then nothing; the second arrives whole.
        std::vector<Got> expected = {{SndStreamTag("SCDl"), broken[0].data}};
        for (const Got& g : Expected({requests[1]}))
            expected.push_back(g);
        EXPECT_TRUE(Same(got, expected)) << bad;
        STRM_destroy(r);
    }
}

TEST_F(StrmTest, MemoryRequestsAreBoundedByTheBytesAvailable)
{
    STRMREADER* r = Create(0x1800 + 64);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> noEnd;
    SndStreamPutChunk(&noEnd, {"SCDl", Payload(100, 1), -1});
    // The walk uses up the 108 bytes without meeting an end chunk, so the call returns 0.
    EXPECT_EQ(STRM_queuememory(r, noEnd.data(), 0, kEnd, static_cast<uint32_t>(noEnd.size())), 0u);
    std::vector<uint8_t> tiny;
    SndStreamPutChunk(&tiny, {"SCDl", {}, 4});
    SndStreamPutChunk(&tiny, {"SCEl", {}, -1});
    // A size of 4 is less than the header, so the walk cannot step over this chunk to the end
    // chunk behind it.
    EXPECT_EQ(STRM_queuememory(r, tiny.data(), 0, kEnd, static_cast<uint32_t>(tiny.size())), 0u);
    // Refused because the stated 200 bytes exceed the 100 said to be available.
    EXPECT_EQ(STRM_queuememory(r, noEnd.data(), 200, kEnd, 100), 0u);
    // A long memory stream completes in the driver's loop, not by recursion.
    std::vector<std::vector<SndStreamChunk>> longOne = {Request(std::vector<size_t>(4000, 200), 5)};
    std::vector<uint8_t> bytes;
    for (const auto& c : longOne[0])
        SndStreamPutChunk(&bytes, c);
    ASSERT_NE(STRM_queuememory(r, bytes.data(), 0, kEnd, static_cast<uint32_t>(bytes.size())), 0u);
    EXPECT_TRUE(Same(Consume(r, 1), Expected(longOne)));
    STRM_destroy(r);
}

TEST_F(StrmTest, RefusedNamesMissingFilesAndFailedReads)
{
    const std::vector<std::vector<SndStreamChunk>> good = {Request({300, 400}, 7)};
    const std::vector<std::vector<SndStreamChunk>> big = {Request(std::vector<size_t>(20, 1000), 7)};
    WriteFile("good.str", good);
    WriteFile("bad.str", big);
    fs.FailRead("bad.str");
    STRMREADER* r = Create(0x1800 + 64);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(STRM_queuefile(r, std::string(260, 'x').c_str(), 0, kEnd), 0u);
    // A missing file is accepted when queued; the failure comes at the open and ends the request
    // without a chunk. Consume therefore still waits for three ends though only the last request
    // delivers.
    ASSERT_NE(STRM_queuefile(r, "missing.str", 0, kEnd), 0u);
    ASSERT_NE(STRM_queuefile(r, "bad.str", 0, kEnd), 0u);
    ASSERT_NE(STRM_queuefile(r, "good.str", 0, kEnd), 0u);
    EXPECT_TRUE(Same(Consume(r, 3), Expected(good)));
    STRM_destroy(r);
}

TEST_F(StrmTest, RefusedQueueCallCountsAsAFailedOperation)
{
    FILESYS_shutdown();
    // One operation record in place of the fixture's 64. TearDown shuts this second start down.
    ASSERT_TRUE(FILESYS_init(64, 0, 1));
    const std::vector<std::vector<SndStreamChunk>> good = {Request({300}, 7)};
    WriteFile("good.str", good);
    // Hold the only operation record so that the manager's open is refused.
    fs.CloseGate();
    uint32_t file = 0;
    ASSERT_TRUE(FILE_open("good.str", 1, 0, &file));
    const uint32_t held = FILE_queueread(file, 0, block.data(), 0, 0, 0);
    std::vector<uint8_t> b(STRM_memsize(4, 1, 1) + 0x1900);
    STRMREADER* r = STRM_create(4, 1, 1, b.data(), static_cast<uint32_t>(b.size()));
    ASSERT_NE(STRM_queuefile(r, "good.str", 0, kEnd), 0u);
    // Checked with no wait: the refused open has already ended the request by the time the queue
    // call returns, though that call gave a valid number.
    EXPECT_EQ(STRM_requestsended(r), 1u);
    EXPECT_EQ(STRM_readerbytes(r), 0u);
    // The gate has to open before the wait, or the held read would never finish. The record is
    // then given back before the file is closed.
    fs.OpenGate();
    FILE_wait(held);
    FILESYS_completeop(held);
    FILE_close(file, 0);
    STRM_destroy(r);
}

TEST_F(StrmTest, CancelQueuedAndCurrentRequests)
{
    // The first request is 4 x 3008 + 8 = 12040 bytes, about twice the ring. As nothing is taken
    // out before the cancel, it cannot finish by itself.
    const std::vector<std::vector<SndStreamChunk>> requests = {Request({3000, 3000, 3000, 3000}, 1),
                                                               Request({100}, 2), Request({200}, 3)};
    const std::vector<uint32_t> at = WriteFile("k.str", requests);
    STRMREADER* r = Create(0x1800 + 64);
    ASSERT_NE(r, nullptr);
    const uint32_t first = STRM_queuefile(r, "k.str", at[0], kEnd);
    const uint32_t second = STRM_queuefile(r, "k.str", at[1], kEnd);
    const uint32_t third = STRM_queuefile(r, "k.str", at[2], kEnd);
    STRM_cancel(r, second);
    EXPECT_EQ(STRM_requeststate(r, second), STRM_REQFREE);
    // Wait for the first chunk of the first request, then cancel it while it is read.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (STRM_readerbytes(r) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    STRM_cancel(r, first);
    STRM_cancel(r, first); // again: nothing
    // Its routed chunks were released: only the third request's chunks arrive.
    const std::vector<Got> got = Consume(r, 1);
    EXPECT_TRUE(Same(got, Expected({requests[2]})));
    EXPECT_NE(STRM_requeststate(r, third), STRM_REQQUEUED);
    STRM_destroy(r);
}

TEST_F(StrmTest, LowWaterMarkMakesReadsUrgent)
{
    const std::vector<std::vector<SndStreamChunk>> requests = {Request({492, 492, 492, 10}, 1)};
    std::vector<uint8_t> bytes;
    for (const auto& c : requests[0])
        SndStreamPutChunk(&bytes, c);
    STRMREADER* r = Create(0x1800 + 64);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(STRM_queuememory(r, bytes.data(), 0, kEnd, static_cast<uint32_t>(bytes.size())), 0u);
    // 3 x 500 + 18 + the end chunk stretched to 64 bytes are buffered.
    const uint32_t all = STRM_buffered(r);
    ASSERT_GE(all, 1500u);
    // With 1582 bytes buffered the mark is 1083. Releasing the first chunk of 500 leaves 1082,
    // which is below it. A mark of 1082 then equals the count, and equal is not urgent.
    STRM_setlowwater(r, all - 499);
    EXPECT_FALSE(STRM_urgent(r));
    uint8_t* c = STRM_nextchunk(r);
    STRM_release(r, c); // falls to all - 500, below the mark
    EXPECT_TRUE(STRM_urgent(r));
    STRM_setlowwater(r, all - 500); // the count is at the mark again
    EXPECT_FALSE(STRM_urgent(r));
    // A foreign pointer and a second release are ignored.
    STRM_release(r, c);
    uint8_t foreign[16] = {};
    STRM_release(r, foreign);
    EXPECT_EQ(STRM_buffered(r), all - 500);
    STRM_destroy(r);
}

TEST_F(StrmTest, DestroyWaitsForTheReadInFlight)
{
    const std::vector<std::vector<SndStreamChunk>> requests = {Request(std::vector<size_t>(30, 1000), 1)};
    WriteFile("d.str", requests);
    STRMREADER* r = Create(0x1800 + 64);
    ASSERT_NE(r, nullptr);
    // Closed before the request is queued, so the operation is certain to be held; WaitHeld
    // confirms it before the destroy starts.
    fs.CloseGate();
    ASSERT_NE(STRM_queuefile(r, "d.str", 0, kEnd), 0u);
    ASSERT_TRUE(fs.WaitHeld(1));
    std::atomic<bool> done{false};
    // Runs on its own thread because STRM_destroy blocks until the gate opens, and this thread has
    // to open it.
    std::thread t(
        [&]
        {
            STRM_destroy(r);
            done = true;
        });
    for (int i = 0; i < 50; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(done.load());
    fs.OpenGate();
    t.join();
    EXPECT_TRUE(done.load());
    // The reader's memory is `block`, which still exists, so the cleared magic can be read here.
    EXPECT_EQ(STRM_nextchunk(r), nullptr) << "the magic is cleared";
}

} // namespace
