/*
 * Plays sounds through the null device's voice buffers and checks which kind of voice each one
 * lands on: 0x31 plays a buffer prepared when the bank was added, 0x32 decodes into a ring ahead
 * of the play position, and 0x24 is the software kind. A typical test opens the engine, adds a
 * bank under the lock and resolves the play handle to an index that serves both g_snd.voices and
 * g_snd.backends. It then calls pass() outside the lock to let time run, and looks at kept output
 * frames, buffer contents or slot counts. Start failures are provoked too, to see the next kind in
 * the list take over.
 */
#include "datawriters/SndBankWriter.h"

#include "SndTestFixture.h"
#include "SoundEngine/SndBackend.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndHeap.h"
#include "SoundEngine/SndHw.h"
#include "SoundEngine/SndVStrm.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// Hardware voices on the null device's voice buffers: 8 software voices, `hard` hardware ones.
class SndHw : public SoundEngineTest
{
protected:
    // The device gets as many voice-buffer slots as there are hardware voices unless slots says
    // otherwise. They are set before the start because the engine fits its configuration to what
    // the device offers. The order of the kinds is the order in which a start tries them: static,
    // decoded, software.
    SNDERR open(int hard, int slots = -1)
    {
        device.setVoiceSlots(slots < 0 ? hard : slots);
        return start(
            [hard](SNDCONFIG& c)
            {
                c.softVoices = 8;
                c.hardVoices = static_cast<uint8_t>(hard);
                c.poolKindCount = 3;
                c.poolKinds[0] = 0x31;
                c.poolKinds[1] = 0x32;
                c.poolKinds[2] = 0x24;
            });
    }
    // A bank of one mono PCM16 zone of `frames` samples of value `v` (flags 2: decoded kind only),
    // with the stretch table `stretch` when one is given.
    std::vector<uint8_t> bankOf(int frames, int16_t v, int flags = 0, int channels = 1,
                                const std::vector<uint8_t>& stretch = {})
    {
        SndBankZone z;
        if (!stretch.empty())
        {
            SndBankItem table;
            table.tag = 0x98; // channel 0's stretch table, inline
            table.value = stretch;
            z.extra.push_back(table);
        }
        z.codec = 8;
        z.flags = flags;
        // Every sample of every channel has the same value, so a test can compare output at any
        // position without tracking pitch or interpolation.
        z.channels.assign(static_cast<size_t>(channels),
                          std::vector<int16_t>(static_cast<size_t>(frames), v));
        SndBankPatch p;
        p.zones.push_back(z);
        std::vector<uint8_t> img;
        std::string error;
        EXPECT_TRUE(SndBankWrite({p}, SndBankOptions{}, &img, &error)) << error;
        return img;
    }
    // Takes the lock itself, so the tests call it outside their own locked sections.
    SNDHANDLE playBank(int32_t bank)
    {
        SNDPARAMS params{};
        SND_defaultparams(&params);
        SND_lock();
        const SNDHANDLE h = SNDBANK_play(bank, 0, &params);
        SND_unlock();
        return h;
    }
    // A stretch table of 200-frame segments over `frames`, every lag the whole segment (offset 100),
    // so that both 0.5 and 2.0 can be reached.
    static std::vector<uint8_t> stretchTable(uint32_t frames)
    {
        // Six bytes lead the table, the last four being the frame count with its high byte first,
        // followed by one byte per full 200-frame segment. For 11025 frames the count is 0, 0,
        // 0x2B, 0x11 and 55 segment bytes follow; the remaining 25 frames get none.
        std::vector<uint8_t> t = {0,
                                  100,
                                  static_cast<uint8_t>(frames >> 24),
                                  static_cast<uint8_t>(frames >> 16),
                                  static_cast<uint8_t>(frames >> 8),
                                  static_cast<uint8_t>(frames)};
        t.insert(t.end(), frames / 200, 100);
        return t;
    }
    int hardInUse()
    {
        uint16_t counts[6] = {};
        SND_voicecount(counts);
        // Entry 4 counts the voices in use in the hardware range.
        return counts[4];
    }
};

