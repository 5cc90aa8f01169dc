// Codec table, PCM nodes and the ADPCM decoder, encoder and nodes, called directly on the engine
// heap.
#include "datawriters/AdpcmEncoder.h"

#include "SoundEngine/SndAdpcm.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndDecode.h"
#include "SoundEngine/SndHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace
{

// Fixture that gives each test its own engine heap, set up before the test body runs. A test can
// therefore end by expecting SNDHEAP_blockcount() to be 0, and a block left behind by one test
// cannot upset the count of the next.
class Codec : public ::testing::Test
{
protected:
    std::vector<uint8_t> heap = std::vector<uint8_t>(1u << 20);
    void SetUp() override { SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size())); }

    // Takes the parameters by value because SNDCODEC_create gets a writable pointer and hands back
    // the node's position function through it. That function is kept in the fixture for the node
    // made last, so read positions before making the next node. The error code is dropped here; a
    // test that needs it calls SNDCODEC_create itself.
    SNDNODE* make(int codec, int mode, SNDCODECPARAMS p)
    {
        SNDERR err = 0;
        SNDNODE* n = SNDCODEC_create(codec, mode, &p, &err);
        position = p.position;
        return n;
    }
    // Fills the output with -12345 before the call, so a frame the node leaves unwritten cannot
    // pass for silence or for a stale sample. The node's result comes back unchanged: nodes over
    // memory answer 1 while they play and -1 once ended, streamed nodes answer the number of
    // frames delivered.
    int32_t pull(SNDNODE* n, int32_t count, std::vector<float>* out)
    {
        out->assign(static_cast<size_t>(count), -12345.0f);
        std::vector<float> work(static_cast<size_t>(count));
        return n->process(n, count, work.data(), out->data(), 0);
    }
    int32_t (*position)(SNDNODE*) = nullptr;
};

// Makes little-endian 16-bit samples on a rising line, so each sample's value tells its index.
// Sample 0 is -100, or 0xFF9C, stored as 9C FF. Passing first = 10 continues the line where a
// ten-sample buffer stopped, which shows up lost or repeated frames at a buffer change.
std::vector<uint8_t> pcm16(int count, int first = 0)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < count; ++i)
    {
        const int16_t v = static_cast<int16_t>((first + i) * 3 - 100);
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return b;
}

// Decoded samples are floats that keep the 16-bit integer scale, so the expected value is the
// stored integer itself and can be compared exactly.
float pcmValue(int i)
{
    return static_cast<float>(i * 3 - 100);
}

// The result points into data without copying it, so the vector has to outlive the node made from
// it. Fields not set here are zero or null, loopData among them. The loop end is inclusive: 10 to
// 19 is a loop of ten frames.
SNDCODECPARAMS params(const std::vector<uint8_t>& data, int32_t length, int32_t loopStart = 0,
                      int32_t loopEnd = 0)
{
    SNDCODECPARAMS p{};
    p.data = data.data();
    p.dataBytes = data.size();
    p.channels = 1;
    p.length = length;
    p.loopStart = loopStart;
    p.loopEnd = loopEnd;
    return p;
}

// The result depends on the arguments alone, so encoder runs on it can be compared with each
// other.
std::vector<int16_t> testSignal(int n, double freq, double rate, double amp)
{
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // A tone with a burst of noise-like steps, so every filter and the raw escape get used.
        double v = amp * std::sin(2.0 * M_PI * freq * i / rate);
        // Samples 0 to 39 of every 997 are in the burst. At i = 1 the step is (7919 - 32768) x 0.9
        // = -22364.1, far from its neighbours, which a prediction from earlier samples cannot
        // follow.
        if (i % 997 < 40)
            v += ((i * 7919) % 65536 - 32768) * 0.9;
        // The tone plus the burst can leave the 16-bit range, and converting such a double to
        // int16_t is undefined, so the clamp has to come before the cast.
        s[static_cast<size_t>(i)] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
    }
    return s;
}

