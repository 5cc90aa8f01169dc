/*
 * Tests the software voices on their own and then inside the null device. Voices are created
 * against a limited number of slots, filled through lock and unlock, placed, played, and mixed
 * into a 16-bit output block. Most checks call mix directly on a local array; the last test lets
 * the device do the mixing and reads the result from its kept frames. Buffer sizes and cursors are
 * in bytes, while mix counts output frames.
 */
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "Host/SoundVoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using host::SoundVoices;

// Fills a buffer's whole sample area with `v`.
void fillWith(SoundVoices& sv, int id, uint32_t bytes, int16_t v)
{
    host::VoiceRegions r{};
    // A lock from offset 0 over at most the whole buffer does not wrap, so the first region holds
    // everything and the second can be ignored.
    ASSERT_TRUE(sv.lock(id, 0, bytes, r));
    auto* p = static_cast<int16_t*>(r.first);
    for (uint32_t i = 0; i < r.firstBytes / 2; ++i)
        p[i] = v;
    ASSERT_TRUE(sv.unlock(id, r));
}

TEST(SoundVoices, SlotsAreTakenAtCreationOrWhilePlaying)
{
    SoundVoices sv;
    EXPECT_EQ(sv.create(64, 22050, host::kVoiceHardware), 0) << "no slots by default";
    sv.setSlots(2);
    const int a = sv.create(64, 22050, host::kVoiceHardware);
    const int d = sv.create(64, 22050, host::kVoiceDeferred);
    ASSERT_GT(a, 0);
    ASSERT_GT(d, 0);
    // Only the hardware voice counts here; the deferred one takes its slot in play and gives it
    // back in stop.
    EXPECT_EQ(sv.slotsInUse(), 1);
    // A duplicate of a hardware voice needs a slot of its own, which fills both.
    const int dup = sv.duplicate(a);
    ASSERT_GT(dup, 0);
    EXPECT_EQ(sv.slotsInUse(), 2);
    EXPECT_FALSE(sv.play(d, false)) << "the deferred buffer finds no free slot";
    sv.release(dup);
    EXPECT_TRUE(sv.play(d, false));
    EXPECT_EQ(sv.slotsInUse(), 2);
    EXPECT_TRUE(sv.stop(d));
    EXPECT_EQ(sv.slotsInUse(), 1);
    sv.release(a);
    sv.release(d);
    EXPECT_EQ(sv.slotsInUse(), 0);
}

TEST(SoundVoices, RefusesBadRatesAndSizes)
{
    SoundVoices sv;
    sv.setSlots(4);
    EXPECT_EQ(sv.create(64, 99, host::kVoiceDeferred), 0);
    EXPECT_EQ(sv.create(64, 48001, host::kVoiceDeferred), 0);
    EXPECT_EQ(sv.create(0, 22050, host::kVoiceDeferred), 0);
    // 100 Hz is the lowest rate accepted and 48000 the highest; 99 and 48001 above fall just
    // outside.
    const int id = sv.create(64, 100, host::kVoiceDeferred);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(sv.setFrequency(id, 48001));
    EXPECT_TRUE(sv.setFrequency(id, 48000));
    // Volume 0 is already full gain, so positive values are refused.
    EXPECT_FALSE(sv.setVolume(id, 1));
    host::VoiceRegions r{};
    // Offset 64 is one past the last byte, and 66 bytes is more than the buffer holds; both are
    // refused rather than wrapped.
    EXPECT_FALSE(sv.lock(id, 64, 2, r));
    EXPECT_FALSE(sv.lock(id, 0, 66, r));
    EXPECT_FALSE(sv.lock(99, 0, 2, r));
}

TEST(SoundVoices, LockWrapsIntoTwoRegions)
{
    SoundVoices sv;
    sv.setSlots(1);
    const int id = sv.create(32, 22050, host::kVoiceHardware);
    host::VoiceRegions r{};
    // 16 bytes from offset 24 of a 32-byte buffer are bytes 24 to 31, then 0 to 7.
    ASSERT_TRUE(sv.lock(id, 24, 16, r));
    EXPECT_EQ(r.firstBytes, 8u);
    ASSERT_NE(r.second, nullptr);
    EXPECT_EQ(r.secondBytes, 8u);
    EXPECT_FALSE(sv.lock(id, 0, 2, r)) << "one lock at a time";
    ASSERT_TRUE(sv.unlock(id, r));
    ASSERT_TRUE(sv.lock(id, 0, 32, r));
    EXPECT_EQ(r.second, nullptr);
    EXPECT_TRUE(sv.unlock(id, r));
}

