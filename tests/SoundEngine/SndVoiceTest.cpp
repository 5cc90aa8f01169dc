/*
 * Exercises voices from start to release: stealing, stale handles, fades, pitch, groups, stereo
 * pairs, inserted nodes and starts that run out of memory. Most tests start the engine through the
 * fixture, play a tone, move time on with tick() or pass(), and then compare return codes with the
 * shared state in g_snd and g_mix. The low byte of a played handle is its voice slot, which also
 * indexes the mixer channel, and the bits above it hold a serial that tells successive sounds in
 * one slot apart. Internal functions that change voices or render are called between SND_lock and
 * SND_unlock.
 */
#include "datawriters/SndBankWriter.h"

#include "SndTestFixture.h"
#include "SoundEngine/SndBackend.h"
#include "SoundEngine/SndBank.h"
#include "SoundEngine/SndHeap.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using SndVoice = SoundEngineTest;

namespace
{

// Every handle function on a stale handle: -8 and nothing changes.
void expectStale(SNDHANDLE h)
{
    const int8_t levels[36] = {};
    EXPECT_EQ(SND_stop(h), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_volume(h, 3), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_getvolume(h), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_fade(h, 3, 3), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_pitch(h, 0x800), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_setspeed(h, 0x2000), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_fxlevel(h, 0, 3), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_drylevel(h, 3), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_setdirection(h, 3, 3), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_timeleft(h), SNDERR_BADHANDLE);
    EXPECT_EQ(SND_setspeakerlevels(h, levels), SNDERR_BADHANDLE);
    // The null description does not matter here: the handle has to be rejected before the
    // description is looked at.
    EXPECT_EQ(SND_insertdsp(h, nullptr), SNDERR_BADHANDLE);
    // A stale handle counts as ended rather than as an error, so code that waits for a sound to
    // end also stops waiting once its slot has been reused.
    EXPECT_EQ(SND_hasended(h), 1);
}

} // namespace

TEST_F(SndVoice, StealingTakesTheOldestOfEqualPriority)
{
    // Four software voices are filled below, so the fifth start can succeed only by stealing.
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 4; }), 0);
    SNDHANDLE h[4];
    for (int i = 0; i < 4; ++i)
    {
        h[i] = play(50);
        ASSERT_GE(h[i], 0);
        tick(); // a later start tick for each
    }
    const SNDHANDLE newcomer = play(50);
    ASSERT_GE(newcomer, 0);
    // The newcomer lands in the slot of h[0], so the low bytes match while the serials differ.
    // That is why the old handle must now be refused although its slot is playing.
    EXPECT_EQ(newcomer & 0xFF, h[0] & 0xFF);
    expectStale(h[0]);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(SND_hasended(h[i]), 0);
}

TEST_F(SndVoice, NoStealingOfEqualsOrProtectedSounds)
{
    ASSERT_EQ(start(
                  [](SNDCONFIG& c)
                  {
                      c.softVoices = 4;
                      // With stealEqual at 0, a newcomer needs a strictly higher priority: 50
                      // against four sounds of 50 is refused, 51 is accepted.
                      c.stealEqual = 0;
                  }),
              0);
    SNDHANDLE h[4];
    for (int i = 0; i < 4; ++i)
        h[i] = play(50);
    EXPECT_EQ(play(50), SNDERR_NOVOICE);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(SND_hasended(h[i]), 0);
    EXPECT_GE(play(51), 0); // a higher priority still steals
    // The slots are emptied first so that the four sounds of priority 101 all find room. Sounds at
    // that priority are protected, so even 255 cannot displace them.
    SND_stopall();
    for (int i = 0; i < 4; ++i)
        play(101);
    EXPECT_EQ(play(255), SNDERR_NOVOICE);
}

TEST_F(SndVoice, HandleIndexBeyondTheVoiceCount)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 4; }), 0);
    const SNDHANDLE h = play(50);
    ASSERT_GE(h, 0);
    // Slot 4 is the first one past the four configured voices. The serial bits are still those of
    // a live sound, so the index itself has to be range-checked before it is used.
    expectStale((h & ~0xFF) | 4);
    expectStale((h & ~0xFF) | 200);
    expectStale(h + 0x100); // right voice, wrong serial
    // Error codes are negative and come back in place of handles, so a caller may pass one on; it
    // must be refused like a stale handle.
    expectStale(-3);
    EXPECT_EQ(SND_hasended(h), 0);
}