// Scripted stream seam: buffers handed out in order, reports recorded.
struct Script
{
    std::deque<SNDSTREAMBUF> buffers;
    std::vector<int32_t> reports;
};
// The seam functions are plain function pointers without a user argument, so the script of the
// running test has to be reached through a global. It is set exactly as long as a SeamScope lives.
Script* g_script = nullptr;

// Returning false means no buffer is waiting. The entry handed out still points at the test's own
// bytes, so those vectors must stay alive until the node has finished with them.
bool scriptedNext(int, int, SNDSTREAMBUF* out)
{
    if (!g_script || g_script->buffers.empty())
        return false;
    *out = g_script->buffers.front();
    g_script->buffers.pop_front();
    return true;
}

// Has no null check, unlike scriptedNext, so it may be called only while a SeamScope is alive.
void scriptedReport(int, int, int32_t frames)
{
    g_script->reports.push_back(frames);
}

// Installs the scripted seam for one scope. The old functions are saved by the member
// initialisers, which run before the constructor body replaces them, and the destructor restores
// them even when a failed ASSERT leaves the test early.
struct SeamScope
{
    Script script;
    decltype(SNDCODEC_nextbuffer) savedNext = SNDCODEC_nextbuffer;
    decltype(SNDCODEC_consumed) savedConsumed = SNDCODEC_consumed;
    SeamScope()
    {
        g_script = &script;
        SNDCODEC_nextbuffer = scriptedNext;
        SNDCODEC_consumed = scriptedReport;
    }
    ~SeamScope()
    {
        g_script = nullptr;
        SNDCODEC_nextbuffer = savedNext;
        SNDCODEC_consumed = savedConsumed;
    }
};

} // namespace

