// Deterministic mutations of writer-made banks, headers and ADPCM data: every case is added, played
// and pulled a fixed number of times, then removed. None may crash, hang or touch memory outside its
// buffers (the sanitizer build checks the last), and every voice must be free afterwards.
#include "datawriters/AdpcmEncoder.h"
#include "datawriters/LpcEncoder.h"
#include "datawriters/SndBankWriter.h"

#include "SndTestFixture.h"
#include "SoundEngine/SndAdpcm.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndCodec.h"

#include <algorithm>
#include <cmath>

using SndMutation = SoundEngineTest;

namespace
{

// Both tests run this many cases, and the first also uses the number as its floor for started
// sounds.
constexpr int kCases = 2000;

// A sine of amplitude 9000 plus a ramp that climbs from 0 to 1960 and drops back every 50 samples.
// The sum stays below 11000, so the cast to 16 bits cannot overflow.
std::vector<int16_t> signal(int n)
{
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(9000 * std::sin(i * 0.13) + (i % 50) * 40));
    return s;
}

std::vector<uint8_t> sourceBank()
{
    std::vector<SndBankPatch> patches(3);
    SndBankZone a;
    a.codec = 10;
    a.channels = {signal(700)};
    // The loop ends at 100 + 500 = 600. That also fits the copy made for the stereo zone, whose
    // channels are exactly 600 samples long.
    a.loopStart = 100;
    a.loopLength = 500;
    SndBankZone b = a;
    b.variant = 2;
    b.channels = {signal(600), signal(600)};
    SndBankItem env;
    env.tag = 9;
    env.value = {2};
    b.extra.push_back(env);
    SndBankZone c;
    c.codec = 8;
    c.channels = {signal(300)};
    SndBankZone d = c;
    d.codec = 9;
    patches[0].zones = {a, c};
    patches[1].zones = {b};
    patches[2].zones = {d};
    std::vector<uint8_t> img;
    std::string error;
    SndBankWrite(patches, SndBankOptions{}, &img, &error);
    return img;
}

// One mutation chosen by the engine's generator: byte flips, a cut, or a rewritten word.
void mutate(std::vector<uint8_t>& b)
{
    // The kind is drawn before the size is looked at, so an empty buffer still uses up one number.
    // It must then return, because the draws below take a remainder by n.
    const uint32_t kind = SND_random() % 4;
    const size_t n = b.size();
    if (n == 0)
        return;
    switch (kind)
    {
        case 0:
            // One to four bytes change. The XOR value runs from 1 to 255 and never 0, so each flip
            // alters its byte, though two flips may land on the same one.
            for (uint32_t k = 1 + SND_random() % 4; k > 0; --k)
                b[SND_random() % n] ^= static_cast<uint8_t>(1 + SND_random() % 255);
            break;
        case 1:
            // The new size is 0 to n - 1: at least one byte is lost, and the buffer can become
            // empty.
            b.resize(SND_random() % n);
            break;
        case 2:
        {
            // A size word, patch offset or length-bearing word near an item gets an extreme value.
            const size_t at = SND_random() % n;
            // The random entry is drawn even when another one is picked, so this kind uses the
            // same count of numbers each time. The word goes in low byte first and is cut at the
            // end of the buffer: at n - 2 just two bytes are written.
            const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, SND_random()};
            const uint32_t v = values[SND_random() % 6];
            for (size_t i = 0; i < 4 && at + i < n; ++i)
                b[at + i] = static_cast<uint8_t>(v >> (8 * i));
            break;
        }
        default:
        {
            // The word starts at byte 8 to 23, at any alignment, and a buffer too short to hold it
            // stays unchanged.
            const size_t at = 8 + SND_random() % 16;
            if (at + 4 <= n)
            {
                // Values run from 0 to 2n, so about half are plausible offsets inside the data and
                // half point past it. With n = 1000 that is 0 to 2000.
                const uint32_t v = SND_random() % (static_cast<uint32_t>(n) * 2 + 1);
                for (size_t i = 0; i < 4; ++i)
                    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
            }
            break;
        }
    }
}

} // namespace