TEST_F(SndVoice, FadesAndVolume)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50);
    // A fade of length 0 does not act at once: the next tick brings the volume to 64 and clears
    // the fading flag.
    EXPECT_EQ(SND_fade(h, 0, 64), h & 0xFF);
    tick();
    EXPECT_EQ(SND_getvolume(h), 64);
    EXPECT_EQ(g_snd.voices[h & 0xFF].fading, 0);

    // A target of -1 fades out and then ends the sound. With a length of 10 it is still alive
    // after nine ticks, and the tenth frees the voice.
    EXPECT_GE(SND_fade(h, 10, -1), 0);
    for (int i = 0; i < 9; ++i)
        tick();
    EXPECT_EQ(SND_hasended(h), 0);
    tick();
    EXPECT_EQ(SND_hasended(h), 1);
    EXPECT_EQ(g_snd.voices[h & 0xFF].state, 0);

    const SNDHANDLE v = play(50);
    // Levels outside 0..127 would index the 128-entry tables: they are clamped.
    EXPECT_GE(SND_drylevel(v, 300), 0);
    EXPECT_EQ(g_snd.voices[v & 0xFF].dryLevel, 127);
    EXPECT_GE(SND_drylevel(v, -5), 0);
    EXPECT_EQ(g_snd.voices[v & 0xFF].dryLevel, 0);
    EXPECT_GE(SND_fxlevel(v, 0, 1000), 0);
    EXPECT_EQ(g_snd.voices[v & 0xFF].fxLevel, 127);
    EXPECT_EQ(g_snd.voices[v & 0xFF].fxSend, 0); // no effect bus yet
    EXPECT_GE(SND_drylevel(v, 127), 0);
    EXPECT_EQ(SND_volume(v, 127), 0); // already there
    EXPECT_GE(SND_fade(v, 100, 0), 0);
    EXPECT_EQ(SND_volume(v, 127), 0); // still 127 this tick: the fade goes on
    EXPECT_EQ(g_snd.voices[v & 0xFF].fading, 1);
    EXPECT_GE(SND_volume(v, 500), 0); // clamped to 127... and equal, so untouched
    // Unlike the calls that repeat the current level, a real change of volume cancels the running
    // fade, so the level stays at 20.
    EXPECT_GE(SND_volume(v, 20), 0);
    EXPECT_EQ(SND_getvolume(v), 20);
    EXPECT_EQ(g_snd.voices[v & 0xFF].fading, 0);
    EXPECT_GE(SND_fade(v, 1, 1 << 30), 0); // huge targets clamp instead of overflowing
    tick();
    EXPECT_EQ(SND_getvolume(v), 127);
}