// Ids map to their row in the codec table, and an unknown id maps to -1. An 8-bit sample is a
// signed byte scaled by 256: 0x80 is -128 and gives -32768, 0x7F is 127 and gives 32512.
TEST_F(Codec, TableIndexAndPcm8)
{
    const int ids[] = {9, 8, 10, 4, 22, 16, 23, 64};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(SNDCODEC_index(ids[i]), i);
    EXPECT_EQ(SNDCODEC_index(77), -1);
    EXPECT_EQ(SNDCODEC_pcm8(0x80), -32768.0f);
    EXPECT_EQ(SNDCODEC_pcm8(0xFF), -256.0f);
    EXPECT_EQ(SNDCODEC_pcm8(0x00), 0.0f);
    EXPECT_EQ(SNDCODEC_pcm8(0x7F), 32512.0f);
    // Ids outside the table give no node at all; empty entries give a silent one.
    std::vector<uint8_t> d(8);
    SNDERR err = 0;
    SNDCODECPARAMS p = params(d, 4);
    // A refused id must set the error and leave nothing on the heap.
    EXPECT_EQ(SNDCODEC_create(77, 0, &p, &err), nullptr);
    EXPECT_EQ(err, SNDERR_NOVOICE);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

// These ids have a table row but no decoder. Their nodes still keep time by the length, not by the
// data, which is a single byte here: of 100 frames the first pull takes 64, the second the other
// 36, and the third reports the end.
TEST_F(Codec, SilentNodesForIdsWithoutDecoder)
{
    std::vector<uint8_t> d(1);
    for (int id : {16, 23, 64})
    {
        SNDNODE* n = make(id, kCodecOneShot, params(d, 100));
        ASSERT_NE(n, nullptr);
        std::vector<float> out;
        EXPECT_GT(pull(n, 64, &out), 0);
        EXPECT_GT(pull(n, 64, &out), 0);
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
        EXPECT_LT(pull(n, 64, &out), 0) << "a one-shot of silence ends after its length";
        SNDCODEC_destroy(n);
        // Ten pulls of 64 are 640 frames, far beyond the length of 100, so a looping node that
        // counted its length down would end within this loop.
        SNDNODE* looping = make(id, kCodecLooping, params(d, 100, 0, 50));
        for (int k = 0; k < 10; ++k)
            EXPECT_GT(pull(looping, 64, &out), 0);
        SNDCODEC_destroy(looping);
    }
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

// The end is reported one pull late. The second pull of 64 has just samples 64 to 99 left, puts
// them in out[0] to out[35], pads with zeros and still answers 1; the pull after that answers -1.
TEST_F(Codec, PcmOneShotEndsAfterItsLength)
{
    const std::vector<uint8_t> d = pcm16(100);
    SNDNODE* n = make(8, kCodecOneShot, params(d, 100));
    std::vector<float> out;
    EXPECT_EQ(pull(n, 64, &out), 1);
    EXPECT_EQ(out[63], pcmValue(63));
    EXPECT_EQ(position(n), 64);
    EXPECT_EQ(pull(n, 64, &out), 1);
    EXPECT_EQ(out[35], pcmValue(99));
    for (int i = 36; i < 64; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(pull(n, 64, &out), -1);
    SNDCODEC_destroy(n);

    // Data shorter than the length: the rest of that pull is silence and the node ends next time.
    const std::vector<uint8_t> shortData = pcm16(10);
    n = make(8, kCodecOneShot, params(shortData, 1000));
    EXPECT_EQ(pull(n, 64, &out), 1);
    EXPECT_EQ(out[9], pcmValue(9));
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(pull(n, 64, &out), -1);
    SNDCODEC_destroy(n);
}

TEST_F(Codec, PcmLoopAndBadLoops)
{
    const std::vector<uint8_t> d = pcm16(40);
    SNDNODE* n = make(8, kCodecLooping, params(d, 40, 10, 19));
    std::vector<float> out;
    // Stops inside the loop at sample 15, so the next pull has to resume there, play through 19
    // inclusive and wrap to 10 more than once within one call.
    pull(n, 15, &out);
    EXPECT_EQ(pull(n, 25, &out), 1);
    const int expect[25] = {15, 16, 17, 18, 19, 10, 11, 12, 13, 14, 15, 16, 17,
                            18, 19, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], pcmValue(expect[i])) << i;
    SNDCODEC_destroy(n);
    // A loop end below its start or past the data would never advance or read outside: once.
    for (auto [ls, le] : {std::pair{20, 10}, std::pair{5, 40}, std::pair{-3, 10}})
    {
        n = make(8, kCodecLooping, params(d, 40, ls, le));
        int32_t r = 0;
        // Three pulls of 30 settle it: a one-shot of 40 frames answers 1, then 1 with padding,
        // then -1, while a node that still looped would stay at 1.
        for (int k = 0; k < 3 && r >= 0; ++k)
            r = pull(n, 30, &out);
        EXPECT_EQ(r, -1) << ls << ".." << le;
        SNDCODEC_destroy(n);
    }
}

TEST_F(Codec, Pcm16AtAnOddOffset)
{
    std::vector<uint8_t> d = pcm16(20);
    // The extra byte moves each sample off its natural alignment, so a decoder that assumed
    // aligned 16-bit reads would be caught on strict processors.
    d.insert(d.begin(), 0xAB);
    SNDCODECPARAMS p = params(d, 20);
    p.data = d.data() + 1;
    p.dataBytes = d.size() - 1;
    SNDNODE* n = make(8, kCodecOneShot, p);
    std::vector<float> out;
    pull(n, 20, &out);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], pcmValue(i));
    SNDCODEC_destroy(n);
}