TEST_F(SndHw, WithoutVoiceBuffersOnlySoftwareKindsRemain)
{
    device.setVoiceSlots(0);
    SND_setparam(3, 4);
    SND_setmemory(0, block.data(), static_cast<uint32_t>(block.size()));
    SNDCONFIG c = config();
    EXPECT_EQ(c.maxHardVoices, 0);
    ASSERT_EQ(SND_open(0), 0);
    c = config();
    EXPECT_EQ(c.hardVoices, 0);
    // Kinds that need voice buffers are dropped and the list closes up, which puts the software
    // kind at index 0.
    ASSERT_EQ(c.poolKindCount, 1);
    EXPECT_EQ(c.poolKinds[0], 0x24);
    SND_setparam(3, 0);
}

TEST_F(SndHw, StaticVoicePlaysItsPreparedBufferAndEndsByPolling)
{
    ASSERT_EQ(open(4), 0);
    const std::vector<uint8_t> img = bankOf(2205, 8000);
    int32_t bank = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
    SND_unlock();
    const SNDHANDLE h = playBank(bank);
    ASSERT_GE(h, 0);
    const int first = SNDVOICE_resolve(h);
    EXPECT_EQ(g_snd.voices[first].poolKind, 0x31);
    EXPECT_GE(first, 8) << "a voice of the hardware range";
    EXPECT_EQ(hardInUse(), 1);
    // Recording is switched on before the first pass so that the start of the sample is kept.
    device.keepFrames(true);
    int passes = 0;
    // The limit of 40 passes turns a voice that never ends into a failed check instead of a hang.
    while (hardInUse() > 0 && passes < 40)
    {
        pass(10);
        ++passes;
    }
    // 0.1 s of sample; a finished static voice is found on one of the next four passes.
    EXPECT_GE(passes, 10);
    EXPECT_LE(passes, 16);
    const std::vector<int16_t> kept = device.keptFrames();
    // Kept frames are interleaved stereo, hence the factor 2. The 2205 source frames become about
    // 4410 output frames, so frame 2000 lies well inside the sound, where 8000 * 0.7071 gives
    // 5657.
    ASSERT_GT(kept.size(), 2000u * 2);
    // Ahead, both channels at 0.7071, volume 0 dB.
    EXPECT_NEAR(kept[2 * 2000], 5657, 2);
    EXPECT_NEAR(kept[2 * 2000 + 1], 5657, 2);
    // A moved bank keeps its prepared buffers under the new image's keys.
    std::vector<uint8_t> moved(img.size());
    // Prepared buffers are looked up by address in the bank image. After the move the old address
    // must find nothing, and a new play must still get the static kind, which shows that the
    // buffers were kept and not lost.
    ASSERT_EQ(SNDBANK_move(moved.data(), bank, moved.size()), 0);
    EXPECT_EQ(SNDHW_slotfind(img.data()), nullptr);
    const SNDHANDLE again = playBank(bank);
    ASSERT_GE(again, 0);
    EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(again)].poolKind, 0x31);
    SND_lock();
    // The second voice is still playing here, so removal has to end it as well as release the
    // buffers.
    EXPECT_EQ(SNDBANK_remove(bank), 0);
    SND_unlock();
    EXPECT_EQ(device.voices().slotsInUse(), 0);
    EXPECT_EQ(SNDHW_slotfind(moved.data()), nullptr);
}