TEST_F(SndMutation, BanksThroughTheEngine)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 16; }), 0);
    const std::vector<uint8_t> source = sourceBank();
    // With a fixed seed the mutations come in the same order on each run, so the case number in a
    // failure message leads back to the same image.
    SND_randomseed(0x5EED);
    pass(0);
    int played = 0;
    for (int i = 0; i < kCases; ++i)
    {
        // Each case starts from the intact image, so damage does not pile up and a cut does not
        // shorten later cases. The copy lives until the end of the iteration, after the bank is
        // removed.
        std::vector<uint8_t> img = source;
        mutate(img);
        img.shrink_to_fit(); // exact size: the sanitizer sees any read past it
        int32_t h = -1;
        SND_lock();
        const SNDERR r = SNDBANK_add(&h, img.data(), img.size());
        SNDPARAMS p{};
        SND_defaultparams(&p);
        if (r >= 0)
        {
            // The source has patches 0 to 2, so index 3 also asks for one that the intact image
            // does not hold.
            for (int patch = 0; patch < 4; ++patch)
                played += SNDBANK_play(h, patch, &p) >= 0 ? 1 : 0;
        }
        SND_unlock();
        for (int k = 0; k < 3; ++k)
            pass(10);
        SND_lock();
        if (r >= 0)
        {
            EXPECT_EQ(SNDBANK_remove(h), 0);
        }
        uint16_t counts[6];
        // Looping zones do not end in three short passes, so a count of 0 shows that removing the
        // bank released its voices.
        EXPECT_EQ(SND_voicecount(counts), 0) << "case " << i;
        SND_unlock();
    }
    EXPECT_GT(played, kCases) << "most mutations still leave sounds to play";
}