// Every 16-bit value, at an odd address, pulled in sizes on both sides of the converter's batch:
// the batched copy and the byte-wise rest give the same values in the same order.
TEST_F(Codec, Pcm16EveryValueAtEveryPullSize)
{
    // One byte of padding, then the values 0 to 65535 in order, low byte first.
    std::vector<uint8_t> d(1 + 2 * 65536);
    for (int v = 0; v < 65536; ++v)
    {
        d[static_cast<size_t>(1 + 2 * v)] = static_cast<uint8_t>(v & 0xFF);
        d[static_cast<size_t>(2 + 2 * v)] = static_cast<uint8_t>(v >> 8);
    }
    for (const int32_t size : {1, 7, 31, 32, 33, 63, 64, 65, 100, 257, 4096})
    {
        SCOPED_TRACE(size);
        SNDCODECPARAMS p = params(d, 65536);
        p.data = d.data() + 1;
        p.dataBytes = d.size() - 1;
        SNDNODE* n = make(8, kCodecOneShot, p);
        std::vector<float> out;
        int32_t bad = 0;
        // Most sizes do not divide 65536. With 7 the last pull starts at 65534 and carries two
        // samples, so the check below stops at the end of the data and ignores the padding.
        for (int v = 0; v < 65536; v += size)
        {
            ASSERT_EQ(pull(n, size, &out), 1);
            // The cast folds 32768 to 65535 onto the negative half, as the decoder must.
            // Mismatches are counted rather than expected one by one, so a broken converter gives
            // one failure per size instead of thousands.
            for (int32_t i = 0; i < size && v + i < 65536; ++i)
                bad += out[static_cast<size_t>(i)] != static_cast<float>(static_cast<int16_t>(v + i));
        }
        EXPECT_EQ(bad, 0);
        SNDCODEC_destroy(n);
    }
}

// A streamed node answers the frames it delivered, and it reports them through the seam at the
// start of the following pull, not when it delivers them. The first pull of 16 takes ten frames
// from a and six from b, the second the last four of b.
TEST_F(Codec, PcmStreamedReportsAtItsNextCall)
{
    SeamScope seam;
    const std::vector<uint8_t> a = pcm16(10), b = pcm16(10, 10);
    seam.script.buffers.push_back({a.data(), a.size(), 10, 0});
    seam.script.buffers.push_back({b.data(), b.size(), 10, 1});
    std::vector<uint8_t> none;
    // Memory data and length are empty because a streamed node gets its sound from the seam.
    SNDNODE* n = make(8, kCodecStreamed, params(none, 0));
    std::vector<float> out;
    EXPECT_EQ(pull(n, 16, &out), 16);
    EXPECT_EQ(out[15], pcmValue(15));
    EXPECT_TRUE(seam.script.reports.empty());
    EXPECT_EQ(pull(n, 16, &out), 4) << "what was there, then zeros";
    EXPECT_EQ(out[3], pcmValue(19));
    EXPECT_EQ(out[4], 0.0f);
    ASSERT_EQ(seam.script.reports.size(), 1u);
    EXPECT_EQ(seam.script.reports[0], 16);
    EXPECT_EQ(pull(n, 16, &out), 0) << "a dry stream delivers nothing and does not end";
    EXPECT_EQ(seam.script.reports.back(), 4);
    SNDCODEC_destroy(n);
}

// ---- ADPCM ----