TEST_F(SndHw, DecodedVoiceWriteAheadPitchAndTail)
{
    ASSERT_EQ(open(4), 0);
    const std::vector<uint8_t> img = bankOf(4410, 1000, 0x2);
    int32_t bank = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
    SND_unlock();
    const SNDHANDLE h = playBank(bank);
    ASSERT_GE(h, 0);
    const int first = SNDVOICE_resolve(h);
    EXPECT_EQ(g_snd.voices[first].poolKind, 0x32);
    EXPECT_EQ(SNDHW_prefill_fortest(first), 2192) << "100 ms at 22050 Hz cut to a multiple of 16";
    // The start itself has already filled the ring this far, before any pass has run.
    EXPECT_EQ(SNDHW_writepos_fortest(first), 2192);
    SNDBACKEND* be = &g_snd.backends[first];
    SND_lock();
    // The pitch value is unchanged; only the write-ahead is worked out again, this time without
    // the rounding to 16.
    be->ops.pitch(be, g_snd.voices[first].finalPitch);
    EXPECT_EQ(SNDHW_prefill_fortest(first), 2205) << "the pitch call recomputes it uncut";
    const int buffer = SNDHW_buffer_fortest(first);
    // Extreme pitches are held to the range the voice buffers take: 48000 Hz at the top and 100 Hz
    // at the bottom.
    be->ops.pitch(be, 0xFFFF);
    EXPECT_EQ(device.voices().frequency(buffer), 48000u);
    be->ops.pitch(be, 1);
    EXPECT_EQ(device.voices().frequency(buffer), 100u);
    // The original pitch has to come back, or the pass counts below would not hold.
    be->ops.pitch(be, g_snd.voices[first].finalPitch);
    be->ops.latency(be, 100);
    be->ops.fxsend(be, 32767); // no reverb set: nothing happens
    SND_unlock();
    // The source holds 200 ms; the voice plays the write-ahead out after its end, then ends.
    int passes = 0;
    while (hardInUse() > 0 && passes < 100)
    {
        pass(10);
        ++passes;
    }
    // 200 ms of source and about 100 ms of write-ahead make 30 passes of 10 ms, and the bounds
    // leave room for polling.
    EXPECT_GE(passes, 28);
    EXPECT_LE(passes, 36);
    SND_lock();
    SNDBANK_remove(bank);
    SND_unlock();
    EXPECT_EQ(device.voices().slotsInUse(), 0);
}

TEST_F(SndHw, FillWrapsIntoTwoRegionsAndCopiesOneFrameRegions)
{
    ASSERT_EQ(open(2), 0);
    const std::vector<uint8_t> img = bankOf(4410, 1234, 0x2);
    int32_t bank = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
    SND_unlock();
    const SNDHANDLE h = playBank(bank);
    ASSERT_GE(h, 0);
    const int first = SNDVOICE_resolve(h);
    const int buffer = SNDHW_buffer_fortest(first);
    host::SoundVoices& sv = device.voices();
    struct Case
    {
        int32_t at, n;
    };
    // Frame 16383 is the last of the ring, so 2 frames split into one at the end and one at the
    // start, and the write position becomes 1. From 16370, 32 frames split into 14 and 18, and the
    // position becomes 18.
    for (const Case c : {Case{16383, 2}, Case{16370, 32}})
    {
        SND_lock();
        EXPECT_EQ(SNDHW_fill_fortest(first, c.at, c.n), c.n);
        EXPECT_EQ(SNDHW_writepos_fortest(first), (c.at + c.n) % kHwRingFrames);
        SND_unlock();
        host::VoiceRegions r{};
        // The device counts in bytes, 2 per mono frame. Its lock wraps at the same place, so a
        // missing second region would mean the case did not test the wrap.
        ASSERT_TRUE(sv.lock(buffer, static_cast<uint32_t>(c.at) * 2, static_cast<uint32_t>(c.n) * 2, r));
        ASSERT_NE(r.second, nullptr);
        std::vector<int16_t> got(static_cast<size_t>(c.n));
        std::memcpy(got.data(), r.first, r.firstBytes);
        // The second region goes right behind the first, which restores the order in which the
        // frames were written.
        std::memcpy(reinterpret_cast<uint8_t*>(got.data()) + r.firstBytes, r.second, r.secondBytes);
        sv.unlock(buffer, r);
        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ(got[static_cast<size_t>(i)], 1234) << "at " << c.at << " frame " << i;
    }
    SND_stop(h);
}

