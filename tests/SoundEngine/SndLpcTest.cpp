// Linear-predictive codec: bit-level fields written by the field writer, the decoder's bounds, and
// the encoder against the decoder.
#include "datawriters/LpcEncoder.h"

#include "SoundEngine/SndHeap.h"
#include "SoundEngine/SndLpc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

std::vector<int16_t> tone(int n, double f = 440, double amp = 12000)
{
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * f * i / 22050.0)));
    return s;
}

// A frame whose coefficients are all 0 (6-bit index 0 and 5-bit index 16 both give 0).
SNDLPCFIELDS flatFrame()
{
    SNDLPCFIELDS f{};
    for (auto& k : f.k5)
        k = 16;
    return f;
}

// Runs a segment through a new decoder in pieces of `block` samples and returns exactly what came
// out. A segment that ends early therefore shows as a shorter vector, which the callers compare
// with the count they asked for.
std::vector<float> decodeAll(const std::vector<uint8_t>& bytes, int32_t samples, bool markers, int block = 97)
{
    SNDLPC d;
    SNDLPC_create(&d);
    // The flag and the marker mode are set between create and init because init already reads the
    // header: PulseCodesReadAsWritten checks the threshold straight after it, before any decode.
    d.headerFlag = 1;
    SNDLPC_setmarkers(&d, markers ? 1 : 0);
    EXPECT_EQ(SNDLPC_init(&d, bytes.data(), bytes.size(), samples), 0);
    // The 1000 spare samples leave room for a whole block when a call starts near the end, so
    // `block` must not exceed 1000.
    std::vector<float> out(static_cast<size_t>(samples) + 1000);
    int32_t at = 0;
    // Bounds the loop in case decode keeps returning samples. One sample a call needs 5001 calls
    // for 5000 samples, which still fits; a longer segment at block 1 would need a higher bound.
    for (int k = 0; k < 10000; ++k)
    {
        const int32_t got = SNDLPC_decode(&d, out.data() + at, block);
        if (got == 0)
            break;
        at += got;
    }
    out.resize(static_cast<size_t>(at));
    return out;
}

} // namespace

// Sets the header values by a direct call and synthesizes from hand-filled fields, so the
// arithmetic is tested without any bit reading.
TEST(SndLpc, HeaderTableAndFlatFrame)
{
    SNDLPC d;
    SNDLPC_create(&d);
    SNDLPC_header(&d, 0, 0, 0, 0);
    EXPECT_EQ(d.threshold, 32);
    EXPECT_EQ(d.gain[0], 8.0f);
    EXPECT_EQ(d.gain[1], 8.0f * 1.04f);
    EXPECT_EQ(SNDLPC_R(16), -0.750198f);
    EXPECT_EQ(SNDLPC_R(47), 0.724405f);
    EXPECT_EQ(SNDLPC_R(32), 0.0f);
    // All-zero coefficients pass the excitation unchanged; pitch gain 15 is 1.0.
    SNDLPCFIELDS f = flatFrame();
    // Gain index 0 stands for 8.0, so a pulse of 3 becomes 3 * 8 = 24 at the first sample.
    f.sub[0].pulse[0] = 3;
    // Sub-block 1 has no pulses of its own. What sounds at sample 108 is sample 0 fetched back by
    // the pitch delay at full gain.
    f.sub[1].pitchIndex = 15;
    SNDLPC_synthesize(&d, f);
    // sig keeps kLpcHistory older samples in front of the current frame, so frame sample i lies at
    // kLpcHistory + i.
    EXPECT_EQ(d.sig[kLpcHistory + 0], 24.0f);
    EXPECT_EQ(d.sig[kLpcHistory + 1], 0.0f);
    EXPECT_EQ(d.sig[kLpcHistory + 108], 24.0f) << "pitch delay 108 repeats the first pulse";
}