TEST_F(Codec, AdpcmBlocks)
{
    // Both feature values must give the same samples, so each case runs once per value. An
    // ordinary block is a header byte, filter in the high half and shift in the low half, then 14
    // bytes holding 28 residuals of four bits.
    SNDADPCM d;
    std::vector<float> out(64);
    for (int features : {0, 2})
    {
        // Filter 0 ignores history: residual 7 at shift 0 is 7 x 4096.
        std::vector<uint8_t> b(15, 0x77);
        b[0] = 0x00;
        SNDADPCM_create(&d, static_cast<uint8_t>(features));
        // A history that is not zero shows that filter 0 really leaves it out; any leak would move
        // the result away from 28672.
        SNDADPCM_sethistory(&d, 1000.0f, -1000.0f);
        ASSERT_EQ(SNDADPCM_init(&d, b.data(), b.size(), 28), 0);
        EXPECT_EQ(SNDADPCM_decode(&d, out.data(), 28), 28);
        EXPECT_EQ(out[0], 28672.0f);
        EXPECT_EQ(out[27], 28672.0f);
        // Filter 1, shift 12: 1, 0.9375, 0.87890625...
        std::vector<uint8_t> c(15, 0);
        // At shift 12 a residual of 1 is worth 4096 / 4096 = 1. It sits in the high half of c[1],
        // which is decoded first. The zeros after it leave pure prediction, each sample 0.9375 of
        // the last, and the exact fractions show that history is not rounded. The first sample is
        // 1 because SNDADPCM_create cleared the 28672 left by the block above.
        c[0] = 0x1C;
        c[1] = 0x10;
        SNDADPCM_create(&d, static_cast<uint8_t>(features));
        SNDADPCM_init(&d, c.data(), c.size(), 28);
        SNDADPCM_decode(&d, out.data(), 28);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[1], 0.9375f);
        EXPECT_EQ(out[2], 0.87890625f);
    }
    // A raw block gives the next block its history from its header, not its samples.
    std::vector<uint8_t> raw(61, 0);
    // A raw block takes 61 bytes: the 0xEE marker, two history values of two bytes, and 28 samples
    // of two bytes, all high byte first.
    raw[0] = 0xEE;
    raw[1] = 0x01; // s1 = 256
    raw[3] = 0x00;
    raw[4] = 0x80; // s2 = 128
    // The low byte of the last sample. Had the next block taken its history from the samples, it
    // would start at 0.9375 x 5 = 4.6875 instead of 0.9375 x 256 = 240.
    raw[5 + 2 * 27 + 1] = 5;
    std::vector<uint8_t> next(15, 0);
    next[0] = 0x1C; // y = 0.9375 s1
    raw.insert(raw.end(), next.begin(), next.end());
    SNDADPCM_create(&d, 0);
    SNDADPCM_init(&d, raw.data(), raw.size(), 56);
    EXPECT_EQ(SNDADPCM_decode(&d, out.data(), 56), 56);
    EXPECT_EQ(out[27], 5.0f);
    EXPECT_EQ(out[28], 240.0f);
    // A filter index outside the format: 28 zeros, history 0, 15 bytes on.
    std::vector<uint8_t> bad(30, 0x11);
    // The header 0x4F asks for filter 4. The second block at byte 15 uses filter 1 at shift 12
    // with residuals of 1, so it starts at exactly 1 if the history is zero and near 4688 if the
    // 5000 had survived.
    bad[0] = 0x4F;
    bad[15] = 0x1C;
    SNDADPCM_create(&d, 0);
    SNDADPCM_sethistory(&d, 5000.0f, 5000.0f);
    SNDADPCM_init(&d, bad.data(), bad.size(), 56);
    EXPECT_EQ(SNDADPCM_decode(&d, out.data(), 56), 56);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
    EXPECT_EQ(out[28], 1.0f) << "history was reset";
}

// 280 samples are ten blocks. Taking 30 decodes two blocks and leaves 26 samples waiting, and
// during that time SNDADPCM_init must refuse new data without disturbing them.
TEST_F(Codec, AdpcmPartialBlocksAndDataEnd)
{
    const std::vector<int16_t> s = testSignal(280, 440, 22050, 8000);
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult enc;
    AdpcmEncodeBlocks(s.data(), 280, &s1, &s2, false, &enc);
    SNDADPCM d;
    SNDADPCM_create(&d, 0);
    std::vector<float> out(300, -1.0f);
    SNDADPCM_init(&d, enc.bytes.data(), enc.bytes.size(), 280);
    EXPECT_EQ(SNDADPCM_decode(&d, out.data(), 30), 30);
    EXPECT_EQ(SNDADPCM_init(&d, enc.bytes.data(), enc.bytes.size(), 10), -1) << "samples still pending";
    EXPECT_EQ(SNDADPCM_decode(&d, out.data() + 30, 26), 26) << "the rest of the block from leftover";
    // Asks for 300 with 224 left. The count given to SNDADPCM_init stops the decoder at 56 + 224 =
    // 280, which also keeps the write inside the 300 floats of out.
    EXPECT_EQ(SNDADPCM_decode(&d, out.data() + 56, 300), 224);
    for (int i = 0; i < 280; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], enc.decoded[static_cast<size_t>(i)]) << i;
    // A block cut by the end of the data ends the data there, whatever the count says.
    SNDADPCM_create(&d, 0);
    // One byte short spoils the tenth block, so nine whole blocks remain.
    SNDADPCM_init(&d, enc.bytes.data(), enc.bytes.size() - 1, 280);
    std::vector<float> exact(280);
    int32_t total = 0;
    // The calls ask for 400 samples in all, so the later ones run against the end of the data and
    // must add nothing.
    for (int k = 0; k < 20; ++k)
        total += SNDADPCM_decode(&d, exact.data() + total, 20);
    EXPECT_EQ(total, SNDADPCM_capacity(enc.bytes.data(), enc.bytes.size() - 1));
    EXPECT_LT(total, 280);
}

