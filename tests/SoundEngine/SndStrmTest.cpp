// File streams and voice streams through the engine on the null device: back-to-back requests
// without a gap, a format change after the drain, holds, malformed data chunks and headers, the
// deferred queue and request status.
#include "SndTestFixture.h"
#include "SoundEngine/SndStrm.h"
#include "SoundEngine/SndVStrm.h"

#include "Host/Files.h"
#include "LowLevel/File.h"
#include "datawriters/SndStreamWriter.h"
#include "support/FilesTestDouble.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

// The peak of 16383 is about half of the 16-bit range. The tests compare these integers directly
// with the right channel of the output.
std::vector<int16_t> Sine(uint32_t frames, double hz, uint32_t rate)
{
    std::vector<int16_t> v(frames);
    for (uint32_t i = 0; i < frames; ++i)
        v[i] = static_cast<int16_t>(std::lround(16383.0 * std::sin(2.0 * M_PI * hz * i / rate)));
    return v;
}

// A test writes a stream file with Write, opens a stream with Create, queues requests at the
// returned offsets and drives everything with Step. The null device keeps the frames it plays, and
// these are compared with the source samples.
class SndStrm : public SoundEngineTest
{
protected:
    FilesTempFolder folder;
    FilesTestDouble fs;
    // Backing storage of the open stream, which must stay in place until the stream is destroyed.
    std::vector<uint8_t> memory;
    SNDSTRMHANDLE stream = -1;

    void SetUp() override
    {
        SoundEngineTest::SetUp();
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ASSERT_EQ(start([](SNDCONFIG& c) { c.channels = 2; }), 0);
        device.keepFrames(true);
    }
    // Opening the gate first releases a read that is still held, for example after a failed
    // assertion, before the engine and then the file system shut down.
    void TearDown() override
    {
        fs.OpenGate();
        SoundEngineTest::TearDown();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
    }
    // Calling this again clears or reallocates `memory`, so an earlier stream has to be destroyed
    // first.
    void Create(int32_t entries = 8, int32_t buffers = 16, uint32_t ring = 64 * 1024)
    {
        SNDPARAMS p{};
        SND_defaultparams(&p);
        p.pan = 0x4000;
        memory.assign(SNDSTRM_memsize(entries, buffers) + ring, 0);
        stream = SNDSTRM_create(&p, entries, buffers, memory.data(), static_cast<uint32_t>(memory.size()));
        ASSERT_GE(stream, 0);
    }
    // One step: wait until no read is in flight, one output pass, then the stream service.
    void Step()
    {
        // The limit is real time, while pass(10) moves only the scripted clock. Waiting for the
        // reads makes the result independent of disk speed, and the limit keeps a stuck read from
        // hanging the test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (STRM_busy(SNDSTRM_reader(stream)) && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        pass(10);
        SND_service();
    }
    void RunUntilIdle(int extraSteps = 50)
    {
        // The cap is 200 seconds of scripted time; the longest material here lasts about 4
        // seconds.
        for (int i = 0; i < 20000 && !SNDSTRM_idle(stream); ++i)
            Step();
        EXPECT_TRUE(SNDSTRM_idle(stream));
        // An idle stream may still have its last frames ahead of the play cursor. Fifty steps play
        // another 500 ms, so they reach the kept frames.
        for (int i = 0; i < extraSteps; ++i)
            Step();
    }
    // Right channel of what was played, from the first frame a voice was heard plus the resampler's
    // delay.
    std::vector<int16_t> Right()
    {
        const std::vector<int16_t> kept = device.keptFrames();
        const int64_t first = g_mix.firstVoiceFrame + SNDRAW_resamplerdelay();
        std::vector<int16_t> r;
        // Frames are interleaved left and right, so the right sample of frame 100 is at index 201.
        // A negative start is clamped to frame 0.
        for (size_t i = static_cast<size_t>(std::max<int64_t>(first, 0)) * 2 + 1; i < kept.size(); i += 2)
            r.push_back(kept[i]);
        return r;
    }
    // Returns the byte offset of each request in the file, in order, ready for SNDSTRM_queuefile.
    std::vector<uint32_t> Write(const std::string& name, const std::vector<SndStreamInput>& in,
                                SndStreamOptions o = {})
    {
        std::vector<uint8_t> bytes;
        std::vector<SndStreamRequestInfo> info;
        std::string error;
        EXPECT_TRUE(SndStreamWrite(in, o, &bytes, &info, &error)) << error;
        folder.Write(name, bytes);
        std::vector<uint32_t> at;
        for (const auto& i : info)
            at.push_back(i.offset);
        return at;
    }
};

