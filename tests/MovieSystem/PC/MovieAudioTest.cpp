// MovieAudio over a voice stream of the sound engine, on the null device and the stepped clock: the
// buffer and its pieces, the free space returning in whole pieces, the refusals, and what is heard.
#include "MovieSystem/PC/MovieAudio.h"

#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/Snd_local.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Global because the message hook is a lambda without captures; SetUp empties it for each test.
std::vector<std::string> g_messages;

class MovieAudioTest : public ::testing::Test
{
protected:
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    // The engine runs inside these 4 MiB from SND_init until the shutdown in TearDown, so the
    // vector must not be resized in between.
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(4u << 20);
    CoreCountingMemory heap;

    void SetUp() override
    {
        g_messages.clear();
        MOVPLAY_setmessagehook([](const char* text) { g_messages.emplace_back(text); });
        SND_resetconfig_fortest();
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        // With no output thread, sound advances only when a test calls Pass, which keeps the
        // timing repeatable.
        SNDOUT_usethread(false);
        SNDCONFIG c;
        // The configuration is read first and only two fields are changed, so the others keep the
        // values the reset gave them.
        SND_getconfig(&c);
        c.channels = 2;
        c.lfe = 0;
        SND_setconfig(&c);
        ASSERT_EQ(SND_init(block.data(), static_cast<std::uint32_t>(block.size()), 0), 0);
        device.keepFrames(true);
    }
    void TearDown() override
    {
        // A test may already have shut the engine down itself, so this is done only while it still
        // runs.
        if (g_snd.running.load())
            SND_shutdown();
        SNDOUT_usethread(true);
        // The device and the clock are members of the fixture, so the engine's pointers to them
        // are withdrawn before they are destroyed.
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
        SND_resetconfig_fortest();
        MOVPLAY_setmessagehook(nullptr);
    }
    // One output pass `ms` later, then the voice stream's callbacks.
    void Pass(std::uint32_t ms = 10)
    {
        // Milliseconds become microseconds, so the default 10 advances the clock by 10,000. The
        // clock moves before the pass, and delivery comes last so that the callbacks see what this
        // pass has finished.
        clock.advanceUs(std::uint64_t{ms} * 1000);
        SNDOUT_pass();
        SNDVSTRM_deliver();
    }
};

TEST_F(MovieAudioTest, OperationsAreRefusedUntilOpenAndOpenClosesFirst)
{
    MovieAudio a(&heap);
    EXPECT_EQ(a.Start(), 0);
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(a.SetPan(0.2f), 0);
    EXPECT_EQ(a.SetRate(11025), 0);
    // While closed, the free space is 0 but the buffer size is still reported in full, so a caller
    // cannot tell from the size that the object is open.
    EXPECT_EQ(a.GetFreeSpace(), 0);
    EXPECT_EQ(a.GetBufferSize(), 32768);
    // The refused SetPan(0.2f) above has left the initial pan untouched.
    EXPECT_FLOAT_EQ(a.Pan(), 0.56f);
    ASSERT_EQ(a.Open(2), 1);
    const int slot = a.Slot();
    EXPECT_GE(slot, 0);
    EXPECT_EQ(a.GetFreeSpace(), 32768);
    // Values outside 0 to 1 are clamped, not refused: 1.5 becomes 1 and -0.2 becomes 0, and the
    // call still returns 1.
    EXPECT_EQ(a.SetPan(1.5f), 1);
    EXPECT_FLOAT_EQ(a.Pan(), 1.0f);
    EXPECT_EQ(a.SetPan(-0.2f), 1);
    EXPECT_FLOAT_EQ(a.Pan(), 0.0f);
    EXPECT_EQ(a.SetVolume(2.0f), 1);
    EXPECT_FLOAT_EQ(a.Volume(), 1.0f);
    // Opening again closes first: one buffer held, the same slot again.
    ASSERT_EQ(a.Open(2), 1);
    EXPECT_EQ(a.Slot(), slot);
    EXPECT_EQ(heap.Live(), 1u);
    EXPECT_EQ(heap.allocs.back().file, "MovieSystem\\PC\\movieaudio");
    a.Close();
    EXPECT_EQ(heap.Live(), 0u);
    EXPECT_FALSE(a.IsOpen());
}