// The encoder keeps what it expects a decoder to produce, and the decoder must match that under
// both feature values. The history is set back to zero before the second encode, since the first
// call left its final state in s1 and s2.
TEST_F(Codec, AdpcmRoutinesAndEncoderAgreeBitForBit)
{
    const std::vector<int16_t> s = testSignal(22050, 1000, 22050, 16000);
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult a, b;
    AdpcmEncodeBlocks(s.data(), static_cast<int64_t>(s.size()), &s1, &s2, false, &a);
    s1 = s2 = 0;
    AdpcmEncodeBlocks(s.data(), static_cast<int64_t>(s.size()), &s1, &s2, false, &b);
    EXPECT_EQ(a.bytes, b.bytes) << "encoding is deterministic";
    bool raw = false;
    // Blocks differ in size, so the walk has to read each header to find the next: 61 bytes after
    // 0xEE, otherwise 15.
    for (size_t at = 0; at < a.bytes.size(); at += a.bytes[at] == 0xEE ? 61 : 15)
        raw = raw || a.bytes[at] == 0xEE;
    EXPECT_TRUE(raw) << "the fixture uses the raw escape";
    for (int features : {0, 2})
    {
        SNDADPCM d;
        SNDADPCM_create(&d, static_cast<uint8_t>(features));
        SNDADPCM_init(&d, a.bytes.data(), a.bytes.size(), static_cast<int32_t>(s.size()));
        std::vector<float> out(s.size());
        int32_t at = 0;
        // The steps run 1, 8, 15, 22, 29 and on to 64, then 10, 17 and so on, falling below and
        // above the 28 samples of a block. The decoder therefore keeps stopping and resuming at
        // different places inside blocks.
        for (int32_t step = 1; at < static_cast<int32_t>(s.size()); step = step % 61 + 7)
            at += SNDADPCM_decode(&d, out.data() + at, step);
        ASSERT_EQ(at, static_cast<int32_t>(s.size()));
        EXPECT_EQ(0, std::memcmp(out.data(), a.decoded.data(), out.size() * sizeof(float))) << features;
    }
}