// Writes one frame for each case with the field writer, decodes it, and compares the first
// sub-block of 108 samples with the pulses put in. The other three sub-blocks stay zero and fill
// the frame to 432.
TEST(SndLpc, PulseCodesReadAsWritten)
{
    // Escape then 1,1,0 and sign 1 gives +9; escape then 0 and sign 0 gives -7; a zero run of 70
    // from position 100 writes the 8 zeros left; the simple code gives 0, -2, +2.
    struct Case
    {
        const char* what;
        std::vector<int32_t> pulses;
        bool entropy;
    };
    std::vector<int32_t> a(108, 0), b(108, 1), c(108, 0);
    a[0] = 9;
    a[1] = -7;
    a[2] = 6;
    a[3] = -1;
    // A long escape: by the rule above the magnitude starts at 7 and grows by one for each 1 bit,
    // so 100 takes 93 ones before the closing 0 and the sign.
    a[50] = 100;
    for (int i = 100; i < 108; ++i)
        b[static_cast<size_t>(i)] = 0;
    // The simple code has no other values than 0, -2 and +2, so this case must not use any other
    // pulse.
    c[1] = -2;
    c[2] = 2;
    const Case cases[] = {
        {"escapes and small values", a, true}, {"a run cut at the end", b, true}, {"simple", c, false}};
    for (const Case& k : cases)
    {
        LpcBitWriter w;
        // A third header value of 0 gives threshold 32 and 15 gives 17. The entropy case then has
        // k6[0] = 0 below its threshold, the simple case k6[0] = 32 above it.
        LpcPutHeader(w, 0, k.entropy ? 0 : 15, 0, 0);
        SNDLPCFIELDS f = flatFrame();
        f.k6[0] = k.entropy ? 0 : 32; // both give a coefficient of 0
        // Copies the full pulse array, so a case vector with fewer than 108 entries would be read
        // past its end.
        std::memcpy(f.sub[0].pulse, k.pulses.data(), sizeof(f.sub[0].pulse));
        LpcPutFrame(w, f, k.entropy, false);
        SNDLPC d;
        SNDLPC_create(&d);
        d.headerFlag = 1;
        SNDLPC_setmarkers(&d, 0);
        ASSERT_EQ(SNDLPC_init(&d, w.bytes.data(), w.bytes.size(), 432), 0);
        EXPECT_EQ(d.threshold, k.entropy ? 32 : 17) << k.what;
        std::vector<float> out(432);
        ASSERT_EQ(SNDLPC_decode(&d, out.data(), 432), 432) << k.what;
        // Zero coefficients and zero pitch gain leave pulse times gain: 9 comes out as 72, -7 as
        // -56. The products are exact in float, hence the exact comparison.
        for (int i = 0; i < 108; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)],
                      8.0f * static_cast<float>(k.pulses[static_cast<size_t>(i)]))
                << k.what << " at " << i;
    }
    // The bit patterns themselves.
    LpcBitWriter w;
    // An escape of 8 bits, then 1,1,0 and the sign for 9 make 12 bits; -7 would take 10.
    LpcPutEscape(w, 0, 9);
    EXPECT_EQ(w.bitCount(), 8u + 4u);
    EXPECT_EQ(w.bytes[0], 0x7F) << "11111110 read least significant bit first";
}