TEST_F(SndVoice, DirectionPitchAndGain)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50);
    const int i = h & 0xFF;
    EXPECT_GE(SND_setdirection(h, 0x2000, 0x5000), 0);
    // Elevation is limited to -0x4000..0x3FFF, so 0x5000 and -0x7000 land on the two ends, while
    // the pan angle passes through unchanged.
    EXPECT_EQ(g_snd.voices[i].elevation, 0x3FFF);
    EXPECT_EQ(g_snd.voices[i].panAngle, 0x2000);
    EXPECT_GE(SND_setdirection(h, 0, -0x7000), 0);
    EXPECT_EQ(g_snd.voices[i].elevation, -0x4000);

    // The argument is in cents and 0x1000 is the unchanged rate, so 1200 more doubles the ratio
    // and 1200 less halves it.
    EXPECT_EQ(SNDVOICE_ratio(0), 0x1000);
    EXPECT_EQ(SNDVOICE_ratio(1200), 0x2000);
    EXPECT_EQ(SNDVOICE_ratio(-1200), 0x800);
    EXPECT_EQ(SNDVOICE_ratio(2400), 0x4000);
    EXPECT_NEAR(SNDVOICE_ratio(700), 0x1000 * 1.4983, 16); // a fifth, to the table's step
    const uint8_t rows[][2] = {{0, 0}, {16, 12}, {100, 80}, {200, 185}, {255, 255}};
    for (const auto& r : rows)
        EXPECT_EQ(SNDVOICE_octavetable(r[0]), r[1]);
    // The values lie close to hundredths of a decibel: level 64 of 127 is about -6 dB and gives
    // -601. Level 0 is pinned at -10000 because silence has no finite decibel value.
    const int16_t att[][2] = {{0, -10000}, {1, -4200},  {2, -3700}, {10, -2175},
                              {64, -601},  {100, -210}, {126, -7},  {127, 0}};
    for (const auto& r : att)
        EXPECT_EQ(static_cast<int16_t>(SNDVOICE_attenuation(r[0])), r[1]);
    // The table must rise strictly, so that no step up in level leaves the sound equally loud or
    // makes it quieter.
    for (int k = 1; k < 128; ++k)
        EXPECT_LT(static_cast<int16_t>(SNDVOICE_attenuation(k - 1)),
                  static_cast<int16_t>(SNDVOICE_attenuation(k)));

    // This voice stands alone, outside the engine. Envelope and volume carry 16 fraction bits,
    // hence the shifts, while velocity is a plain 0..127 value. With envelope and velocity full,
    // the volume alone sets the gain: 64/127.
    SNDVOICE v{};
    v.envLevel = 127 << 16;
    v.volume = 64 << 16;
    v.velocityVolume = 127;
    EXPECT_EQ(SNDVOICE_computegain(v), 64.0f / 127.0f);
    const int8_t curve[128] = {};
    v.gainCurve = curve; // a curve of zeros silences
    EXPECT_EQ(SNDVOICE_computegain(v), 0.0f);
}

TEST_F(SndVoice, TimeLeft)
{
    // Set before play(), which passes this frame count on to the engine.
    toneParams.frames = 88200;
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50);
    const int i = h & 0xFF;
    // Half the tone delivered: 44100 frames left at 44100 Hz.
    SNDCHANNEL& ch = g_mix.channels[i];
    reinterpret_cast<SNDTONENODE*>(ch.decoder)->k = 44100;
    // Time is counted in hundredths of a second: 44100 frames at 44100 Hz are one second, so 100.
    // Doubling the pitch below halves it to 50.
    EXPECT_EQ(SND_timeleft(h), 100);
    EXPECT_GE(SND_pitch(h, 0x2000), 0);
    EXPECT_EQ(SND_timeleft(h), 50);
    g_snd.voices[i].rateScale = 0; // would divide by zero: skipped
    EXPECT_EQ(SND_timeleft(h), SNDERR_MULTICHAN);
    g_snd.voices[i].rateScale = 0x1000;
    // By proportion, 0x10 is 1/256 of the normal pitch and would give 100 * 256 = 25600, but a
    // pitch this low reports the largest int instead.
    EXPECT_EQ(SND_pitch(h, 0x10), i);
    EXPECT_EQ(SND_timeleft(h), 0x7FFFFFFF);
}

TEST_F(SndVoice, GroupRepresentativeIsFreedWithItsGroup)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 8; }), 0);
    SNDHANDLE h[3];
    for (int k = 0; k < 3; ++k)
    {
        h[k] = play(50);
        // The group is written straight into the voices, since play() starts separate sounds. The
        // voice marked groupLast stands for the whole group through its handle.
        g_snd.voices[h[k] & 0xFF].group = 7;
    }
    g_snd.voices[h[2] & 0xFF].groupLast = 1;
    // The representative ends first: it is kept while the others play.
    SND_lock();
    SNDVOICE_finished(h[2] & 0xFF);
    SND_unlock();
    // State 2 means finished but held: the slot stays taken, so the group's handle remains valid
    // and reports that the sound has not ended.
    EXPECT_EQ(g_snd.voices[h[2] & 0xFF].state, 2);
    EXPECT_EQ(SND_hasended(h[2]), 0);
    SND_lock();
    SNDVOICE_finished(h[0] & 0xFF);
    EXPECT_EQ(g_snd.voices[h[2] & 0xFF].state, 2);
    // This is the last member still playing, so finishing it must also release the held
    // representative. Otherwise that slot would stay in use with nothing left to free it.
    SNDVOICE_finished(h[1] & 0xFF);
    SND_unlock();
    EXPECT_EQ(g_snd.voices[h[2] & 0xFF].state, 0);
    uint16_t counts[6];
    EXPECT_EQ(SND_voicecount(counts), 0);
}