TEST_F(SndHw, StartErrorsAndFallbacks)
{
    ASSERT_EQ(open(2), 0);
    // A stereo sample cannot play in hardware: the software kind takes it.
    const std::vector<uint8_t> st = bankOf(2205, 100, 0, 2);
    int32_t bank = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank, st.data(), st.size()), 8);
    SND_unlock();
    SNDHANDLE h = playBank(bank);
    ASSERT_GE(h, 0);
    EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(h)].poolKind, 0x24);
    SND_stop(h);

    // The back-end start's own refusals.
    const int16_t key = 0;
    SNDSTART s{};
    s.sampleRate = 22050;
    // Index 8 is the first voice after the 8 software ones, matching the back end used below.
    s.leader = 8;
    s.channelCount = 1;
    s.codec = 8;
    s.length = 1;
    // The address of key does two jobs: it is the sample data and the name under which a prepared
    // buffer is looked up.
    s.channel[0].data = &key;
    s.channel[0].dataBytes = sizeof(key);
    SND_lock();
    SNDBACKEND* be = &g_snd.backends[8];
    s.channelCount = 2;
    EXPECT_EQ(SNDHW_start(be, 0x31, s), SNDERR_MULTICHAN);
    s.channelCount = 1;
    EXPECT_EQ(SNDHW_start(be, 0x31, s), SNDERR_NOHWBUFFER) << "never prepared";
    // An entry with no buffer behind it gets the start past the lookup, so it fails one step later
    // and with a different error than before.
    SNDHWKEY* k = SNDHW_slotalloc(&key);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(SNDHW_start(be, 0x31, s), SNDERR_NOVOICE) << "prepared without a buffer";
    SNDHW_slotfree(&key);
    EXPECT_EQ(SNDHW_slotfind(&key), nullptr);
    s.codec = 77;
    EXPECT_EQ(SNDHW_start(be, 0x32, s), SNDERR_NOVOICE) << "codec outside the table";
    // A failed start must not leave a partly built chain on the back end, where a later start
    // would find it.
    EXPECT_EQ(be->hwChain, nullptr) << "nothing kept";
    SND_unlock();

    // With every voice-buffer slot taken, a decoded start fails and the software kind plays it.
    const std::vector<uint8_t> mono = bankOf(2205, 100, 0x2);
    int32_t bank2 = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank2, mono.data(), mono.size()), 8);
    SND_unlock();
    host::SoundVoices& sv = device.voices();
    // These two take both slots. The bank added before them holds none, because its flag rules out
    // the static kind and so no buffer was prepared.
    const int hog1 = sv.create(64, 22050, host::kVoiceHardware);
    const int hog2 = sv.create(64, 22050, host::kVoiceHardware);
    ASSERT_GT(hog2, 0);
    h = playBank(bank2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(h)].poolKind, 0x24);
    SND_stop(h);
    sv.release(hog1);
    sv.release(hog2);
}

// Registration returns an index from 1 to 255, with 0 meaning failure. All 255 entries fit
// although the device has just two voice slots, so the table size is the limit here and not the
// slots.
TEST_F(SndHw, StaticTableHoldsTwoHundredFiftyFive)
{
    ASSERT_EQ(open(2), 0);
    const std::vector<int16_t> data(16, 500);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    SND_lock();
    std::vector<int> got;
    for (int i = 0; i < 256; ++i)
        got.push_back(SNDHW_register(8, 22050, 16, 0, 0, 0, bytes, 32, nullptr, 0));
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[254], 255);
    EXPECT_EQ(got[255], 0) << "only indices 1 to 255";
    EXPECT_EQ(SNDHW_register(16, 22050, 16, 0, 0, 0, bytes, 32, nullptr, 0), 0) << "table full anyway";
    for (int i = 1; i <= 255; ++i)
        SNDHW_release(i);
    // The table is empty again, so this 0 can only come from the codec. The same call above would
    // have failed for lack of room in any case.
    EXPECT_EQ(SNDHW_register(16, 22050, 16, 0, 0, 0, bytes, 32, nullptr, 0), 0) << "codec without a decoder";
    EXPECT_EQ(SNDHW_register(77, 22050, 16, 0, 0, 0, bytes, 32, nullptr, 0), 0);
    // A looping sample keeps only its loop part.
    const int loop = SNDHW_register(8, 22050, 16, 4, 11, 0, bytes, 32, nullptr, 0);
    // Getting index 1 again shows that the releases made the entries reusable.
    EXPECT_EQ(loop, 1);
    SNDHW_release(loop);
    SND_unlock();
    EXPECT_EQ(device.voices().slotsInUse(), 0);
}