TEST_F(SndStrm, SameFormatPlaysBackToBackAndAFormatChangeRestartsAfterTheDrain)
{
    // Longer than the voice stream's 16 buffers of 4096 frames.
    const std::vector<int16_t> a = Sine(66150, 440, 44100), b = Sine(88200, 660, 44100);
    const std::vector<int16_t> c = Sine(11025, 880, 22050);
    const std::vector<uint32_t> at = Write("s.str", {{8, 44100, {a}}, {8, 44100, {b}}, {10, 22050, {c}}});
    Create();
    // These counters are not tied to one stream, so the test compares differences.
    const uint64_t starts = SNDSTRM_soundstarts(), done = SNDSTRM_requestsdone(),
                   under = SNDVSTRM_underruns();
    for (uint32_t offset : at)
        ASSERT_GE(SNDSTRM_queuefile(stream, 0, "s.str", offset), 0);
    RunUntilIdle();
    // Three requests but two starts: the second request continues the sound of the first, and only
    // the change to 22050 Hz starts another.
    EXPECT_EQ(SNDSTRM_soundstarts() - starts, 2u);
    EXPECT_EQ(SNDSTRM_requestsdone() - done, 3u);
    EXPECT_EQ(SNDVSTRM_underruns() - under, 0u);
    const std::vector<int16_t> right = Right();
    // std::equal reads as many samples from `right` as `ab` holds, so the length has to be checked
    // first.
    ASSERT_GE(right.size(), a.size() + b.size());
    std::vector<int16_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_TRUE(std::equal(ab.begin(), ab.end(), right.begin())) << "the first two play without a gap";
    // The third plays after the drain: some non-silent audio follows.
    int loud = 0;
    // The third request is resampled to the output rate, so it is not compared exactly. Its half
    // second gives about 22050 output frames, of which a sine of this level exceeds 8000 roughly
    // two thirds of the time.
    for (size_t i = ab.size(); i < right.size(); ++i)
        loud += std::abs(right[i]) > 8000;
    EXPECT_GT(loud, 1000);
    EXPECT_EQ(SNDSTRM_destroy(stream), 0);
    SND_shutdown();
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST_F(SndStrm, MemoryRequestsGiveTheSameSamples)
{
    const std::vector<int16_t> a = Sine(9000, 440, 44100), b = Sine(7000, 550, 44100);
    std::vector<uint8_t> bytes;
    std::vector<SndStreamRequestInfo> info;
    std::string error;
    ASSERT_TRUE(SndStreamWrite({{8, 44100, {a}}, {8, 44100, {b}}}, {}, &bytes, &info, &error));
    Create();
    // Both requests point into the same bytes at different offsets, and `bytes` has to live until
    // both have played.
    for (const auto& i : info)
        ASSERT_GE(SNDSTRM_queuememory(stream, 0, bytes.data(), i.offset, static_cast<uint32_t>(bytes.size())),
                  0);
    RunUntilIdle();
    std::vector<int16_t> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    const std::vector<int16_t> right = Right();
    ASSERT_GE(right.size(), ab.size());
    // std::mismatch is used so that a failure can name the first differing sample; the message
    // dereferences the iterators only when there is one.
    const auto mismatch = std::mismatch(ab.begin(), ab.end(), right.begin());
    EXPECT_EQ(mismatch.first, ab.end()) << "first difference at " << (mismatch.first - ab.begin()) << ": "
                                        << (mismatch.first != ab.end() ? *mismatch.first : 0) << " vs "
                                        << (mismatch.first != ab.end() ? *mismatch.second : 0);
    // A memory request with no end chunk inside the bytes given is refused.
    EXPECT_EQ(SNDSTRM_queuememory(stream, 0, bytes.data(), 0, 40), SNDERR_FAILED);
}

TEST_F(SndStrm, HoldsWaitForDataOrForTheirChange)
{
    const std::vector<int16_t> a = Sine(44100, 440, 44100);
    const std::vector<uint32_t> at = Write("h.str", {{8, 44100, {a}}});
    Create();
    // A hold of -1 does not end by itself, however much is buffered; it lasts until
    // SNDSTRM_modifyhold changes it.
    const SNDREQHANDLE r = SNDSTRM_queuefile(stream, -1, "h.str", at[0]);
    ASSERT_GE(r, 0);
    for (int i = 0; i < 30; ++i)
        Step();
    int64_t st[4];
    ASSERT_EQ(SNDSTRM_requeststatus(r, st), 0);
    EXPECT_EQ(st[0], 0) << "held: no data submitted yet";
    EXPECT_LT(SNDSTRM_handle(stream), 0);
    ASSERT_EQ(SNDSTRM_modifyhold(r, 0), 0);
    // Thirty steps are 300 ms, well inside the one-second request, so it is still playing when its
    // status is read.
    for (int i = 0; i < 30; ++i)
        Step();
    ASSERT_EQ(SNDSTRM_requeststatus(r, st), 0);
    EXPECT_EQ(st[0], 2) << "the head";
    EXPECT_GT(st[1], 0) << "played";
    RunUntilIdle();
    ASSERT_EQ(SNDSTRM_requeststatus(r, st), 0);
    EXPECT_EQ(st[0], 3);
    EXPECT_EQ(st[1] + st[2] + st[3], 0);
    // A finished request can still be queried for its status, but its hold can no longer be
    // changed.
    EXPECT_EQ(SNDSTRM_modifyhold(r, 0), SNDERR_BADHANDLE);
}

TEST_F(SndStrm, PositiveHoldStartsOnce500MsAreBuffered)
{
    // Two seconds of mono PCM16 are 176400 bytes, so the 44100-byte threshold is reached long
    // before the file ends.
    const std::vector<uint32_t> at = Write("g.str", {{8, 44100, {Sine(88200, 440, 44100)}}});
    Create(8, 16, 128 * 1024);
    // The gate is closed before the request is queued, so that even the first read is held.
    fs.CloseGate();
    ASSERT_GE(SNDSTRM_queuefile(stream, 500, "g.str", at[0]), 0);
    STRMREADER* reader = SNDSTRM_reader(stream);
    // 500 ms of 44100 Hz PCM16 mono is 44100 bytes; reads are let through one at a time.
    bool started = false;
    for (int read = 0; read < 40 && !started; ++read)
    {
        ASSERT_TRUE(fs.WaitHeld(1));
        fs.Step();
        // The released read is over once the reader is no longer busy or its next read waits at
        // the gate.
        while (STRM_busy(reader) && !fs.WaitHeldFor(1))
            std::this_thread::yield();
        pass(10);
        // The level is taken before the service call, which may start the sound and use up data;
        // read afterwards, it could look too low.
        const uint32_t before = STRM_readerbytes(reader);
        SND_service();
        started = SNDSTRM_handle(stream) >= 0;
        if (started)
            EXPECT_GE(before, 44100u) << "started before 500 ms were buffered";
        else
            EXPECT_LT(before, 44100u + 8192u) << "held past 500 ms of data";
    }
    EXPECT_TRUE(started);
    // Step waits for outstanding reads, so with the gate still closed each step would run into its
    // 20-second limit.
    fs.OpenGate();
    RunUntilIdle();
}

// Each case damages one request and queues a good one behind it. The damaged request must still
// finish, so that the queue moves on. Chunk 0 is the header and chunk 1 the first data chunk.
TEST_F(SndStrm, MalformedChunksAndHeadersPlayNothingAndLaterRequestsPlay)
{
    const std::vector<int16_t> good = Sine(8000, 440, 44100);
    struct Case
    {
        const char* what;
        std::function<void(std::vector<SndStreamChunk>&)> edit;
    };
    const Case cases[] = {
        {"data before any header", [](std::vector<SndStreamChunk>& c) { c.erase(c.begin()); }},
        {"offset past its chunk",
         [](std::vector<SndStreamChunk>& c)
         {
             // Together these bytes give an offset of at least 65535, while 2000 mono 16-bit
             // frames take only 4000 bytes.
             c[1].data[4] = 0xFF;
             c[1].data[5] = 0xFF;
         }},
        {"frames beyond the data",
         [](std::vector<SndStreamChunk>& c)
         {
             // The count is little-endian and 2000 fits in its two low bytes, so this adds 0x10 <<
             // 16.
             c[1].data[2] = 0x10; // 0x100000 more frames
         }},
        {"rate 0 header",
         [](std::vector<SndStreamChunk>& c)
         {
             std::vector<SndBankItem> items = {};
             SndBankItem ch;
             ch.tag = 0x82;
             ch.value = SndBankValue(1, 1);
             SndBankItem rate;
             rate.tag = 0x84;
             rate.value = SndBankValue(0, 4);
             c[0].data = SndHeaderGSTR({ch, rate});
         }},
        {"7 channels",
         [](std::vector<SndStreamChunk>& c)
         {
             SndBankItem ch;
             ch.tag = 0x82;
             ch.value = SndBankValue(7, 1);
             c[0].data = SndHeaderGSTR({ch});
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<SndStreamChunk> bad;
        std::string error;
        SndStreamOptions o;
        o.framesPerChunk = 2000;
        ASSERT_TRUE(SndStreamRequestChunks({8, 44100, {Sine(4000, 300, 44100)}}, o, &bad, &error));
        c.edit(bad);
        std::vector<uint8_t> bytes;
        for (const auto& k : bad)
            SndStreamPutChunk(&bytes, k);
        SndStreamAlign(&bytes, 128);
        // Taken after the padding, so it is the offset at which the good request starts.
        const uint32_t second = static_cast<uint32_t>(bytes.size());
        std::vector<SndStreamChunk> fine;
        ASSERT_TRUE(SndStreamRequestChunks({8, 44100, {good}}, o, &fine, &error));
        for (const auto& k : fine)
            SndStreamPutChunk(&bytes, k);
        folder.Write("m.str", bytes);
        // The stream of the previous case still uses `memory`, which Create is about to reassign.
        if (stream >= 0)
            SNDSTRM_destroy(stream);
        // Switching off and on starts a new record. Otherwise the good tone of an earlier case
        // could satisfy the search below.
        device.keepFrames(false);
        device.keepFrames(true);
        Create();
        const uint64_t done = SNDSTRM_requestsdone();
        ASSERT_GE(SNDSTRM_queuefile(stream, 0, "m.str", 0), 0);
        ASSERT_GE(SNDSTRM_queuefile(stream, 0, "m.str", second), 0);
        RunUntilIdle();
        // The damaged request counts as done as well.
        EXPECT_EQ(SNDSTRM_requestsdone() - done, 2u);
        // The good request is heard whole somewhere in the output.
        const std::vector<int16_t> kept = device.keptFrames();
        std::vector<int16_t> right;
        for (size_t i = 1; i < kept.size(); i += 2)
            right.push_back(kept[i]);
        // The first 100 samples are left out; the other 7900 must appear as one unbroken run.
        EXPECT_NE(std::search(right.begin(), right.end(), good.begin() + 100, good.end()), right.end());
    }
}

TEST_F(SndStrm, DeferredQueueOverflowDeliversEveryCallback)
{
    // Lambdas without captures convert to plain function pointers, so the counters they change
    // have to be static.
    static int done = 0;
    static int64_t consumed = 0;
    std::vector<uint8_t> block(SNDVSTRM_memsize(400));
    const int32_t slot = SNDVSTRM_create([](int32_t, const uint8_t*, uintptr_t) { ++done; },
                                         [](int32_t, int32_t f, uintptr_t) { consumed += f; }, 0,
                                         block.data(), static_cast<uint32_t>(block.size()));
    ASSERT_GE(slot, 0);
    SNDFORMAT f{44100, 1, 8};
    SNDPARAMS p{};
    SND_defaultparams(&p);
    ASSERT_GE(SNDVSTRM_start(slot, &f, nullptr, &p), 0);
    // 300 one-frame buffers consumed in one pass.
    std::vector<int16_t> samples(300, 1000);
    for (int i = 0; i < 300; ++i)
    {
        // Each buffer points at its own sample, so `samples` has to outlive the playback.
        SNDVSTRMBUFFER b{};
        b.frames = 1;
        b.data[0] = reinterpret_cast<const uint8_t*>(&samples[i]);
        b.bytes[0] = 2;
        ASSERT_GE(SNDVSTRM_submit(slot, &b), 0);
    }
    // Ten milliseconds are 441 frames at this rate, so the 300 frames are used up within these
    // passes.
    pass(10);
    pass(10);
    // Callbacks still waiting in the deferred queue are delivered here, so the totals are checked
    // only afterwards.
    SNDVSTRM_deliver();
    EXPECT_EQ(done, 300);
    EXPECT_EQ(consumed, 300);
    // A ring of entries - 1 queued buffers refuses the next.
    std::vector<uint8_t> small(SNDVSTRM_memsize(3));
    const int32_t s2 =
        SNDVSTRM_create(nullptr, nullptr, 0, small.data(), static_cast<uint32_t>(small.size()));
    SNDVSTRMBUFFER b{};
    b.frames = 1;
    b.data[0] = reinterpret_cast<const uint8_t*>(&samples[0]);
    b.bytes[0] = 2;
    // With room for three entries, two buffers are accepted and the third is refused.
    EXPECT_GE(SNDVSTRM_submit(s2, &b), 0);
    EXPECT_GE(SNDVSTRM_submit(s2, &b), 0);
    EXPECT_EQ(SNDVSTRM_submit(s2, &b), SNDERR_NOBUFFER);
    EXPECT_EQ(SNDVSTRM_freecount(s2), 0);
    SNDVSTRM_destroy(s2);
    SNDVSTRM_destroy(slot);
    // A block too small for two entries is refused.
    EXPECT_EQ(SNDVSTRM_create(nullptr, nullptr, 0, small.data(), SNDVSTRM_memsize(1)), SNDERR_NOVOICE);
}

TEST_F(SndStrm, SettersAndShutdownWithStreamsOpen)
{
    Create();
    EXPECT_EQ(SNDSTRM_pitch(stream, 0x8000), 0);
    EXPECT_EQ(SNDSTRM_getvolume(stream), 127);
    // 200 is accepted but limited to the maximum of 127.
    EXPECT_EQ(SNDSTRM_volume(stream, 200), 0);
    EXPECT_EQ(SNDSTRM_getvolume(stream), 127);
    EXPECT_EQ(SNDSTRM_volume(stream, 50), 0);
    EXPECT_EQ(SNDSTRM_getvolume(stream), 50);
    EXPECT_EQ(SNDSTRM_volume(99, 50), SNDERR_BADHANDLE);
    // Format 8 takes two bytes per sample and channel: 44100 x 2 x 2. Format 10 takes 0x88/256 of
    // a byte per sample, 11714 bytes per second here, and an unknown format gives 0.
    EXPECT_EQ(SNDSTRM_bytespersecond(44100, 2, 8), 176400u);
    EXPECT_EQ(SNDSTRM_bytespersecond(22050, 1, 10), 22050u * 0x88 / 256);
    EXPECT_EQ(SNDSTRM_bytespersecond(22050, 1, 99), 0u);
    const std::vector<uint32_t> at = Write("x.str", {{8, 44100, {Sine(44100, 440, 44100)}}});
    ASSERT_GE(SNDSTRM_queuefile(stream, 0, "x.str", at[0]), 0);
    // Only 200 ms of the one-second request have passed, so the shutdown meets a stream in
    // mid-play.
    for (int i = 0; i < 20; ++i)
        Step();
    // Shutdown destroys every stream and leaves the heap empty.
    SND_shutdown();
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
    // The handle is stale by now, and asking about it reports idle, so a loop that waits for idle
    // still ends.
    EXPECT_TRUE(SNDSTRM_idle(stream));
}

} // namespace