TEST_F(SndVoice, GroupFunctionsActOnEverySound)
{
    ASSERT_EQ(start([](SNDCONFIG& c) { c.softVoices = 8; }), 0);
    SNDHANDLE h[3];
    for (int k = 0; k < 3; ++k)
    {
        h[k] = play(50);
        g_snd.voices[h[k] & 0xFF].group = 3;
    }
    g_snd.voices[h[2] & 0xFF].groupLast = 1;
    // Calls on the representative's handle reach the whole group: the volume of all three sounds
    // becomes 10, and one stop frees all three voices.
    EXPECT_GE(SND_volume(h[2], 10), 0);
    for (SNDHANDLE x : h)
        EXPECT_EQ(SND_getvolume(x), 10);
    EXPECT_GE(SND_stop(h[2]), 0);
    uint16_t counts[6];
    EXPECT_EQ(SND_voicecount(counts), 0);
}

TEST_F(SndVoice, PitchZeroHoldsThePosition)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50);
    // The position is read from the source node itself, so it shows what was really consumed and
    // not what the voice estimates.
    SNDNODE* source = g_mix.channels[h & 0xFF].decoder;
    for (int i = 0; i < 3; ++i)
        pass(10);
    const int32_t before = SNDSIG_position(source);
    EXPECT_GT(before, 0);
    EXPECT_EQ(SND_pitch(h, 0), h & 0xFF);
    // At pitch 0 the device buffer still has to be fed. The late-refill count is noted so that the
    // five passes below prove the source stood still without the voice missing its refills.
    const uint64_t late = device.lateRefills();
    for (int i = 0; i < 5; ++i)
        pass(10);
    EXPECT_EQ(SNDSIG_position(source), before);
    EXPECT_EQ(device.lateRefills(), late);
    EXPECT_EQ(SND_pitch(h, 0), 0); // unchanged
}

TEST_F(SndVoice, StereoSoundUsesTwoSlotsAndStopsBoth)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50, 0, 2);
    ASSERT_GE(h, 0);
    uint16_t counts[6];
    // The count is in slots, not sounds, so one stereo sound counts as two.
    EXPECT_EQ(SND_voicecount(counts), 2);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[4], 0);
    const int lead = h & 0xFF;
    const int other = g_snd.voices[lead].voiceList[1];
    // The second slot has no handle of its own and points back to the lead. It can be reached only
    // through the lead's handle, which is why stopping that handle must also clear the second
    // mixer channel.
    EXPECT_EQ(g_snd.voices[other].handle, -1);
    EXPECT_EQ(g_snd.voices[other].leader, lead);
    EXPECT_EQ(g_mix.channels[other].state, 2);
    EXPECT_EQ(SND_stop(h), lead);
    EXPECT_EQ(SND_voicecount(counts), 0);
    EXPECT_EQ(g_mix.channels[other].state, 0);
}

TEST_F(SndVoice, HardwareKindsFallBackToSoftware)
{
    device.setCaps(host::SoundCaps{44100, 16, false});
    SND_setparam(3, 8);
    // This test goes through SND_setparam, SND_setmemory and SND_open instead of start(), so it
    // supplies its own memory.
    std::vector<uint8_t> mem(1u << 20);
    SND_setmemory(0, mem.data(), static_cast<uint32_t>(mem.size()));
    ASSERT_EQ(SND_open(0), 0);
    EXPECT_EQ(g_config.hardVoices, 8);
    const SNDHANDLE h = play(50);
    ASSERT_GE(h, 0);
    // Slots below softVoices are the software ones, so a low index together with kind 0x24 shows
    // that no hardware voice was taken even though eight are configured.
    EXPECT_LT(h & 0xFF, g_config.softVoices);
    EXPECT_EQ(g_snd.voices[h & 0xFF].poolKind, 0x24);
    EXPECT_TRUE(device.primaryWith3D());
    // The engine is closed here because mem is destroyed when the test body ends, before TearDown
    // runs.
    SND_close();
}