TEST_F(SndMutation, HeadersAdpcmAndLinearPredictiveData)
{
    // No engine is started here, only the heap. That makes the final block count exact: whatever a
    // header read or a node leaves behind shows up there.
    std::vector<uint8_t> heap(1u << 20);
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    std::vector<SndBankItem> items;
    for (auto [tag, v] : {std::pair{0x82, 2}, std::pair{0x84, 22050}, std::pair{0x85, 900},
                          std::pair{0xA0, 10}, std::pair{0x88, 0}, std::pair{0x98, 3}})
    {
        SndBankItem it;
        it.tag = static_cast<uint8_t>(tag);
        it.value = SndBankValue(v, 4);
        items.push_back(it);
    }
    // One item list goes into two header layouts, so both are damaged from the same known content.
    const std::vector<uint8_t> pt = SndHeaderPT(items);
    const std::vector<uint8_t> gstr = SndHeaderGSTR(items);
    std::vector<uint8_t> blocks, loop;
    AdpcmEncodeChannel(signal(900), 0, -1, -1, &blocks, &loop);
    std::vector<uint8_t> lpcPlain, lpcMarked, lpcBody, none;
    LpcEncodeChannel(signal(1500), 0, -1, -1, &lpcPlain, &none);
    // Loop points 500 and 1400 yield a marked stream and a body. Both are played as variant 2
    // below, while the plain stream uses variant 0.
    LpcEncodeChannel(signal(1500), 0, 500, 1400, &lpcMarked, &lpcBody);
    SND_randomseed(0xADCB);
    std::vector<float> out(512), work(512);
    // A node that plays gives finite samples, however damaged its data (damaged ADPCM steps land a
    // little past the 16-bit range, damaged reflection coefficients make the LPC filter ring far past
    // it: the mix clamps).
    float loudest = 0.0f;
    int bad = 0;
    const auto pull = [&](SNDNODE* n, int32_t count)
    {
        // A refused call leaves nothing to inspect. The callers keep pulling the same node, so
        // calls after an error are exercised too.
        if (n->process(n, count, work.data(), out.data(), 0) < 0)
            return;
        for (int32_t j = 0; j < count; ++j)
        {
            const float v = out[static_cast<size_t>(j)];
            if (!std::isfinite(v))
                ++bad;
            else
                loudest = std::max(loudest, std::fabs(v));
        }
    };
    for (int i = 0; i < kCases; ++i)
    {
        for (const std::vector<uint8_t>* src : {&pt, &gstr})
        {
            std::vector<uint8_t> h = *src;
            mutate(h);
            h.shrink_to_fit();
            SNDFORMAT f;
            SNDPATCHRECORD rec;
            SNDSAMPLEINFO info;
            // The record is freed only after a successful read. A failed read has to clean up
            // after itself, or the block count at the end is not 0.
            if (SNDBANK_readheader(h.data(), h.size(), nullptr, &f, &rec, &info) >= 0)
                SNDBANK_freepatch(&rec);
        }
        std::vector<uint8_t> d = blocks;
        mutate(d);
        d.shrink_to_fit();
        // Length and loop points are drawn independently of each other and of the data. The loop
        // may end before it starts, for example 700 to 200, or lie past the length.
        const int32_t length = static_cast<int32_t>(SND_random() % 2000);
        const int32_t ls = static_cast<int32_t>(SND_random() % 1000);
        const int32_t le = static_cast<int32_t>(SND_random() % 1000);
        for (int mode : {kCodecOneShot, kCodecLooping})
        {
            for (int variant : {0, 2})
            {
                SNDCODECPARAMS p{};
                p.data = d.empty() ? nullptr : d.data();
                p.dataBytes = d.size();
                // Lead and loop share the same bytes and the same size.
                p.loopData = p.data;
                p.loopBytes = d.size();
                p.length = length;
                p.loopStart = ls;
                p.loopEnd = le;
                p.variant = variant;
                SNDERR err = 0;
                SNDNODE* n = SNDCODEC_create(10, mode, &p, &err);
                if (!n)
                {
                    EXPECT_LT(err, 0) << "a refused node says why";
                    continue;
                }
                // A pull asks for 1 to 512 frames, which is as much as the two work buffers hold.
                // Six pulls can run past the longest length, 1999, and so reach the end handling.
                for (int k = 0; k < 6; ++k)
                    pull(n, 1 + static_cast<int32_t>(SND_random() % 512));
                SNDCODEC_destroy(n);
            }
        }
        // Linear-predictive segments, plain and in marker mode, one-shot and looping.
        for (const std::vector<uint8_t>* src : {&lpcPlain, &lpcMarked, &lpcBody})
        {
            std::vector<uint8_t> m = *src;
            mutate(m);
            m.shrink_to_fit();
            for (int mode : {kCodecOneShot, kCodecLooping})
            {
                SNDCODECPARAMS p{};
                p.data = m.empty() ? nullptr : m.data();
                p.dataBytes = m.size();
                p.loopData = p.data;
                p.loopBytes = m.size();
                p.length = length;
                p.loopStart = ls;
                p.loopEnd = le;
                // The address tells which source is in use, as the copy being played no longer
                // does.
                p.variant = src == &lpcPlain ? 0 : 2;
                SNDERR err = 0;
                SNDNODE* n = SNDCODEC_create(4, mode, &p, &err);
                if (!n)
                {
                    EXPECT_LT(err, 0) << "a refused node says why";
                    continue;
                }
                for (int k = 0; k < 4; ++k)
                    pull(n, 1 + static_cast<int32_t>(SND_random() % 512));
                SNDCODEC_destroy(n);
            }
        }
    }
    EXPECT_EQ(bad, 0) << "samples that are not finite";
    // Without this floor the test would also pass if each node were refused or silent.
    EXPECT_GT(loudest, 1000.0f) << "mutated data still plays";
    EXPECT_EQ(SNDHEAP_blockcount(), 0);
}