TEST(SndLpc, PatchesAreClippedAndLagsBeyondTheHistoryAreZero)
{
    // Offset -5 with 10 values may touch samples 0 to 4 only, offset 430 only 430 and 431, and a
    // count of 0 nothing at all.
    for (auto [offset, count] : {std::pair{-5, 10}, std::pair{430, 10}, std::pair{100, 0}})
    {
        LpcBitWriter w;
        w.byte(0xEE); // marker: a patch follows the first frame
        LpcPutHeader(w, 0, 0, 0, 0);
        SNDLPCFIELDS f = flatFrame();
        f.sub[0].lag = 255; // older than the history: counts as 0
        // Full pitch gain lets any value fetched for the too-old lag reach the output
        // undiminished, where the zero check would catch it.
        f.sub[0].pitchIndex = 15;
        LpcPutFrame(w, f, true, false);
        LpcPutPatch(w, static_cast<int16_t>(offset), std::vector<int16_t>(static_cast<size_t>(count), 1234));
        w.byte(0);
        LpcPutFrame(w, flatFrame(), true, false);
        w.byte(0);
        // Asks for an allocation without spare capacity, so that a read past the last byte leaves
        // the block and a memory checker can notice it.
        w.bytes.shrink_to_fit();
        const std::vector<float> out = decodeAll(w.bytes, 864, true);
        ASSERT_EQ(out.size(), 864u) << "reading moves past the whole patch";
        for (int i = 0; i < 432; ++i)
        {
            const bool patched = i >= offset && i < offset + count;
            EXPECT_EQ(out[static_cast<size_t>(i)], patched ? 1234.0f : 0.0f) << offset << " " << i;
        }
    }
    // Bits past the end end the segment.
    LpcBitWriter w;
    LpcPutHeader(w, 0, 0, 0, 0);
    LpcPutFrame(w, flatFrame(), true, false);
    LpcPutFrame(w, flatFrame(), true, false);
    // Three bytes fewer leave the second frame incomplete. It is dropped whole: 432 samples come
    // out of the 864 asked for, not a partial frame.
    std::vector<uint8_t> cut(w.bytes.begin(), w.bytes.end() - 3);
    EXPECT_EQ(decodeAll(cut, 864, false).size(), 432u);
}

// The decoded tone against the source samples themselves (not the encoder's own reconstruction): more
// than 30 dB of signal to error, the same samples whatever the block size of the decode.
TEST(SndLpc, EncodedToneDecodesCloseToItsSourceInAnyBlockSize)
{
    // 5000 is not a multiple of 432: eleven frames cover 4752 samples and the twelfth supplies
    // only 248, so the cut inside the last frame is tested too.
    const std::vector<int16_t> s = tone(5000);
    for (bool markers : {false, true})
    {
        SCOPED_TRACE(markers);
        std::vector<float> rec, rec2;
        const std::vector<uint8_t> a = LpcEncodeSegment(s.data(), 5000, markers, &rec);
        const std::vector<uint8_t> b = LpcEncodeSegment(s.data(), 5000, markers, &rec2);
        EXPECT_EQ(a, b) << "encoding is deterministic";
        // One sample a call is the finest split and serves as the reference for the larger blocks.
        const std::vector<float> whole = decodeAll(a, 5000, markers, 1);
        ASSERT_EQ(whole.size(), s.size());
        double err = 0, sig = 0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            err += std::pow(whole[i] - s[i], 2);
            sig += std::pow(static_cast<double>(s[i]), 2);
        }
        // 30 dB means the summed squared error is below a thousandth of the signal's summed
        // squares.
        EXPECT_GT(10 * std::log10(sig / err), 30.0);
        // 97 does not divide the 432-sample frame, and 512 is longer than a frame, so calls both
        // stop inside frames and run across their borders.
        for (int block : {97, 512})
        {
            const std::vector<float> out = decodeAll(a, 5000, markers, block);
            ASSERT_EQ(out.size(), whole.size());
            EXPECT_EQ(0, std::memcmp(out.data(), whole.data(), out.size() * sizeof(float))) << block;
        }
    }
}