TEST(SndVoiceKinds, PoolKindFit)
{
    EXPECT_EQ(SNDVOICE_kindfit(0x24, 0, 1), 0x24);
    EXPECT_EQ(SNDVOICE_kindfit(0x24, 0x40, 1), 0); // class not shared
    EXPECT_EQ(SNDVOICE_kindfit(0x84, 0, 2), 0);    // class 0x80 needs a mono sample
    EXPECT_EQ(SNDVOICE_kindfit(0x84, 0, 1), 0x84);
    EXPECT_EQ(SNDVOICE_kindfit(0x31, 0x02, 1), 0); // hardware buffer kinds must share
    // A fit keeps just the shared low bits: 0x33 against 0x02 narrows to 0x32, while 0x31 above
    // shares no bit with 0x02 and gives 0.
    EXPECT_EQ(SNDVOICE_kindfit(0x33, 0x02, 1), 0x32);
}

TEST_F(SndVoice, InsertedNodesAndSpeakerLevels)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50, 0x4000);
    const int i = h & 0xFF;
    SNDNODEDESC half{};
    // The size is that of the concrete node, not of SNDNODE, because construct treats the memory
    // as a SNDGAINNODE.
    half.size = sizeof(SNDGAINNODE);
    half.rank = 100;
    half.construct = [](SNDNODE* node, void*, int)
    { SNDNODE_gaininit(reinterpret_cast<SNDGAINNODE*>(node), 128); };
    half.process = [](SNDNODE* node, int32_t n, float* work, float* out, int32_t flags)
    {
        // The gain node's own processing, reached through the description.
        SNDGAINNODE probe{};
        SNDNODE_gaininit(&probe, 128);
        return probe.node.process(node, n, work, out, flags);
    };
    EXPECT_EQ(SND_insertdsp(h, &half), 0);
    // The chain is walked from the head, the end nearest the output, along in1 towards the source.
    // Rank 100 must sit at the head with the resampler directly behind it.
    const SNDNODE* n = g_mix.channels[i].head;
    while (n && n->rank != 100)
        n = n->in1;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->in1->rank, kRankResampler);
    EXPECT_EQ(n->out1, nullptr); // lowest rank: the head
    // Two interleaved 16-bit samples per frame. At 1000 Hz and 44100 Hz a cycle takes about 44
    // frames, so 256 frames hold over five cycles and are sure to contain a peak.
    std::vector<int16_t> out(2 * 256);
    void* p[1] = {out.data()};
    SND_lock();
    SNDMIX_render(p, 256);
    SND_unlock();
    // Tone of amplitude 0.5 at half gain: peaks near 8192 on the right.
    int peak = 0;
    // Odd indices are the right channel, where pan 0x4000 puts the tone. The expected peak is
    // 32768 * 0.5 * 0.5 = 8192.
    for (int f = 0; f < 256; ++f)
        peak = std::max(peak, std::abs(static_cast<int>(out[static_cast<size_t>(2 * f + 1)])));
    EXPECT_NEAR(peak, 8192, 200);

    // Levels run from 0 to 127 and become targets of 0.0 to 1.0, replacing the split that the pan
    // had set.
    const int8_t levels[36] = {0, 127};
    EXPECT_GE(SND_setspeakerlevels(h, levels), 0);
    EXPECT_EQ(g_mix.channels[i].target[0], 0.0f);
    EXPECT_EQ(g_mix.channels[i].target[1], 1.0f);
}

namespace
{

// Lists the ranks from the head of a slot's chain to its source. Comparing two such lists shows a
// node that was added, lost or moved.
std::vector<uint16_t> chainRanks(int slot)
{
    std::vector<uint16_t> ranks;
    for (const SNDNODE* n = g_mix.channels[slot].head; n; n = n->in1)
        ranks.push_back(n->rank);
    return ranks;
}

} // namespace