TEST_F(Codec, AdpcmLoopsRepeatExactly)
{
    const std::vector<int16_t> s = testSignal(3000, 440, 22050, 12000);
    // Sample 1000 is 20 samples into its block (35 x 28 = 980), so returning to the loop start
    // cannot simply mean going to a block's first byte.
    const int32_t ls = 1000, le = 2499; // loop start not a multiple of 28
    for (int layout : {0, 2})
    {
        std::vector<uint8_t> data, loop;
        AdpcmEncodeChannel(s, layout, ls, le, &data, &loop);
        SNDCODECPARAMS p = params(data, 3000, ls, le);
        p.variant = layout;
        // Layouts from 2 up bring the loop as a separate run of blocks; layout 0 leaves loopData
        // null and loops within the main data.
        if (layout >= 2)
        {
            p.loopData = loop.data();
            p.loopBytes = loop.size();
        }
        SNDNODE* n = make(10, kCodecLooping, p);
        ASSERT_NE(n, nullptr);
        const int body = le - ls + 1;
        std::vector<float> all;
        std::vector<float> out;
        // Collects the 1000 frames before the loop and three passes of 1500, in pulls of 97 that
        // do not line up with blocks or with the loop.
        while (all.size() < static_cast<size_t>(ls + 3 * body))
        {
            EXPECT_EQ(pull(n, 97, &out), 1);
            all.insert(all.end(), out.begin(), out.end());
        }
        // Passes two and three must equal the first bit for bit. Decoder history carried wrongly
        // over the wrap would change the first samples of a pass.
        for (int pass = 1; pass < 3; ++pass)
            EXPECT_EQ(0, std::memcmp(all.data() + ls, all.data() + ls + pass * body, sizeof(float) * body))
                << "layout " << layout << " pass " << pass;
        // The first pass is the straight decode of the signal.
        for (int i = 0; i < ls + body; i += 37)
            EXPECT_NEAR(all[static_cast<size_t>(i)], s[static_cast<size_t>(i)], 3000.0f) << i;
        SNDCODEC_destroy(n);
    }
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST_F(Codec, AdpcmStreamedTakesPrefixAndCarriesState)
{
    SeamScope seam;
    const std::vector<int16_t> s = testSignal(112, 440, 22050, 12000);
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult first, second;
    AdpcmEncodeBlocks(s.data(), 56, &s1, &s2, false, &first);
    // The second encode call overwrites s1 and s2, so the history at the buffer boundary has to be
    // saved first.
    const float h1 = s1, h2 = s2;
    AdpcmEncodeBlocks(s.data() + 56, 56, &s1, &s2, false, &second);
    // Layout 0: every buffer starts with its s1, s2 history, little-endian.
    auto prefixed = [](const std::vector<uint8_t>& blocks, float a, float b)
    {
        std::vector<uint8_t> v;
        for (float h : {a, b})
        {
            const int16_t x = static_cast<int16_t>(h);
            v.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x) & 0xFF));
            v.push_back(static_cast<uint8_t>(static_cast<uint16_t>(x) >> 8));
        }
        v.insert(v.end(), blocks.begin(), blocks.end());
        return v;
    };
    const std::vector<uint8_t> b1 = prefixed(first.bytes, 0, 0);
    // The prefix stores 16-bit integers. With a fraction in h1 the cast would lose it, and the
    // decoder would start the second buffer from another history than the encoder used.
    ASSERT_EQ(std::nearbyint(h1), h1);
    const std::vector<uint8_t> b2 = prefixed(second.bytes, h1, h2);
    seam.script.buffers.push_back({b1.data(), b1.size(), 56, 0});
    seam.script.buffers.push_back({b2.data(), b2.size(), 56, 1});
    std::vector<uint8_t> none;
    SNDNODE* n = make(10, kCodecStreamed, params(none, 0));
    std::vector<float> out, all;
    EXPECT_EQ(pull(n, 40, &out), 40);
    all.insert(all.end(), out.begin(), out.end());
    // This pull crosses the boundary: 16 frames from the first buffer and 24 from the second,
    // whose prefix sets the history.
    EXPECT_EQ(pull(n, 40, &out), 40);
    all.insert(all.end(), out.begin(), out.end());
    EXPECT_EQ(pull(n, 40, &out), 32);
    all.insert(all.end(), out.begin(), out.begin() + 32);
    EXPECT_EQ(out[32], 0.0f);
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ(all[static_cast<size_t>(i)], first.decoded[static_cast<size_t>(i)]);
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ(all[static_cast<size_t>(56 + i)], second.decoded[static_cast<size_t>(i)]);
    EXPECT_EQ(pull(n, 40, &out), 0);
    SNDCODEC_destroy(n);
}