TEST_F(SndHw, SpeedStretchesDecodedVoicesOnly)
{
    ASSERT_EQ(open(2), 0);
    constexpr int kFrames = 11025; // 0.5 s at 22050 Hz, played at 44100 Hz
    const std::vector<uint8_t> table = stretchTable(kFrames);
    const std::vector<int16_t> samples(kFrames, 8000);
    // Output frames from the first sounding one to the last.
    const auto soundingFrames = [this](size_t from)
    {
        const std::vector<int16_t> kept = device.keptFrames();
        size_t first = 0, last = 0;
        bool any = false;
        // The offset from and the index i count interleaved samples, and i / 2 turns them into
        // frames. Silence inside the sound still counts, as only the first and last non-zero
        // frames matter, and a silent recording gives 0.
        for (size_t i = from; i < kept.size(); ++i)
        {
            if (kept[i] == 0)
                continue;
            first = any ? first : i / 2;
            last = i / 2;
            any = true;
        }
        return any ? static_cast<double>(last - first + 1) : 0.0;
    };
    device.keepFrames(true);

    // A decoded voice fed by a voice stream, its patch carrying the stretch table.
    struct Case
    {
        // A factor on the playing time in steps of 1/4096: 0x1000 leaves it alone, 0x2000 doubles
        // it and 0x800 halves it. At 0x1000 the length is already 2.0, because 22050 Hz is played
        // at 44100 Hz.
        uint16_t speed;
        double length; // output frames per source frame
    };
    for (const Case c : {Case{0x1000, 2.0}, Case{0x2000, 4.0}, Case{0x800, 1.0}})
    {
        SCOPED_TRACE(testing::Message() << "speed 0x" << std::hex << c.speed);
        // The stream slot lives in this memory, so it must be destroyed, as happens at the end of
        // the loop body, before the vector goes away.
        std::vector<uint8_t> memory(SNDVSTRM_memsize(4));
        const int32_t slot =
            SNDVSTRM_create(nullptr, nullptr, 0, memory.data(), static_cast<uint32_t>(memory.size()));
        ASSERT_GE(slot, 0);
        SNDPATCHRECORD patch{};
        patch.sampleFlags = 0x2;
        patch.velocityVolume = 127;
        patch.fxSend = 127;
        patch.stretch[0] = const_cast<uint8_t*>(table.data());
        patch.stretchBytes[0] = static_cast<uint32_t>(table.size());
        const SNDFORMAT format{22050, 1, 8};
        SNDPARAMS params{};
        SND_defaultparams(&params);
        // Frames from earlier cases stay in the recording, so each case measures from where it
        // began.
        const size_t from = device.keptFrames().size();
        const SNDHANDLE h = SNDVSTRM_start(slot, &format, &patch, &params);
        ASSERT_GE(h, 0);
        EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(h)].poolKind, 0x32);
        SNDVSTRMBUFFER b{};
        b.frames = kFrames;
        b.data[0] = reinterpret_cast<const uint8_t*>(samples.data());
        b.bytes[0] = samples.size() * 2;
        ASSERT_GE(SNDVSTRM_submit(slot, &b), 0);
        // Set before the first pass, so that the factor applies to the sound from its beginning.
        SNDVSTRM_setspeed(slot, c.speed);
        // The longest case gives 11025 * 4 = 44100 frames, or 1 s, which fits into 150 passes of
        // 10 ms.
        for (int i = 0; i < 150; ++i)
            pass(10);
        // The last two segments (800 output frames) cannot follow the factor.
        EXPECT_NEAR(soundingFrames(from), kFrames * c.length, 800);
        SNDVSTRM_stop(slot);
        SNDVSTRM_destroy(slot);
    }

    // A bank's ADPCM zone on the decoded kind: the zone's stretch table reaches the chain.
    {
        SndBankZone z;
        z.codec = 10;
        z.flags = 0x2;
        z.channels.assign(1, samples);
        SndBankItem t;
        t.tag = 0x98;
        t.value = table;
        z.extra.push_back(t);
        std::vector<uint8_t> adpcm;
        std::string error;
        ASSERT_TRUE(SndBankWrite({SndBankPatch{{z}}}, SndBankOptions{}, &adpcm, &error)) << error;
        int32_t bank = -1;
        SND_lock();
        ASSERT_EQ(SNDBANK_add(&bank, adpcm.data(), adpcm.size()), 8);
        SND_unlock();
        const size_t from = device.keptFrames().size();
        const SNDHANDLE h = playBank(bank);
        ASSERT_GE(h, 0);
        SNDBACKEND* be = &g_snd.backends[SNDVOICE_resolve(h)];
        EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(h)].poolKind, 0x32);
        SND_lock();
        // A bank voice has no stream slot to set the speed on, so the back end's operation is
        // called directly.
        be->ops.speed(be, 0x2000);
        SND_unlock();
        for (int i = 0; i < 150 && hardInUse() > 0; ++i)
            pass(10);
        EXPECT_EQ(hardInUse(), 0) << "the voice ends";
        EXPECT_NEAR(soundingFrames(from), kFrames * 4.0, 800);
        SND_lock();
        SNDBANK_remove(bank);
        SND_unlock();
    }

    // A static voice has no speed operation: it plays its prepared buffer at its length.
    const std::vector<uint8_t> img = bankOf(kFrames, 8000, 0, 1, table);
    int32_t bank = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
    SND_unlock();
    const size_t from = device.keptFrames().size();
    const SNDHANDLE h = playBank(bank);
    ASSERT_GE(h, 0);
    const int first = SNDVOICE_resolve(h);
    EXPECT_EQ(g_snd.voices[first].poolKind, 0x31);
    // The pointer is null for this kind, so code that calls the operation has to test it first.
    EXPECT_EQ(g_snd.backends[first].ops.speed, nullptr);
    for (int i = 0; i < 100 && hardInUse() > 0; ++i)
        pass(10);
    EXPECT_EQ(hardInUse(), 0);
    // Nothing is stretched here, so the tolerance is 2 frames and not the 800 used above.
    EXPECT_NEAR(soundingFrames(from), kFrames * 2.0, 2);
    SND_lock();
    SNDBANK_remove(bank);
    SND_unlock();
}