TEST(SoundVoices, GainsOfVolumeAndPosition)
{
    // The lowest volume is exact silence, not the tiny gain the formula would give.
    EXPECT_EQ(SoundVoices::volumeGain(-10000), 0.0f);
    EXPECT_EQ(SoundVoices::volumeGain(0), 1.0f);
    // Volume is in hundredths of a decibel: -600 is -6 dB, or 10^(-600/2000), about 0.501.
    EXPECT_NEAR(SoundVoices::volumeGain(-600), std::pow(10.0, -0.3), 1e-6);
    struct Case
    {
        float x, z;
        int channels;
        std::vector<float> gains;
    };
    // The square root of one half: a centred voice gives each side half the power, so the squares
    // of the gains add up to 1.
    const float h = 0.70710678f;
    // Panning follows a quarter circle: the angle is pi/4 * (1 + pan), with cosine for left and
    // sine for right. A negative z moves the voice to the rear pair, which is channels 2 and 3 of
    // four but 4 and 5 of six. In the last row the direction (1, -1) has length sqrt(2), so pan is
    // 0.7071 and the gains come to about 0.228 and 0.974. Position (0, 0) has no direction and
    // counts as centred.
    const Case cases[] = {
        {1, 0, 2, {0, 1}},
        {0, 1, 2, {h, h}},
        {-1, 0, 2, {1, 0}},
        {0, 0, 2, {h, h}},
        {0.3f, 0.5f, 1, {1}},
        {0, 1, 4, {h, h, 0, 0}},
        {0, -1, 4, {0, 0, h, h}},
        {1, -1, 6, {0, 0, 0, 0, std::cos(0.78539816f * (1 + h)), std::sin(0.78539816f * (1 + h))}},
    };
    for (const Case& c : cases)
    {
        float g[6];
        SoundVoices::positionGains(c.x, c.z, c.channels, g);
        for (int k = 0; k < c.channels; ++k)
            EXPECT_NEAR(g[k], c.gains[k], 1e-5) << c.x << "," << c.z << " ch " << c.channels << " k " << k;
    }
}

TEST(SoundVoices, MixesResampledSaturatingAndStopsAtTheEnd)
{
    SoundVoices sv;
    sv.setSlots(2);
    // 10 frames at 500 Hz into a 1000 Hz output: 20 output frames, then the buffer ends.
    const int id = sv.create(20, 500, host::kVoiceDeferred);
    fillWith(sv, id, 20, 10000);
    ASSERT_TRUE(sv.setPosition(id, 1, 0, 0));
    ASSERT_TRUE(sv.play(id, false));
    uint32_t play = 0, write = 0;
    ASSERT_TRUE(sv.cursors(id, &play, &write));
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 10u) << "10 ms at 500 Hz is 5 frames";
    std::vector<int16_t> out(2 * 30, 0);
    // mix adds to what the output already holds: 30000 + 10000 would be 40000, which has to clamp
    // to 32767 instead of wrapping negative.
    out[1] = 30000;
    sv.mix(out.data(), 4, 2, 1000);
    ASSERT_TRUE(sv.cursors(id, &play, nullptr));
    EXPECT_EQ(play, 4u) << "4 output frames are 2 buffer frames";
    // Four stereo frames are 8 samples, hence the offset. Splitting the mix shows that the voice's
    // position carries over between calls.
    sv.mix(out.data() + 8, 26, 2, 1000);
    EXPECT_EQ(out[0], 0) << "left gain 0 at x = 1";
    EXPECT_EQ(out[1], 32767) << "saturated";
    EXPECT_EQ(out[3], 10000);
    EXPECT_EQ(out[2 * 18 + 1], 10000);
    // Output frame 19 falls at buffer frame 9.5, halfway between the last sample, 10000, and
    // silence.
    EXPECT_EQ(out[2 * 19 + 1], 5000) << "the last half-frame ramps toward silence";
    EXPECT_EQ(out[2 * 20 + 1], 0) << "played once: stops at its end";
    bool playing = true;
    ASSERT_TRUE(sv.playing(id, playing));
    EXPECT_FALSE(playing);
    // Reaching the end frees the slot without a call to stop.
    EXPECT_EQ(sv.slotsInUse(), 0);
}

TEST(SoundVoices, NullDeviceMixesThemAsItsCursorAdvances)
{
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    device.setVoiceSlots(3);
    ASSERT_EQ(device.create(), host::SoundCreate::Ok);
    host::SoundCaps caps{};
    ASSERT_TRUE(device.caps(caps));
    EXPECT_EQ(caps.hardware3DBuffers, 3u);
    ASSERT_TRUE(device.createPrimary(true));
    ASSERT_TRUE(device.setFormat(2, 1000));
    ASSERT_TRUE(device.createLooping(400));
    device.keepFrames(true);
    ASSERT_TRUE(device.play());
    SoundVoices& sv = device.voices();
    const int id = sv.create(200, 1000, host::kVoiceHardware);
    fillWith(sv, id, 200, 1000);
    // At x = -1 the voice is on the left only, so even samples carry 1000 and odd ones 0.
    ASSERT_TRUE(sv.setPosition(id, -1, 0, 0));
    ASSERT_TRUE(sv.play(id, true));
    device.advanceFrames(250);
    ASSERT_TRUE(device.positions(nullptr, nullptr));
    const std::vector<int16_t> kept = device.keptFrames();
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept[0], 1000);
    EXPECT_EQ(kept[1], 0);
    EXPECT_EQ(kept[2 * 249], 1000) << "looping past the buffer's end";
    uint32_t play = 0;
    ASSERT_TRUE(sv.cursors(id, &play, nullptr));
    // 250 frames through a 100-frame voice are two laps and 50 frames, or 100 bytes.
    EXPECT_EQ(play, 100u);
}

} // namespace