TEST_F(SndVoice, NodesThatCannotBeMadeLeaveAPlayingVoiceAsItWas)
{
    ASSERT_EQ(start(), 0);
    const SNDHANDLE h = play(50, 0x4000, 2);
    ASSERT_GE(h, 0);
    const int lead = h & 0xFF;
    const int other = g_snd.voices[lead].voiceList[1];
    // Chains, heap blocks and warnings are noted while the voice plays undisturbed, and the
    // failing calls below are measured against them.
    const std::vector<uint16_t> before = chainRanks(lead);
    const int32_t blocks = SNDHEAP_blockcount();
    const int32_t warnings = SNDBACK_nodewarnings();
    SNDBACKEND* be = &g_snd.backends[lead];

    // The second channel's node fails: neither channel gets one, and one warning is given.
    SNDNODEDESC gain{};
    gain.size = sizeof(SNDGAINNODE);
    gain.rank = 100;
    gain.construct = [](SNDNODE* node, void*, int)
    { SNDNODE_gaininit(reinterpret_cast<SNDGAINNODE*>(node), 128); };
    gain.process = [](SNDNODE* node, int32_t n, float* work, float* out, int32_t flags)
    {
        SNDGAINNODE probe{};
        SNDNODE_gaininit(&probe, 128);
        return probe.node.process(node, n, work, out, flags);
    };
    // Failing the second allocation lets the first channel get its node, so the call has to take
    // that one out again to keep both channels alike.
    SNDHEAP_failnth(2);
    EXPECT_EQ(SND_insertdsp(h, &gain), SNDERR_NOVOICE);
    SND_lock();
    // The second cutoff repeats the failures on the same voice, to show that a failed attempt
    // leaves nothing behind that changes the next one.
    for (const int cutoff : {1000, 2000})
    {
        // The failure is armed anew before each call. The low-pass fails on its second allocation,
        // after one node was made, and the high-pass on its first.
        SNDHEAP_failnth(2);
        be->ops.lowpass(be, cutoff);
        SNDHEAP_failnth(1);
        be->ops.highpass(be, cutoff);
    }
    SNDHEAP_failnth(0);
    SND_unlock();
    EXPECT_EQ(chainRanks(lead), before);
    EXPECT_EQ(chainRanks(other), before);
    EXPECT_EQ(g_mix.channels[lead].lowpass, nullptr);
    EXPECT_EQ(g_mix.channels[other].lowpass, nullptr);
    EXPECT_EQ(SNDHEAP_blockcount(), blocks) << "what was made before the failure is freed";
    // Five calls failed: one insert, two low-pass and two high-pass. They share a single warning,
    // so a filter that is set again and again cannot flood the log.
    EXPECT_EQ(SNDBACK_nodewarnings(), warnings + 1) << "warned once for the voice";

    // The voice plays on; with memory, the same calls give both channels their nodes.
    pass(0);
    pass(10);
    EXPECT_EQ(SND_hasended(h), 0);
    SND_lock();
    // The earlier failures must not have marked the filter as present or given up on, or this call
    // would add nothing.
    be->ops.lowpass(be, 1000);
    SND_unlock();
    EXPECT_NE(g_mix.channels[lead].lowpass, nullptr);
    EXPECT_NE(g_mix.channels[other].lowpass, nullptr);

    // A new start is reported again.
    SND_stop(h);
    // The once-only warning belongs to a start and not to the slot, so a failure on the newly
    // started sound raises the count again.
    const SNDHANDLE next = play(50);
    ASSERT_GE(next, 0);
    SND_lock();
    SNDHEAP_failnth(1);
    SNDBACKEND* nb = &g_snd.backends[next & 0xFF];
    nb->ops.highpass(nb, 500);
    SND_unlock();
    EXPECT_EQ(SNDBACK_nodewarnings(), warnings + 2);
}

