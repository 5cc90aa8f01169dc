// A movie played inside a running game, as the front end's movie native plays one: the platform's
// start-up has brought the Timer up, so the movie's audio clock ticks and its sound reaches the
// sound device.
#include "GameSystem/GameRunFixture.h"

#include "Audio/GameAudio.h"
#include "MovieSystem/PC/MovieSystem.h"
#include "Platform/Timer.h"
#include "datawriters/MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace
{

struct MovieSeen
{
    bool timerRunning = false;
    std::uint32_t ticksBefore = 0;
    std::uint32_t ticksAfter = 0;
    bool tickedDuringMovie = false;
    MovieSystem::PlayResult result;
    int observed = 0;
};

constexpr int kFrames = 25; // one second

// A second of small intra frames with a mono track of a square wave at 441 Hz, 882 samples a frame.
bool WriteMovie(const std::filesystem::path& path, std::string& error)
{
    std::vector<MovieVideoChunk> video;
    MovieTrack track;
    for (int f = 0; f < kFrames; ++f)
    {
        std::vector<std::uint8_t> rgb(64 * 48 * 3, static_cast<std::uint8_t>(8 * f));
        video.push_back({"pIQT", MovieIntraEncode(rgb.data(), 64, 48, 80)});
        std::vector<std::int16_t> block(882);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::int16_t>((i / 25) % 2 ? 8000 : -8000);
        track.blocks.push_back(block);
    }
    MovieBytes bytes;
    if (!MovieBuild(video, {track}, &bytes, &error))
        return false;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

MovieSeen g_seen;
host::ScriptedSoundClock* g_soundClock = nullptr;

// The run's frame hook does not run while a movie plays, so the sound device's clock follows the
// Timer instead: 10 ms a tick, as the ticker sleeps. Without the ticker no sound is played.
void SoundClockTick(std::uintptr_t)
{
    g_soundClock->advanceUs(10000);
}

bool AfterMovieFrame(void*)
{
    ++g_seen.observed;
    g_seen.tickedDuringMovie = g_seen.tickedDuringMovie || Timer::TickCount() != g_seen.ticksBefore;
    return false;
}

TEST(MovieRun, AMovieInTheGameTicksOnTheTimerAndPlaysItsSound)
{
    GameRun run;
    std::string error;
    ASSERT_TRUE(WriteMovie(run.data / "movies" / "short.mov", error)) << error;
    run.sound.keepFrames(true);
    g_seen = MovieSeen{};
    g_soundClock = &run.soundClock;
    std::size_t keptBefore = 0;
    run.onFrame = [&](int frame)
    {
        if (frame != 2)
            return;
        keptBefore = run.sound.keptFrames().size();
        g_seen.timerRunning = Timer::Running();
        g_seen.ticksBefore = Timer::TickCount();
        Timer::Register(SoundClockTick, 0);
        MovieSystem::SetFrameObserver(AfterMovieFrame, nullptr);
        MovieSystem::StartMovie("movies\\short.mov", false);
        MovieSystem::SetFrameObserver(nullptr, nullptr);
        Timer::Unregister(SoundClockTick);
        g_seen.ticksAfter = Timer::TickCount();
        g_seen.result = MovieSystem::LastResult();
    };
    EXPECT_EQ(run.Run(), 0);
    MovieSystem::Reset();

    EXPECT_TRUE(g_seen.timerRunning) << "the platform's start-up starts the Timer";
    EXPECT_FALSE(Timer::Running()) << "the game's shutdown stops it";
    const MovieSystem::PlayResult& r = g_seen.result;
    EXPECT_TRUE(r.played);
    EXPECT_EQ(r.frames, kFrames);
    EXPECT_EQ(g_seen.observed, kFrames);
    EXPECT_TRUE(g_seen.tickedDuringMovie);
    EXPECT_TRUE(r.audioStarted);
    EXPECT_EQ(r.refusals, 0);

    // The movie's tone reached the device: some of what it played while the movie ran is sound.
    const std::vector<std::int16_t> kept = run.sound.keptFrames();
    ASSERT_GT(kept.size(), keptBefore);
    const auto loud = std::count_if(kept.begin() + static_cast<std::ptrdiff_t>(keptBefore), kept.end(),
                                    [](std::int16_t s) { return std::abs(s) > 256; });
    EXPECT_GT(loud, 1000) << "samples above the noise floor while the movie played";
}

} // namespace
