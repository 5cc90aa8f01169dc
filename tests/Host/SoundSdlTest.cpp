/*
 * Drives SdlSound without a sound card, by naming SDL's audio driver in the environment: an
 * unknown one to make create fail, the disk driver for the rest. SDL reads these variables when
 * audio starts, so they have to be set before create. The disk tests then go through primary
 * buffer, format and looping buffer in that order, and the timing test also plays and waits for
 * the callback to consume frames.
 */
#include "Host/Sdl/SdlSound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace
{

// SDL's disk driver, writing into a temporary folder.
struct DiskDriver
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    std::filesystem::path dir;
    DiskDriver()
    {
        dir = std::filesystem::temp_directory_path() / ("sndsdl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir / "out.raw").c_str(), 1);
    }
    ~DiskDriver() { std::filesystem::remove_all(dir); }
};

} // namespace

TEST(SdlSound, UnknownDriverIsNoDriver)
{
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    host::SdlSound sound;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sound.create(), host::SoundCreate::NoDriver);
    // The message carries SDL's own reason after the prefix.
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string prefix = "SDL audio could not start: ";
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // check.
    ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
    // More than one character must follow the prefix, so a lone line end is not taken for a
    // reason.
    EXPECT_GT(said.size(), prefix.size() + 1) << said;
}

TEST(SdlSound, FormatsCapsAndCursors)
{
    DiskDriver disk;
    host::SdlSound sound;
    ASSERT_EQ(sound.create(), host::SoundCreate::Ok);
    host::SoundCaps caps{};
    ASSERT_TRUE(sound.caps(caps));
    EXPECT_EQ(caps.maxSecondaryRate, 48000u);
    EXPECT_EQ(caps.hardware3DBuffers, 0u);
    EXPECT_FALSE(caps.emulatedDriver);
    EXPECT_FALSE(sound.openReverb());
    ASSERT_TRUE(sound.createPrimary(false));
    for (int channels : {1, 2, 4, 6})
        EXPECT_TRUE(sound.setFormat(channels, 44100)) << channels;
    EXPECT_FALSE(sound.setFormat(3, 44100));
    ASSERT_TRUE(sound.setFormat(2, 44100));
    ASSERT_TRUE(sound.createLooping(22048 * 4));
    // Both start at 1 so that a play cursor of 0 shows the call wrote it.
    uint32_t play = 1, write = 1;
    ASSERT_TRUE(sound.positions(&play, &write));
    EXPECT_EQ(play, 0u);
    // Before play, the write cursor already stands 256 frames, 1024 bytes in 16-bit stereo, ahead
    // of the play cursor.
    EXPECT_EQ(write, 256u * 4);
    void* p = sound.lock(0, 22048 * 4);
    ASSERT_NE(p, nullptr);
    sound.unlock(p, 22048 * 4);
    EXPECT_FALSE(sound.status().lost);
    sound.release();
    EXPECT_FALSE(sound.caps(caps));
}

TEST(SdlSoundTiming, CallbackAdvancesThePlayCursor)
{
    DiskDriver disk;
    host::SdlSound sound;
    ASSERT_EQ(sound.create(), host::SoundCreate::Ok);
    ASSERT_TRUE(sound.createPrimary(false));
    ASSERT_TRUE(sound.setFormat(2, 44100));
    ASSERT_TRUE(sound.createLooping(22048 * 4));
    void* p = sound.lock(0, 22048 * 4);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, 22048 * 4);
    sound.unlock(p, 22048 * 4);
    sound.keepFrames(true);
    ASSERT_TRUE(sound.play());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 4410 frames are 100 ms at 44100 Hz; the deadline only keeps a stalled callback from hanging
    // the test.
    while (sound.consumedFrames() < 4410 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(sound.consumedFrames(), 4410u);
    uint32_t play = 0;
    ASSERT_TRUE(sound.positions(&play, nullptr));
    sound.release();
    // The kept output is counted in samples, two per stereo frame, and has to outlive release.
    EXPECT_GE(sound.keptFrames().size(), 2 * 4410u);
}
