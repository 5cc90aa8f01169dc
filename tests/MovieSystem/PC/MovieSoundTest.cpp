// Movie sound end to end on scripted time: the player with MovieAudio over a voice stream of the sound
// engine on the null device, and the game's movie system playing the same movies. Every 10 ms of
// script time fires the movie's timer tick and then one engine pass, so nothing ever runs late and
// any silence handed to the output between two blocks is the player's own fault.
#include "MovieSystem/PC/MovieSystem.h"

#include "Platform/pc/SceneFixture.h"

#include "Audio/GameAudio.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "Host/Time.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "MovieSystem/PC/MovieAudio.h"
#include "MovieSystem/PC/MoviePlayer/MovieAudioPath.h"
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "Platform/FileStream.h"
#include "Platform/Timer.h"
#include "SoundEngine/Snd_local.h"
#include "datawriters/MovieWriter.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t kPrimingFrames = 8192; // the 32,768-byte output buffer of silence

struct SoundCase
{
    int rate;
    int blocksPerSecond;
    int lengthMs;
    int channels;
    int compression; // 0 PCM, 7 ADPCM
    bool video;
};

std::string Name(const SoundCase& c)
{
    return std::to_string(c.rate) + " Hz, " + std::to_string(c.blocksPerSecond) + " blocks/s, " +
           std::to_string(c.lengthMs) + " ms, " + (c.channels == 2 ? "stereo " : "mono ") +
           (c.compression == 7 ? "ADPCM" : "PCM") + (c.video ? "" : ", audio only");
}

// The table: every rate with every block rate, the channels, the codec, the length and the video
// turning through their values so each meets many of the others.
std::vector<SoundCase> Table()
{
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    const int blockRates[] = {10, 15, 25, 40, 50};
    const int lengths[] = {500, 1000, 2000, 3000};
    std::vector<SoundCase> cases;
    int i = 0;
    for (const int rate : rates)
        for (const int bps : blockRates)
        {
            cases.push_back({rate, bps, lengths[i % 4], 1 + i % 2, (i / 2) % 2 ? 7 : 0, (i / 3) % 2 == 0});
            ++i;
        }
    // The first movie found with a dropout: mono PCM at 16,000 Hz in 40 blocks a second.
    cases.push_back({16000, 40, 1000, 1, 0, false});
    cases.push_back({16000, 40, 2000, 1, 0, false});
    return cases;
}

struct SoundMovie
{
    MovieBytes file;
    std::vector<std::int16_t> track; // what the decoder gives: interleaved stereo, in order
};

// A tone that never reaches 0, so silence in what was played stands out.
std::int16_t Tone(std::size_t frame, int channel)
{
    const double s = 3000.0 + 2000.0 * std::sin(double(frame) * (channel ? 0.031 : 0.047));
    return static_cast<std::int16_t>(channel ? -s : s);
}