// Fails each allocation of a voice start in turn and expects the sound to play on the other kind,
// with no block left over from the abandoned attempt. A last part does the same to filters added
// while a voice plays.
TEST_F(SndHw, AFailedAllocationTriesTheNextKind)
{
    struct Case
    {
        uint16_t kinds[2];
        bool stretch;
        uint16_t fallback; // the kind that plays when the first one's start fails
    };
    // One case fails a software start and falls back to the decoded kind. The other goes the
    // opposite way, with a stretch table so that the chain holds a stretch node.
    const Case cases[] = {
        {{0x24, 0x32}, false, 0x32},
        {{0x32, 0x24}, true, 0x24},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "first kind 0x" << std::hex << c.kinds[0]);
        device.setVoiceSlots(2);
        ASSERT_EQ(start(
                      [&c](SNDCONFIG& cfg)
                      {
                          cfg.softVoices = 8;
                          cfg.hardVoices = 2;
                          cfg.poolKindCount = 2;
                          cfg.poolKinds[0] = c.kinds[0];
                          cfg.poolKinds[1] = c.kinds[1];
                      }),
                  0);
        const std::vector<uint8_t> img =
            bankOf(2205, 500, 0, 1, c.stretch ? stretchTable(2205) : std::vector<uint8_t>{});
        int32_t bank = -1;
        SND_lock();
        ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
        SND_unlock();
        SNDPARAMS params{};
        SND_defaultparams(&params);
        // With both cutoffs set the start has to build two filter nodes, which gives more
        // allocations to fail.
        params.lowpass = 4000;
        params.highpass = 200;
        // Taken with the bank loaded, so it is the level to which the heap must return after each
        // stop.
        const int32_t blocks = SNDHEAP_blockcount();
        int n = 1;
        // The loop ends at the first n whose failure never fires, which is one more than the
        // number of allocations a start makes. Four allocations therefore end it at n = 5.
        for (; n < 64; ++n)
        {
            SND_lock();
            SNDHEAP_failnth(static_cast<uint32_t>(n));
            const SNDHANDLE h = SNDBANK_play(bank, 0, &params);
            const bool fired = SNDHEAP_failfired();
            // The last round leaves the hook armed, so it is switched off before other code can
            // allocate.
            SNDHEAP_failnth(0);
            SND_unlock();
            ASSERT_GE(h, 0) << "allocation " << n;
            // If the failure fired, the first kind's start was given up and the next kind plays;
            // otherwise the first kind must have been used.
            EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(h)].poolKind, fired ? c.fallback : c.kinds[0])
                << "allocation " << n;
            SND_stop(h);
            EXPECT_EQ(SNDHEAP_blockcount(), blocks) << "allocation " << n;
            if (!fired)
                break;
        }
        EXPECT_GE(n, 5) << "codec node, resampler or stretch node, and two filters";
        SND_lock();
        EXPECT_EQ(SNDBANK_remove(bank), 0);
        SND_unlock();
        // The next case opens the engine with other kinds, so this one is closed completely and
        // checked for leftovers.
        SND_shutdown();
        EXPECT_EQ(SNDHEAP_blockcount(), 0) << "the heap is empty after shutdown";
        EXPECT_EQ(device.voices().slotsInUse(), 0);
    }

    // A decoded voice whose filter cannot be made later plays on without it, with one warning.
    ASSERT_EQ(open(2), 0);
    const std::vector<uint8_t> img = bankOf(2205, 500, 0x2);
    int32_t bank = -1;
    SND_lock();
    ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
    SND_unlock();
    const SNDHANDLE h = playBank(bank);
    ASSERT_GE(h, 0);
    SNDBACKEND* be = &g_snd.backends[SNDVOICE_resolve(h)];
    const int32_t blocks = SNDHEAP_blockcount();
    const int32_t warnings = SNDBACK_nodewarnings();
    SND_lock();
    for (const int cutoff : {3000, 4000})
    {
        // The hook fires just once, so it is armed anew before each call. Two cutoffs and two
        // filters make four failed attempts, yet the warning count may rise only by one.
        SNDHEAP_failnth(1);
        be->ops.lowpass(be, cutoff);
        SNDHEAP_failnth(1);
        be->ops.highpass(be, cutoff);
    }
    SNDHEAP_failnth(0);
    SND_unlock();
    // An unchanged count shows that the failed attempts left no node behind.
    EXPECT_EQ(SNDHEAP_blockcount(), blocks);
    EXPECT_EQ(SNDBACK_nodewarnings(), warnings + 1);
    pass(0);
    pass(10);
    // Only about 10 ms of the 100 ms sample have passed, so the voice must still be playing.
    EXPECT_EQ(SND_hasended(h), 0);
    SND_stop(h);
}

} // namespace