TEST_F(MovieAudioTest, AFailedAllocationOrAnEngineThatIsNotRunningLeavesItClosed)
{
    heap.failAll = true;
    MovieAudio a(&heap);
    EXPECT_EQ(a.Open(2), 0);
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(heap.Live(), 0u);
    heap.failAll = false;
    SND_shutdown();
    ASSERT_EQ(a.Open(2), 1); // a voice stream needs no running engine
    EXPECT_EQ(a.Start(), 0) << "but its sound does";
    // A Start that fails also closes the object, so the buffer that Open allocated is released
    // without a call to Close.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(heap.Live(), 0u);
}

TEST_F(MovieAudioTest, AWritePastTheBufferEndWrapsToItsStart)
{
    MovieAudio a(&heap);
    ASSERT_EQ(a.Open(2), 1);
    ASSERT_EQ(a.Start(), 1);
    std::vector<std::uint8_t> data(40000, 0);
    EXPECT_EQ(a.Write(data.data(), 40000), 0);
    // 40,000 - 32,768 = 7,232. The write is split at the buffer's end, so it takes two of the
    // stream's 24 entries.
    EXPECT_EQ(a.WritePosition(), 7232);
    EXPECT_EQ(SNDVSTRM_freecount(a.Slot()), 24 - 2);
    EXPECT_EQ(a.GetFreeSpace(), 0) << "32,768 - 40,000 is not positive";
}

TEST_F(MovieAudioTest, APieceHoldsItsLeftSamplesThenItsRightOnes)
{
    MovieAudio a(&heap);
    ASSERT_EQ(a.Open(2), 1);
    ASSERT_EQ(a.Start(), 1);
    // The three writes take 52, 32 and 4 bytes, 88 in all, so none wraps and each piece can be
    // copied out in one go.
    for (const int frames : {13, 8, 1})
    {
        SCOPED_TRACE(frames);
        std::vector<std::int16_t> in(2 * frames);
        for (int f = 0; f < frames; ++f)
        {
            in[2 * f] = static_cast<std::int16_t>(-1000 * f - 1);
            in[2 * f + 1] = static_cast<std::int16_t>(700 * f + 32000 * (f % 2));
        }
        // Read before the write, because Write moves the position on past the piece.
        const int at = a.WritePosition();
        a.Write(in.data(), 4 * frames);
        std::vector<std::int16_t> piece(2 * frames);
        std::memcpy(piece.data(), a.Buffer() + at, 4 * std::size_t(frames));
        for (int f = 0; f < frames; ++f)
        {
            EXPECT_EQ(piece[f], in[2 * f]) << f;
            // The input alternates left and right, while the piece holds all left samples and then
            // all right ones. With 13 frames, the right sample of frame 0 stands at index 13.
            EXPECT_EQ(piece[frames + f], in[2 * f + 1]) << f;
        }
    }
}

TEST_F(MovieAudioTest, FreeSpaceReturnsOnlyInWholeFinishedPieces)
{
    MovieAudio a(&heap);
    ASSERT_EQ(a.Open(2), 1);
    ASSERT_EQ(a.SetRate(22050), 1);
    ASSERT_EQ(a.Start(), 1);
    // One write that fills the buffer from position 0 is one piece, so its space can only come
    // back as a whole.
    a.WriteSilence(32768);
    EXPECT_EQ(a.GetFreeSpace(), 0);
    // 8,192 frames at 22,050 Hz last about 372 ms: nothing returns before the piece is done.
    for (int ms = 0; ms < 300; ms += 10)
        Pass();
    EXPECT_EQ(a.GetFreeSpace(), 0);
    for (int ms = 0; ms < 200; ms += 10)
        Pass();
    // The piece's done report brings back what the voice had consumed by then: all of it, but for
    // the frames of the pass whose count is reported after it.
    EXPECT_GT(a.GetFreeSpace(), 32768 - 4 * 512);
    EXPECT_LE(a.GetFreeSpace(), 32768);
}