SoundMovie MakeMovie(const SoundCase& c)
{
    SoundMovie m;
    MovieAppendChunk(m.file, "SCHl", MovieAudioHeaderPayload(c.channels, c.compression, c.rate));
    const std::vector<std::uint8_t> grey(16 * 16 * 3, 100);
    const MovieBytes picture = MovieIntraEncode(grey.data(), 16, 16, 80);
    const std::uint64_t blocks = std::uint64_t(c.lengthMs) * c.blocksPerSecond / 1000;
    MovieAdpcmState history;
    std::size_t at = 0;
    for (std::uint64_t k = 0; k < blocks; ++k)
    {
        if (c.video)
            MovieAppendChunk(m.file, "pIQT", picture);
        const std::uint32_t frames = c.compression == 7
                                         ? MovieAdpcmBlockFrames(k, c.rate, c.blocksPerSecond, 1)
                                         : MovieBlockFrames(k, c.rate, c.blocksPerSecond, 1);
        std::vector<std::int16_t> samples;
        for (std::uint32_t f = 0; f < frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                samples.push_back(Tone(at + f, ch));
        at += frames;
        std::vector<std::int16_t> decoded = samples;
        const MovieBytes payload =
            c.compression == 7 ? MovieAdpcmEncode(samples.data(), frames, c.channels, &history, &decoded)
                               : MoviePcmPayload(samples.data(), frames, c.channels);
        for (std::uint32_t f = 0; f < frames; ++f)
        {
            m.track.push_back(decoded[std::size_t(f) * c.channels]);
            m.track.push_back(decoded[std::size_t(f) * c.channels + c.channels - 1]);
        }
        MovieAppendChunk(m.file, "SCDl", payload);
    }
    MovieAppendChunk(m.file, "SCEl", {});
    return m;
}

// What the device played of one movie: maybe the end of the last movie's voice, the priming's
// silence, then the tone until the movie stopped its output (the blocks still in the output's buffer
// then are not heard).
struct Heard
{
    std::size_t silentInside = 0; // silent frames between the tone's first and last frames
    std::size_t toneFrames = 0;
    double atLeast = 0; // the track less the output's buffer and a block, at the device's rate
};
Heard Listen(const host::NullSound& device, std::size_t from, const SoundCase& c, std::size_t trackFrames)
{
    const std::vector<std::int16_t> kept = device.keptFrames();
    const std::size_t frames = kept.size() / 2;
    const auto silentAt = [&](std::size_t f) { return kept[2 * f] == 0 && kept[2 * f + 1] == 0; };
    const double scale = double(device.rate()) / c.rate;
    const auto priming = static_cast<std::size_t>(kPrimingFrames * scale);
    std::size_t f = from, run = 0;
    for (; f < frames && run < priming / 2; ++f)
        run = silentAt(f) ? run + 1 : 0;
    while (f < frames && silentAt(f))
        ++f;
    Heard h;
    std::size_t last = f;
    for (std::size_t i = f; i < frames; ++i)
        if (!silentAt(i))
            last = i;
    for (std::size_t i = f; i < last; ++i)
        h.silentInside += silentAt(i);
    h.toneFrames = last - f;
    // The output is stopped once the last block is handed on, within a tick of the block before it.
    const double block = double(c.rate) / c.blocksPerSecond + 28;
    h.atLeast = (double(trackFrames) - double(kPrimingFrames) - block) * scale - 512;
    return h;
}

// Script time: every 10 ms a sleep passes fires the tick, then one pass of the engine.
class SteppedTime final : public host::Time
{
public:
    explicit SteppedTime(host::ScriptedSoundClock& sound) : m_sound(sound) {}
    std::uint32_t Milliseconds() override { return static_cast<std::uint32_t>(now); }
    std::uint64_t CycleCounter() override { return now * 1000000; }
    std::uint64_t CycleRate() override { return 1000000000; }
    std::uint64_t PerfCounter() override { return now * 1000000; }
    std::uint64_t PerfFrequency() override { return 1000000000; }
    void Sleep(std::uint32_t ms) override
    {
        for (std::uint32_t i = 0; i < ms; ++i)
        {
            if (++now % 10 != 0)
                continue;
            if (tick)
                tick(tickData);
            if (g_snd.running.load())
            {
                m_sound.advanceUs(10000);
                SNDOUT_pass();
            }
        }
    }
    bool TimerCaps() override { return false; }
    std::uint32_t BeginPeriod(std::uint32_t) override { return 0; }
    void EndPeriod(std::uint32_t) override {}
    std::uint32_t ArmOneShot(std::uint32_t, host::OneShotCallback, void*) override { return 0; }
    void CancelOneShot(std::uint32_t) override {}

    std::uint64_t now = 0;
    int (*tick)(void*) = nullptr;
    void* tickData = nullptr;

private:
    host::ScriptedSoundClock& m_sound;
};

// Passes every operation on and keeps, in order, the blocks and the silences it was handed.
class RecordingAudio final : public IMovieAudio
{
public:
    explicit RecordingAudio(IMovieAudio& out) : m_out(out) {}
    int Open(int channels) override { return m_out.Open(channels); }
    int Start() override { return m_out.Start(); }
    int Stop() override { return m_out.Stop(); }
    int Close() override { return m_out.Close(); }
    int SetPan(float pan) override { return m_out.SetPan(pan); }
    int SetVolume(float volume) override { return m_out.SetVolume(volume); }
    int SetRate(int rate) override { return m_out.SetRate(rate); }
    int GetFreeSpace() override { return m_out.GetFreeSpace(); }
    int Write(const void* data, int bytes) override
    {
        const auto* s = static_cast<const std::int16_t*>(data);
        blocks.insert(blocks.end(), s, s + bytes / 2);
        if (!blocks.empty())
            silenceBetween += pendingSilence;
        pendingSilence = 0;
        return m_out.Write(data, bytes);
    }
    int WriteSilence(int bytes) override
    {
        (blocks.empty() ? silenceBefore : pendingSilence) += std::size_t(bytes) / 4;
        return m_out.WriteSilence(bytes);
    }
    int GetBufferSize() override { return m_out.GetBufferSize(); }

    std::vector<std::int16_t> blocks; // every block's samples, in order
    std::size_t silenceBefore = 0, silenceBetween = 0, pendingSilence = 0;

private:
    IMovieAudio& m_out;
};

SteppedTime* g_time = nullptr;

const MovieHostCallbacks kSteppedHost = {
    [] { return 0; },
    [](int (*tick)(void*), void* data)
    {
        g_time->tickData = data;
        g_time->tick = tick;
    },
    [] { g_time->tick = nullptr; },
    [] { return 0; },
    []() -> std::uintptr_t { return 0; },
    [] { return 100; },
};

// One memory file for the player's file callbacks.
MovieBytes g_file;
std::size_t g_at = 0;
const MovieFileCallbacks kMemoryFile = {
    [](const char*) -> void* { return g_at = 0, &g_file; },
    [](void*, void* buffer, int bytes)
    {
        const std::size_t n = std::min(std::size_t(std::max(bytes, 0)), g_file.size() - g_at);
        std::memcpy(buffer, g_file.data() + g_at, n);
        g_at += n;
        return static_cast<int>(n);
    },
    [](void*, void* buffer, int bytes)
    {
        const std::size_t n = std::min(std::size_t(std::max(bytes, 0)), g_file.size() - g_at);
        std::memcpy(buffer, g_file.data() + g_at, n);
        g_at += n;
        return static_cast<int>(n);
    },
    [](void*, long offset, int origin)
    {
        const long base = origin == 0 ? 0 : origin == 1 ? long(g_at) : long(g_file.size());
        g_at = std::size_t(std::clamp<long>(base + offset, 0, long(g_file.size())));
        return 0;
    },
    [](void*) {},
    [](void*) { return 1; },
};

// The engine on the null device stepped by script time, for one test.
class SteppedEngine
{
public:
    SteppedEngine()
    {
        SND_resetconfig_fortest();
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        SNDOUT_usethread(false);
        device.keepFrames(true);
        host::SetTime(&time);
        g_time = &time;
    }
    ~SteppedEngine()
    {
        g_time = nullptr;
        host::SetTime(nullptr);
        SNDOUT_usethread(true);
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
        SND_resetconfig_fortest();
    }
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    SteppedTime time{clock};
};

TEST(MovieSound, EveryBlockIsHandedOnInOrderWithSilenceOnlyBeforeTheFirstAndAfterTheLast)
{
    for (const SoundCase& c : Table())
    {
        SCOPED_TRACE(Name(c));
        const SoundMovie movie = MakeMovie(c);
        SteppedEngine engine;
        std::vector<std::uint8_t> block(8u << 20);
        ASSERT_GE(SND_init(block.data(), static_cast<std::uint32_t>(block.size()), 0), 0);
        MallocMemory heap;
        MovieAudio output(&heap);
        RecordingAudio recorder(output);
        MovieAudioCallbacks table{};
        MovieSystem::BindStreamCallbacks(&table, &recorder);
        MOVPLAY_setmessagehook([](const char*) {});
        MOVPLAY_setaudiopath(MOVPLAY_movieaudiopath());
        g_file = movie.file;
        std::vector<std::uint8_t> pictures(16 * 16 * 4);
        MOVPLAYPARAMS p{};
        p.flags = MovieSystem::kMovieFlags;
        p.outputA = p.outputB = pictures.data();
        p.outputSize = pictures.size();
        p.frameCallback = [] { return 0; };
        p.host = &kSteppedHost;
        p.files = &kMemoryFile;
        p.alloc = std::malloc;
        p.free = std::free;
        p.audio = &table;
        p.audioHandle = &recorder;
        p.queueEntries = 24;
        p.videoRingSize = 1536000;
        p.audioRingSize = 307200;
        p.redBits = p.greenBits = p.blueBits = 8;
        p.redShift = 16;
        p.greenShift = 8;
        p.bitsPerPixel = 32;
        ASSERT_NE(MOVPLAY_create("m", nullptr, &p), nullptr);
        MOVPLAY_decode(&p);
        MOVPLAY_close(&p);
        MOVPLAY_setaudiopath(nullptr);
        MOVPLAY_setmessagehook(nullptr);
        output.Close();
        SND_shutdown();

        EXPECT_EQ(recorder.silenceBefore, kPrimingFrames) << "the priming, then the first block";
        EXPECT_EQ(recorder.silenceBetween, 0u) << "silence handed on between two blocks";
        EXPECT_EQ(recorder.blocks.size(), movie.track.size());
        EXPECT_TRUE(recorder.blocks == movie.track) << "the blocks handed on are the decoded track";
        const Heard heard = Listen(engine.device, 0, c, movie.track.size() / 2);
        EXPECT_EQ(heard.silentInside, 0u) << "the device played silence inside the tone";
        EXPECT_GE(double(heard.toneFrames), heard.atLeast) << "the tone was heard";
    }
}

// The game's movie system on the null back ends, its Timer slot fired by script time.
class InGameMovieSound : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        host::FilesSetDataRoot(folder.Path());
        FileStream_SetDataRoot((folder.Path() + "/").c_str());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        MOVPLAY_setmessagehook([](const char*) {});
        // The Timer's rate for the movie's host table, without its thread: script time fires the slots.
        Timer::Start(100, 0, 1);
        Timer::Shutdown();
        engine = std::make_unique<SteppedEngine>();
        SND_sethost(&engine->device, &engine->clock);
        SNDOUT_usethread(false);
        engine->time.tick = [](void*)
        {
            MovieSystem::TimerTrampoline(0);
            return 0;
        };
        char program[] = "KVT.exe";
        char* argv[] = {program};
        GameAudio::Instance().Init(1, argv);
        ASSERT_NE(GameAudio::Instance().Body(), nullptr);
        Host(GfxProfileBuilder::Standard());
        Screen().width = 256;
        Screen().height = 192;
        ASSERT_EQ(PCScreen::CreateDevice(), host::kGfxOk);
        ASSERT_TRUE(EngineTextureManager::Init(Heap()));
        EngineMaterialManager::Init(Heap());
        ASSERT_TRUE(Scene::Init(Heap()));
    }
    void TearDown() override
    {
        MovieSystem::Reset();
        GameAudio::Instance().Shutdown();
        SND_sethost(nullptr, nullptr);
        engine.reset();
        MOVPLAY_setmessagehook(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        SceneTest::TearDown();
    }
    FilesTempFolder folder;
    std::unique_ptr<SteppedEngine> engine;
};

TEST_F(InGameMovieSound, TheMoviesOfTheTablePlayWithoutADropout)
{
    for (const SoundCase& c : Table())
    {
        if (!c.video)
            continue; // the game's movies all have pictures
        SCOPED_TRACE(Name(c));
        const SoundMovie movie = MakeMovie(c);
        const std::size_t before = engine->device.keptFrames().size() / 2;
        MovieSystem::StartMovie(folder.Write("m.mov", movie.file).c_str(), false);
        ASSERT_TRUE(MovieSystem::LastResult().played);
        EXPECT_TRUE(MovieSystem::LastResult().audioStarted);
        const Heard heard = Listen(engine->device, before, c, movie.track.size() / 2);
        EXPECT_EQ(heard.silentInside, 0u) << "silent frames inside the tone";
        EXPECT_GE(double(heard.toneFrames), heard.atLeast) << "the tone was heard";
    }
}

} // namespace