// A software voice whose time-stretch node cannot be made fails its start with -9, like any other
// node's, so the next pool kind is tried; nothing it took stays allocated.
TEST_F(SndVoice, AStretchNodeThatCannotBeMadeFailsTheStart)
{
    struct Case
    {
        const char* what;
        int kindCount;
        uint16_t fallback; // the kind that plays when the software start fails; 0: none
    };
    const Case cases[] = {
        {"software kind only", 1, 0},
        {"then the decoded hardware kind", 2, 0x32},
    };
    SndBankZone z;
    z.codec = 8;
    z.channels.assign(1, std::vector<int16_t>(4000, 3000));
    SndBankItem table;
    table.tag = 0x98; // channel 0's stretch table: 200-frame segments
    // The last four bytes are 4000 in big-endian order, 0, 0, 15, 160. At 200 frames per segment
    // the 4000 frames need 20 entries, which the next line appends.
    table.value = {0, 100, 0, 0, 4000 >> 8, 4000 & 0xFF};
    table.value.insert(table.value.end(), 20, 50);
    z.extra.push_back(table);
    std::vector<uint8_t> img;
    std::string error;
    ASSERT_TRUE(SndBankWrite({SndBankPatch{{z}}}, SndBankOptions{}, &img, &error)) << error;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        device.setVoiceSlots(2);
        ASSERT_EQ(start(
                      [&c](SNDCONFIG& cfg)
                      {
                          cfg.softVoices = 8;
                          cfg.hardVoices = 2;
                          // Kinds are tried in order and kindCount decides how many: with 1, the
                          // hardware kind 0x32 is never reached.
                          cfg.poolKindCount = static_cast<uint8_t>(c.kindCount);
                          cfg.poolKinds[0] = 0x24;
                          cfg.poolKinds[1] = 0x32;
                      }),
                  0);
        int32_t bank = -1;
        SND_lock();
        ASSERT_EQ(SNDBANK_add(&bank, img.data(), img.size()), 8);
        SND_unlock();
        SNDPARAMS params{};
        SND_defaultparams(&params);
        // Taken after the bank is loaded, so the bank's own blocks are part of the baseline and
        // only what a start leaves behind would show.
        const int32_t blocks = SNDHEAP_blockcount();
        int n = 1;
        // Each round fails a later allocation of the same start. Once n exceeds the number of
        // allocations, the failure no longer fires, the start succeeds and the loop ends.
        for (; n < 32; ++n)
        {
            SCOPED_TRACE(testing::Message() << "allocation " << n);
            SND_lock();
            SNDHEAP_failnth(static_cast<uint32_t>(n));
            const SNDHANDLE h = SNDBANK_play(bank, 0, &params);
            // Read before the failure is disarmed, and while the lock is still held so that the
            // result belongs to this start.
            const bool fired = SNDHEAP_failfired();
            SNDHEAP_failnth(0);
            SND_unlock();
            if (!fired)
            {
                // With memory the software voice plays through its stretch node.
                ASSERT_GE(h, 0);
                const int first = SNDVOICE_resolve(h);
                EXPECT_EQ(g_snd.voices[first].poolKind, 0x24);
                EXPECT_NE(g_mix.channels[first].stretch, nullptr);
                SND_stop(h);
                break;
            }
            if (c.fallback == 0)
                EXPECT_EQ(h, SNDERR_NOVOICE);
            else
            {
                // With a second kind the caller sees a valid handle even though the software start
                // failed; the pool kind reveals which attempt is playing.
                ASSERT_GE(h, 0);
                EXPECT_EQ(g_snd.voices[SNDVOICE_resolve(h)].poolKind, c.fallback);
                SND_stop(h);
            }
            // Holds for both outcomes: a refused start and a fallback voice that was played and
            // stopped must bring the heap back to the baseline.
            EXPECT_EQ(SNDHEAP_blockcount(), blocks);
        }
        EXPECT_GE(n, 4) << "the codec node, the stretch node, the resampler";
        SND_lock();
        EXPECT_EQ(SNDBANK_remove(bank), 0);
        SND_unlock();
        // Shut down here and not in TearDown, because the next case starts the engine again with
        // other settings. With the bank removed as well, no block may remain.
        SND_shutdown();
        EXPECT_EQ(SNDHEAP_blockcount(), 0);
    }
}