TEST_F(MovieAudioTest, AFullStreamShowsNoFreeSpaceAndARefusedPieceGivesItsBytesBack)
{
    MovieAudio a(&heap);
    ASSERT_EQ(a.Open(2), 1);
    ASSERT_EQ(a.Start(), 1);
    std::vector<std::uint8_t> piece(16, 1);
    // 23 pieces of 16 bytes fill only 368 bytes, so the zero below comes from the entries: one of
    // 24 is left, and a write that wraps needs two. No pass runs here, so no entry is given back.
    for (int i = 0; i < 23; ++i)
        a.Write(piece.data(), 16);
    EXPECT_EQ(a.GetFreeSpace(), 0) << "fewer than two free entries";
    a.Write(piece.data(), 16); // the last entry the ring takes
    a.Write(piece.data(), 16); // refused
    a.Write(piece.data(), 16); // refused
    EXPECT_EQ(a.RefusedPieces(), 2);
    a.Close();
    ASSERT_EQ(a.Open(2), 1);
    EXPECT_EQ(a.GetFreeSpace(), 32768);
    int notes = 0;
    for (const std::string& m : g_messages)
        notes += m.find("refused a piece") != std::string::npos ? 1 : 0;
    EXPECT_EQ(notes, 1) << "one message per movie";
}

TEST_F(MovieAudioTest, LeftAndRightHalvesAreHeardOnTheirChannels)
{
    MovieAudio a(&heap);
    ASSERT_EQ(a.Open(2), 1);
    ASSERT_EQ(a.SetRate(44100), 1);
    ASSERT_EQ(a.SetPan(0.5f), 1);
    ASSERT_EQ(a.Start(), 1);
    // A 441 Hz tone on the left, silence on the right, 4,410 frames a piece.
    std::vector<std::int16_t> frames(2 * 4410);
    int written = 0;
    for (int step = 0; step < 100; ++step)
    {
        // A piece is 17,640 bytes, so two do not fit into the 32,768-byte buffer and the next one
        // waits until the space of the last has returned.
        if (a.GetFreeSpace() >= 4410 * 4 && written < 10)
        {
            for (int f = 0; f < 4410; ++f)
                frames[2 * f] = static_cast<std::int16_t>(
                    12000 * std::sin(2 * M_PI * 441.0 * (written * 4410 + f) / 44100));
            a.Write(frames.data(), 4410 * 4);
            ++written;
        }
        Pass();
    }
    const std::vector<std::int16_t> kept = device.keptFrames();
    double left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < kept.size(); i += 2)
    {
        // Squares are summed, so the positive and negative halves of the wave do not cancel out.
        left += double(kept[i]) * kept[i];
        right += double(kept[i + 1]) * kept[i + 1];
    }
    EXPECT_GT(left, 0.0);
    // Pan 63 of 127 leaves the right channel a share of the left's level, never more.
    EXPECT_LT(right, left);
    EXPECT_EQ(a.RefusedPieces(), 0);
}

TEST(MovieAudioBinding, TheTableCallsTheObjectsOperationsInOrder)
{
    // Each method appends its name, and the number it was given if that is an integer, then
    // returns the value after the comma. The unusual answers 77 and 99 show that results travel
    // back through the table.
    struct Recorder final : IMovieAudio
    {
        std::string calls;
        int Open(int c) override { return calls += "open" + std::to_string(c) + " ", 1; }
        int Start() override { return calls += "start ", 1; }
        int Stop() override { return calls += "stop ", 1; }
        int Close() override { return calls += "close ", 1; }
        int SetPan(float) override { return calls += "pan ", 1; }
        int SetVolume(float) override { return calls += "volume ", 1; }
        int SetRate(int r) override { return calls += "rate" + std::to_string(r) + " ", 1; }
        int GetFreeSpace() override { return calls += "free ", 77; }
        int Write(const void*, int n) override { return calls += "write" + std::to_string(n) + " ", 0; }
        int WriteSilence(int n) override { return calls += "silence" + std::to_string(n) + " ", 0; }
        int GetBufferSize() override { return calls += "size ", 99; }
    } r;
    MovieAudioCallbacks t{};
    // The table's functions take the object as their first argument, so each call below passes the
    // same r that was bound here.
    MovieSystem::BindStreamCallbacks(&t, &r);
    EXPECT_EQ(t.open(&r, 2), 1);
    t.start(&r);
    t.setPan(&r, 0.5f);
    t.setVolume(&r, 1.0f);
    t.setRate(&r, 22050);
    EXPECT_EQ(t.freeSpace(&r), 77);
    t.write(&r, nullptr, 8);
    t.writeSilence(&r, 4);
    EXPECT_EQ(t.bufferSize(&r), 99);
    t.stop(&r);
    t.close(&r);
    EXPECT_EQ(r.calls, "open2 start pan volume rate22050 free write8 silence4 size stop close ");
}

} // namespace