TEST_F(Codec, StreamedNodesSkipBuffersTheyCannotUse)
{
    // A buffer too short for its codec is passed over within the same pull; the next one plays.
    const std::vector<int16_t> s = testSignal(56, 440, 22050, 12000);
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult blocks;
    AdpcmEncodeBlocks(s.data(), 56, &s1, &s2, false, &blocks);
    std::vector<uint8_t> adpcm = {0, 0, 0, 0}; // layout 0: s1, s2 of 0
    adpcm.insert(adpcm.end(), blocks.bytes.begin(), blocks.bytes.end());
    const std::vector<uint8_t> pcm = pcm16(56);
    const std::vector<uint8_t> shortBuffer = {1, 2, 3};
    struct Case
    {
        int codec;
        size_t unusableBytes; // of shortBuffer
        const std::vector<uint8_t>* good;
    };
    // Each bad buffer claims 56 frames but has too few bytes: none, one byte of a two-byte sample,
    // or three of the four prefix bytes. Codec 4 gets no usable buffer afterwards, so its pull
    // must empty the queue and deliver 0.
    for (const Case c : {Case{8, 0, &pcm}, Case{8, 1, &pcm}, Case{10, 3, &adpcm}, Case{4, 0, nullptr}})
    {
        SCOPED_TRACE(testing::Message() << "codec " << c.codec << ", " << c.unusableBytes << " bytes");
        SeamScope seam;
        seam.script.buffers.push_back({shortBuffer.data(), c.unusableBytes, 56, 0});
        if (c.good)
            seam.script.buffers.push_back({c.good->data(), c.good->size(), 56, 0});
        std::vector<uint8_t> none;
        SNDNODE* n = make(c.codec, kCodecStreamed, params(none, 0));
        ASSERT_NE(n, nullptr);
        std::vector<float> out;
        EXPECT_EQ(pull(n, 56, &out), c.good ? 56 : 0);
        EXPECT_TRUE(seam.script.buffers.empty());
        for (int i = 0; c.good && i < 56; ++i)
        {
            const float want = c.codec == 8 ? pcmValue(i) : blocks.decoded[static_cast<size_t>(i)];
            ASSERT_EQ(out[static_cast<size_t>(i)], want) << i;
        }
        SNDCODEC_destroy(n);
    }
}

// SNDCODEC_alloc is global, so the checks before it is restored use EXPECT, which carries on after
// a failure; an ASSERT there would leave the failing allocator in place for later tests.
TEST_F(Codec, AdpcmDecoderAllocationFailureFailsTheNode)
{
    auto* saved = SNDCODEC_alloc;
    SNDCODEC_alloc = [](uint32_t) -> void* { return nullptr; };
    std::vector<uint8_t> d(15, 0);
    SNDERR err = 0;
    SNDCODECPARAMS p = params(d, 28);
    EXPECT_EQ(SNDCODEC_create(10, kCodecOneShot, &p, &err), nullptr);
    EXPECT_EQ(err, SNDERR_NOVOICE);
    SNDCODEC_alloc = saved;
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST_F(Codec, WholeSampleDecoding)
{
    struct Case
    {
        float in;
        int16_t out;
    };
    // Conversion clamps to the 16-bit range, drops the fraction towards zero rather than rounding,
    // and turns NaN into 0.
    const Case cases[] = {{32767.6f, 32767}, {-32768.5f, -32768}, {1.9f, 1}, {-1.9f, -1}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SND_decodeto16(c.in), c.out) << c.in;
    // A length far beyond the data decodes only what the data carries.
    const std::vector<uint8_t> d = pcm16(10);
    // The value 99 marks the entries SND_decodesample must not touch.
    std::vector<int16_t> out(64, 99);
    EXPECT_EQ(
        SND_decodesample(d.data(), d.size(), nullptr, 0, 8, 0, 0, 0, 1000000, out.data(), out.size(), 8), 10);
    EXPECT_EQ(out[9], static_cast<int16_t>(pcmValue(9)));
    EXPECT_EQ(out[10], 99);
    // Loop part only when the sample loops; ids outside the table are refused.
    EXPECT_EQ(SND_decodesample(d.data(), d.size(), nullptr, 0, 8, 2, 5, 0, 10, out.data(), out.size(), 8), 4);
    EXPECT_EQ(out[0], static_cast<int16_t>(pcmValue(2)));
    EXPECT_EQ(SND_decodesample(d.data(), d.size(), nullptr, 0, 77, 0, 0, 0, 10, out.data(), out.size(), 8),
              SNDERR_NOVOICE);
    // 30 bytes hold two 15-byte ADPCM blocks, so 2 x 28 = 56 samples.
    EXPECT_EQ(SND_decodecapacity(10, 30), 56);
    EXPECT_EQ(SND_decodecapacity(4, 26), 864);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}