TEST(SndLpc, NodesOneShotLoopAndIdsShareEverything)
{
    // The nodes live inside this vector, so they have to be destroyed before it goes out of scope;
    // the block count at the end confirms that they were.
    std::vector<uint8_t> heap(1u << 20);
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    const std::vector<int16_t> s = tone(3000);
    std::vector<uint8_t> data, loop;
    LpcEncodeChannel(std::vector<int16_t>(s.begin(), s.begin() + 1000), 0, -1, -1, &data, &loop);
    std::vector<float> work(512), outs[2];
    for (int id : {4, 22})
    {
        SNDCODECPARAMS p{};
        p.data = data.data();
        p.dataBytes = data.size();
        p.length = 1000;
        SNDERR err = 0;
        SNDNODE* n = SNDCODEC_create(id, kCodecOneShot, &p, &err);
        ASSERT_NE(n, nullptr);
        std::vector<float> out(512);
        // Success is 1 here, not a sample count, even for the last block, which is padded: 512 +
        // 488 = 1000, so samples 488 to 511 are zeros.
        EXPECT_EQ(n->process(n, 512, work.data(), out.data(), 0), 1);
        std::vector<float>& all = outs[id == 4 ? 0 : 1];
        all = out;
        EXPECT_EQ(n->process(n, 512, work.data(), out.data(), 0), 1);
        for (int i = 488; i < 512; ++i)
            EXPECT_EQ(out[static_cast<size_t>(i)], 0.0f);
        all.insert(all.end(), out.begin(), out.end());
        // The position stops at the sound's length of 1000 and leaves out the 24 padding samples.
        // create fills in p.position, which starts out null.
        EXPECT_EQ(p.position(n), 1000);
        // The end is reported by the call after the last data, so the padded block is still heard.
        EXPECT_EQ(n->process(n, 512, work.data(), out.data(), 0), -1);
        SNDCODEC_destroy(n);
    }
    EXPECT_EQ(outs[0], outs[1]) << "ids 4 and 22 decode alike";
    // Loop: every pass of the body decodes the same.
    LpcEncodeChannel(s, 0, 1000, 2499, &data, &loop);
    SNDCODECPARAMS p{};
    // The parameters hold plain pointers into data and loop, so neither vector may be refilled
    // while this node lives. The one-shot nodes were destroyed before the second encoding.
    p.data = data.data();
    p.dataBytes = data.size();
    p.loopData = loop.data();
    p.loopBytes = loop.size();
    p.length = 3000;
    p.loopStart = 1000;
    // loopEnd is inclusive: 2499 - 1000 + 1 gives a body of 1500 samples.
    p.loopEnd = 2499;
    SNDERR err = 0;
    SNDNODE* n = SNDCODEC_create(4, kCodecLooping, &p, &err);
    ASSERT_NE(n, nullptr);
    std::vector<float> all, out(300);
    // Runs through the 1000 samples before the loop and three passes of the body. Blocks of 300 do
    // not line up with the loop's end at 2500, so the jump back happens inside a block.
    while (all.size() < 1000 + 3 * 1500)
    {
        n->process(n, 300, work.data(), out.data(), 0);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(0, std::memcmp(all.data() + 1000, all.data() + 2500, 1500 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(all.data() + 2500, all.data() + 4000, 1500 * sizeof(float)));
    SNDCODEC_destroy(n);
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}

TEST(SndLpc, HalfGridRunsAndFill)
{
    // A run of 70 from the 50th coded position writes the 5 coded positions left; fill bit 1 keeps
    // the other positions at 0.
    std::vector<int32_t> pulses(108, 0);
    // Phase 1 codes the odd positions 1 to 107, 54 in all. The first 49, up to position 97, cycle
    // through -2 to 2; the five from 99 on stay zero for the run to cover.
    for (int i = 0; i < 49; ++i)
        pulses[static_cast<size_t>(1 + 2 * i)] = (i % 5) - 2;
    LpcBitWriter w;
    // The 1 here goes with the last argument true of LpcPutFrame below; the full-grid tests pass 0
    // and false.
    LpcPutHeader(w, 1, 0, 0, 0);
    SNDLPCFIELDS f = flatFrame();
    f.sub[0].phase = 1;
    f.sub[0].fill = 1;
    std::memcpy(f.sub[0].pulse, pulses.data(), sizeof(f.sub[0].pulse));
    for (int s = 1; s < 4; ++s)
        f.sub[s].fill = 1;
    LpcPutFrame(w, f, true, true);
    const std::vector<float> out = decodeAll(w.bytes, 432, false);
    ASSERT_EQ(out.size(), 432u);
    for (int i = 0; i < 108; ++i)
        EXPECT_EQ(out[static_cast<size_t>(i)], 8.0f * static_cast<float>(pulses[static_cast<size_t>(i)]))
            << i;
}

namespace
{

// A queue of stream buffers for the two hooks. data, frames and continuation are parallel, indexed
// by next, and reported sums what the node says it has consumed.
struct Buffers
{
    std::vector<std::vector<uint8_t>> data;
    std::vector<int32_t> frames, continuation;
    size_t next = 0;
    int32_t reported = 0;
};
// The hooks are lambdas without captures and reach the test's queue through this pointer, so it
// must be set before the node first pulls.
Buffers* g_buffers = nullptr;

} // namespace

TEST(SndLpc, StreamedNodeCarriesStateAcrossContinuations)
{
    std::vector<uint8_t> heap(1u << 20);
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    // One request of two buffers: the second continues the first without a header, so its frames
    // follow the first's state. Each buffer's first byte is not read.
    const std::vector<int16_t> s = tone(864 * 2);
    std::vector<float> rec;
    const std::vector<uint8_t> whole = LpcEncodeSegment(s.data(), 864 * 2, true, &rec);
    // In marker mode every frame ends at a byte boundary: split after the second frame's marker.
    SNDLPC probe;
    SNDLPC_create(&probe);
    probe.headerFlag = 1;
    SNDLPC_init(&probe, whole.data(), whole.size(), 864 * 2);
    std::vector<float> tmp(864);
    SNDLPC_decode(&probe, tmp.data(), 864);
    // Decoding two whole frames leaves next just past the marker it has already read, so one step
    // back gives the first byte of the second buffer.
    const size_t split = probe.next - 1; // the marker of the third frame
    Buffers b;
    b.data.push_back({0});
    b.data[0].insert(b.data[0].end(), whole.begin(), whole.begin() + static_cast<long>(split));
    b.data.push_back({0});
    b.data[1].insert(b.data[1].end(), whole.begin() + static_cast<long>(split), whole.end());
    b.frames = {864, 864};
    b.continuation = {0, 1};
    g_buffers = &b;
    // The hooks are global, so the old ones are kept and put back for the tests that follow.
    const auto savedNext = SNDCODEC_nextbuffer;
    const auto savedConsumed = SNDCODEC_consumed;
    SNDCODEC_nextbuffer = [](int, int, SNDSTREAMBUF* out)
    {
        // The buffer handed out points into the queue's own vectors, which therefore have to
        // outlive the node's use of them. An empty queue returns false, and the node then runs
        // dry.
        Buffers& q = *g_buffers;
        if (q.next >= q.data.size())
            return false;
        *out = {q.data[q.next].data(), q.data[q.next].size(), q.frames[q.next], q.continuation[q.next]};
        ++q.next;
        return true;
    };
    SNDCODEC_consumed = [](int, int, int32_t n) { g_buffers->reported += n; };
    SNDCODECPARAMS p{};
    p.variant = 2;
    SNDERR err = 0;
    SNDNODE* n = SNDCODEC_create(22, kCodecStreamed, &p, &err);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(p.position, nullptr) << "a streamed linear-predictive voice has no position";
    std::vector<float> out(300), work(300), all;
    // Six pulls of 300 offer 1800 places for the 1728 samples. Only the r samples delivered are
    // kept, as a pull may be short.
    for (int k = 0; k < 6; ++k)
    {
        const int32_t r = n->process(n, 300, work.data(), out.data(), 0);
        all.insert(all.end(), out.begin(), out.begin() + r);
    }
    ASSERT_EQ(all.size(), rec.size());
    // Compared with the encoder's own reconstruction of the unsplit segment, so a decoder state
    // reset at the second buffer would show as a difference.
    EXPECT_EQ(0, std::memcmp(all.data(), rec.data(), sizeof(float) * all.size()));
    EXPECT_EQ(n->process(n, 300, work.data(), out.data(), 0), 0) << "dry: nothing, and no end";
    EXPECT_EQ(b.reported, 864 * 2);
    // The node goes first, while the hooks and the queue still exist; after that the hooks are
    // restored and the pointer cleared.
    SNDCODEC_destroy(n);
    SNDCODEC_nextbuffer = savedNext;
    SNDCODEC_consumed = savedConsumed;
    g_buffers = nullptr;
}
