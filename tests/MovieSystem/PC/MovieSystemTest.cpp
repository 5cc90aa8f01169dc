// The game's movie system on the null graphics back end and the null window: the parameter block,
// the texture and material, what each frame uploads and draws, skips and quits, the refusals, the
// wait for a lost device, the audio objects and the timer trampoline.
#include "MovieSystem/PC/MovieSystem.h"

#include "Platform/pc/SceneFixture.h"

#include "Audio/GameAudio.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "Platform/FileStream.h"
#include "SoundEngine/Snd_local.h"
#include "datawriters/MovieWriter.h"
#include "support/CoreTestMemory.h"
#include "support/FilesTestDouble.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace
{

std::vector<std::string> g_messages;

bool Said(const std::string& part)
{
    for (const std::string& m : g_messages)
        if (m.find(part) != std::string::npos)
            return true;
    return false;
}

// A movie of intra frames whose pixel (x, y) of frame f is a gradient moved by f; sizes may change
// from frame to frame. With audio: one mono PCM track of a 440 Hz tone.
std::vector<std::uint8_t> Movie(const std::vector<std::pair<int, int>>& sizes, bool audio)
{
    std::vector<MovieVideoChunk> video;
    MovieTrack track;
    for (std::size_t f = 0; f < sizes.size(); ++f)
    {
        const int w = sizes[f].first, h = sizes[f].second;
        std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
                p[0] = static_cast<std::uint8_t>(x + 8 * f);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>((x + y) / 2);
            }
        video.push_back({"pIQT", MovieIntraEncode(rgb.data(), w, h, 80)});
        std::vector<std::int16_t> block(882);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::int16_t>(8000 * ((i / 25) % 2 ? 1 : -1));
        track.blocks.push_back(block);
    }
    std::vector<MovieTrack> tracks;
    if (audio)
        tracks.push_back(track);
    MovieBytes out;
    std::string error;
    EXPECT_TRUE(MovieBuild(video, tracks, &out, &error)) << error;
    return out;
}

std::vector<std::pair<int, int>> Frames(int count, int w, int h)
{
    return std::vector<std::pair<int, int>>(std::size_t(count), {w, h});
}

// What the observer saw of each frame.
struct Seen
{
    int frames = 0;
    std::function<bool(int frame)> onFrame; // true stops the movie
};

bool Observe(void* user)
{
    Seen& s = *static_cast<Seen*>(user);
    const int frame = ++s.frames;
    return s.onFrame && s.onFrame(frame);
}

// The input poll: pressed in the poll of frame `pressAt` (1-based).
int g_pressAt = -1;
int g_polls = 0;
bool Poll()
{
    return ++g_polls == g_pressAt;
}

TbAudioBody* const kBody = reinterpret_cast<TbAudioBody*>(std::uintptr_t{0x1000});

class MovieSystemTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        host::FilesSetDataRoot(folder.Path());
        FileStream_SetDataRoot((folder.Path() + "/").c_str());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        g_messages.clear();
        MOVPLAY_setmessagehook([](const char* text) { g_messages.emplace_back(text); });
        g_pressAt = -1;
        g_polls = 0;
        MovieSystem::SetInputPoll(Poll);
        MovieSystem::SetFrameObserver(Observe, &seen);
    }
    void TearDown() override
    {
        MovieSystem::Reset();
        MOVPLAY_setmessagehook(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        SceneTest::TearDown();
    }
    // The device windowed at w x h, the managers and the scene on the RENDER heap.
    void Device(int w = 256, int h = 192)
    {
        Host(GfxProfileBuilder::Standard());
        Screen().width = w;
        Screen().height = h;
        ASSERT_EQ(PCScreen::CreateDevice(), host::kGfxOk);
        dev = gfx->device();
        ASSERT_TRUE(EngineTextureManager::Init(Heap()));
        EngineMaterialManager::Init(Heap());
        ASSERT_TRUE(Scene::Init(Heap()));
    }
    std::string Write(const std::vector<std::uint8_t>& bytes, const char* name = "m.mov")
    {
        return folder.Write(name, bytes);
    }
    host::NullGfxTexture* DeviceTexture() const
    {
        EngineTexture* t = MovieSystem::Texture();
        return t ? static_cast<host::NullGfxTexture*>(t->deviceTexture) : nullptr;
    }

    FilesTempFolder folder;
    Seen seen;
};

TEST_F(MovieSystemTest, TheBlockTextureAndMaterialAreTheGamesAndGoAwayAfterTheMovie)
{
    Device();
    const std::string file = Write(Movie(Frames(3, 512, 512), false));
    const int textures = EngineTextureManager::TextureCount();
    const int materials = EngineMaterialManager::Count();
    seen.onFrame = [&](int frame)
    {
        if (frame != 1)
            return false;
        const MOVPLAYPARAMS& p = MovieSystem::Params();
        EXPECT_EQ(p.flags, 0x840983u);
        EXPECT_EQ(p.videoRingSize, 1536000);
        EXPECT_EQ(p.audioRingSize, 307200);
        EXPECT_EQ(p.queueEntries, 24);
        EXPECT_EQ(p.bitsPerPixel, 32);
        EXPECT_EQ(p.redShift, 16);
        EXPECT_EQ(p.greenShift, 8);
        EXPECT_EQ(p.blueShift, 0);
        EXPECT_EQ(p.outputSize, 1048576u);
        EXPECT_EQ(p.outputA, p.outputB);
        EXPECT_EQ(p.contrast, 100);
        EngineTexture* t = MovieSystem::Texture();
        EXPECT_TRUE(TextureHandleValid(t));
        EXPECT_EQ(std::string(t->name).rfind("MovieTex", 0), 0u) << t->name;
        EXPECT_EQ(t->width, 512);
        EXPECT_EQ(t->height, 512);
        EXPECT_EQ(t->pixels, p.outputA);
        const EngineMaterial* m = EngineMaterialManager::Get(MovieSystem::Material());
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(EngineMaterialManager::Count(), materials + 1);
        EXPECT_EQ(EngineTextureManager::TextureCount(), textures + 1);
        return false;
    };
    MovieSystem::Play(kBody, file.c_str(), false);
    EXPECT_EQ(seen.frames, 3);
    EXPECT_TRUE(MovieSystem::LastResult().played);
    EXPECT_EQ(MovieSystem::Texture(), nullptr);
    EXPECT_EQ(MovieSystem::Material(), -1);
    EXPECT_EQ(EngineTextureManager::TextureCount(), textures);
    EXPECT_EQ(EngineMaterialManager::Count(), materials);
    // One quad of two triangles a frame (the profile's frame texture adds its own copy).
    EXPECT_EQ(Count("drawIndexedPrimitive 4 0 4 0 2"), 3);
    // Windowed: the window is raised after the movie.
    EXPECT_EQ(std::count(window.calls().begin(), window.calls().end(), "raise"), 1);
}

TEST_F(MovieSystemTest, EveryFrameRowLandsOnATextureRowAndTheQuadCoversTheFrame)
{
    struct Case
    {
        int w, h;
        int du, dv; // texture coordinates of the far corner, 1/4096 units
    } cases[] = {{512, 512, 4096, 4096}, {512, 384, 4096, 3072}, {352, 288, 2816, 2304}, {16, 16, 128, 128}};
    Device(640, 480);
    for (const Case& c : cases)
    {
        const std::string file = Write(Movie(Frames(2, c.w, c.h), false));
        seen = Seen{};
        seen.onFrame = [&](int)
        {
            const MOVPLAYPARAMS& p = MovieSystem::Params();
            host::NullGfxTexture* t = DeviceTexture();
            EXPECT_NE(t, nullptr);
            if (!t)
                return true;
            const std::vector<std::uint8_t>& bytes = t->levelBytes(0);
            const auto* work = static_cast<const std::uint8_t*>(p.outputA);
            for (int r = 0; r < c.h; r += 7)
                EXPECT_EQ(std::memcmp(bytes.data() + std::size_t(r) * t->pitch(0),
                                      work + std::size_t(r) * p.pitch, std::size_t(c.w) * 4),
                          0)
                    << c.w << "x" << c.h << " row " << r;
            return false;
        };
        MovieSystem::Play(kBody, file.c_str(), false);
        EXPECT_EQ(seen.frames, 2) << c.w;
        EngineVertex v[4];
        MovieSystem::FrameQuad(640, 480, c.w, c.h, v);
        const float xs[4] = {-0.5f, -0.5f, 639.5f, 639.5f}, ys[4] = {-0.5f, 479.5f, 479.5f, -0.5f};
        for (int i = 0; i < 4; ++i)
        {
            std::uint32_t packed = 0;
            std::memcpy(&packed, &v[i].u, 4);
            EXPECT_EQ(v[i].x, xs[i]);
            EXPECT_EQ(v[i].y, ys[i]);
            EXPECT_FLOAT_EQ(v[i].z, 0.1f);
            EXPECT_EQ(v[i].colour, 0xFF808080u);
            EXPECT_EQ(packed & 0xFFFF, i >= 2 ? std::uint32_t(c.du) : 0u) << c.w << " vertex " << i;
            EXPECT_EQ(packed >> 16, i == 1 || i == 2 ? std::uint32_t(c.dv) : 0u) << c.h << " vertex " << i;
        }
    }
}

TEST_F(MovieSystemTest, PicturesThatDoNotFitTheTextureAreRefusedWithTheirSize)
{
    struct Case
    {
        std::vector<std::pair<int, int>> sizes;
        int frames;        // seen by the observer
        const char* named; // in a message
        bool created;      // the player opened it
    } cases[] = {
        {Frames(2, 640, 480), 0, "640x480", false}, // larger than the work buffer: the player refuses
        {Frames(2, 576, 320), 0, "576x320", true},  // fits the buffer, wider than the texture
        {Frames(2, 256, 1024), 0, "256x1024", true},
        {{{64, 64}, {64, 64}, {528, 64}, {64, 64}}, 2, "528x64", true}, // a later frame stops the movie
    };
    Device();
    const int textures = EngineTextureManager::TextureCount();
    for (const Case& c : cases)
    {
        g_messages.clear();
        seen = Seen{};
        const std::string file = Write(Movie(c.sizes, false));
        MovieSystem::Play(kBody, file.c_str(), false);
        EXPECT_EQ(seen.frames, c.frames) << c.named;
        EXPECT_TRUE(Said(c.named)) << c.named;
        EXPECT_EQ(MovieSystem::LastResult().refused, c.created) << c.named;
        EXPECT_FALSE(MovieSystem::LastResult().played && c.frames == 0) << c.named;
        EXPECT_EQ(EngineTextureManager::TextureCount(), textures) << c.named;
        EXPECT_EQ(MovieSystem::Material(), -1);
    }
}

TEST_F(MovieSystemTest, SkipsQuitsAndAMissingDeviceStopTheMovie)
{
    Device();
    const std::string file = Write(Movie(Frames(20, 64, 64), false));
    struct Case
    {
        bool skippable;
        int pressAt;
        int frames;
    } cases[] = {{true, 10, 10}, {false, 10, 20}, {true, -1, 20}};
    for (const Case& c : cases)
    {
        seen = Seen{};
        g_polls = 0;
        g_pressAt = c.pressAt;
        MovieSystem::Play(kBody, file.c_str(), c.skippable);
        EXPECT_EQ(seen.frames, c.frames) << c.skippable << " " << c.pressAt;
        EXPECT_EQ(g_polls, c.frames);
    }

    // A quit message at frame 5 stops the movie and is left in the quit flag.
    seen = Seen{};
    window.script(window.pumps() + 5, host::WindowMessage::Quit);
    MovieSystem::Play(kBody, file.c_str(), false);
    EXPECT_EQ(seen.frames, 4);
    EXPECT_EQ(MovieSystem::LastResult().frames, 5);
    EXPECT_EQ(PCPlatform::Get().quit, 1);
    PCPlatform::Get().quit = 0;

    // Other messages go to the window procedure, one per frame.
    seen = Seen{};
    const int pump = window.pumps();
    for (int i = 1; i <= 3; ++i)
        window.script(pump + 1, host::WindowMessage::Other);
    MovieSystem::Play(kBody, file.c_str(), false);
    EXPECT_EQ(seen.frames, 20);

    // Without a device the first frame stops the movie.
    PCScreen::Release();
    seen = Seen{};
    MovieSystem::Play(kBody, file.c_str(), false);
    EXPECT_EQ(seen.frames, 0);
    EXPECT_EQ(MovieSystem::LastResult().frames, 1);
}

TEST_F(MovieSystemTest, NothingPlaysWithoutABodyOrAFileAndAFailedWorkBufferShowsNothing)
{
    Device();
    const int textures = EngineTextureManager::TextureCount();
    const std::string file = Write(Movie(Frames(2, 64, 64), false));
    MovieSystem::Play(nullptr, file.c_str(), false);
    EXPECT_FALSE(MovieSystem::LastResult().played);
    EXPECT_EQ(seen.frames, 0);

    MovieSystem::Play(kBody, (folder.Path() + "/missing.mov").c_str(), false);
    EXPECT_FALSE(MovieSystem::LastResult().played);
    EXPECT_EQ(EngineTextureManager::TextureCount(), textures);
    EXPECT_EQ(MovieSystem::Material(), -1);

    CoreCountingMemory heap;
    heap.failAt = 0;
    MovieSystem::SetHeap(&heap);
    g_messages.clear();
    gfx->clearLog();
    MovieSystem::Play(kBody, file.c_str(), false);
    EXPECT_FALSE(MovieSystem::LastResult().played);
    EXPECT_TRUE(Said("1048576-byte work buffer")) << (g_messages.empty() ? "" : g_messages[0]);
    EXPECT_EQ(Count("createTexture"), 0);
    EXPECT_EQ(EngineTextureManager::TextureCount(), textures);
    EXPECT_EQ(heap.Live(), 0u);

    // A narrow movie takes a second 1 MB buffer for its rows; both go back after the movie.
    heap.failAt = -1;
    const std::size_t before = heap.allocs.size();
    MovieSystem::Play(kBody, file.c_str(), false);
    EXPECT_TRUE(MovieSystem::LastResult().played);
    EXPECT_EQ(heap.Live(), 0u);
    std::size_t buffers = 0;
    for (std::size_t i = before; i < heap.allocs.size(); ++i)
        buffers += heap.allocs[i].size == 1048576u && heap.allocs[i].file == MovieSystem::kTag;
    EXPECT_EQ(buffers, 2u);
    MovieSystem::SetHeap(nullptr);
}

// Fills the Timer's slots with functions of its own while it lives.
template <int N> void Occupant(std::uintptr_t) {}
struct TimerSlotsTaken
{
    TimerSlotsTaken()
    {
        for (Timer::Function f : kAll)
            Timer::Register(f, 0);
    }
    ~TimerSlotsTaken()
    {
        for (Timer::Function f : kAll)
            Timer::Unregister(f);
    }
    static constexpr Timer::Function kAll[8] = {Occupant<0>, Occupant<1>, Occupant<2>, Occupant<3>,
                                                Occupant<4>, Occupant<5>, Occupant<6>, Occupant<7>};
};

// A tick held inside the trampoline until the test lets it go.
std::atomic<bool> g_inTick{false};
std::atomic<bool> g_release{false};
std::atomic<int> g_ticks{0};
int HeldTick(void* data)
{
    g_inTick.store(true);
    while (!g_release.load())
        std::this_thread::yield();
    *static_cast<int*>(data) = 1; // what unregister must not free under a running tick
    g_ticks.fetch_add(1);
    return 0;
}

TEST_F(MovieSystemTest, UnregisteringWaitsForATickInFlight)
{
    const MovieHostCallbacks* host = MovieSystem::HostCallbacks();
    int* data = new int(0);
    host->registerTimer(HeldTick, data);
    EXPECT_TRUE(MovieSystem::TimerRegistered());
    std::thread timer(MovieSystem::TimerTrampoline, 0);
    while (!g_inTick.load())
        std::this_thread::yield();
    std::atomic<int> ticksWhenReturned{-1};
    std::thread closer(
        [&]
        {
            host->unregisterTimer();
            ticksWhenReturned.store(g_ticks.load());
        });
    // Once the closer has taken the tick away it waits for the one in flight, which ends only when
    // released here: a return before that finds no tick finished.
    while (MovieSystem::TimerTickInstalled())
        std::this_thread::yield();
    g_release.store(true);
    closer.join();
    timer.join();
    EXPECT_EQ(ticksWhenReturned.load(), 1) << "unregister returned while a tick was running";
    EXPECT_EQ(*data, 1);
    delete data;
    // After unregistering a late call of the trampoline runs no tick.
    MovieSystem::TimerTrampoline(0);
    EXPECT_EQ(g_ticks.load(), 1);
    EXPECT_FALSE(MovieSystem::TimerRegistered());
}

// The host table's rate is the timer's: 200 Hz over a divisor of 2 is 100 ticks a second; a divisor of
// 0 counts as 1.
TEST(MovieSystemHost, TicksPerSecondAreTheTimersRateOverItsDivisor)
{
    const MovieHostCallbacks* host = MovieSystem::HostCallbacks();
    Timer::Start(200, 0, 2);
    EXPECT_EQ(host->ticksPerSecond(), 100);
    Timer::Start(200, 0, 0);
    EXPECT_EQ(host->ticksPerSecond(), 200);
    Timer::Shutdown();
}

// StartMovie with the game audio's body on the null sound device.
class MovieStartTest : public MovieSystemTest
{
protected:
    void SetUp() override
    {
        MovieSystemTest::SetUp();
        SND_resetconfig_fortest();
        SND_sethost(&sound, &host::systemSoundClock());
        SNDOUT_usethread(true);
        char program[] = "KVT.exe";
        char* argv[] = {program};
        GameAudio::Instance().Init(1, argv);
        ASSERT_NE(GameAudio::Instance().Body(), nullptr);
        Timer::Start(200, 0, 1); // as the platform starts it
    }
    void TearDown() override
    {
        Timer::Shutdown();
        MovieSystem::Reset();
        GameAudio::Instance().Shutdown();
        SND_sethost(nullptr, nullptr);
        SND_resetconfig_fortest();
        MovieSystemTest::TearDown();
    }
    host::NullSound sound{host::systemSoundClock()};
};

TEST_F(MovieStartTest, EveryMovieGetsAFreshClosedAudioObject)
{
    Device();
    const std::string file = Write(Movie(Frames(3, 64, 64), true));
    std::vector<const MovieAudio*> objects;
    seen.onFrame = [&](int frame)
    {
        if (frame == 1)
            objects.push_back(MovieSystem::AudioObject());
        return false;
    };
    MovieSystem::StartMovie(file.c_str(), false);
    EXPECT_EQ(MovieSystem::AudioObject(), nullptr);
    seen.frames = 0;
    MovieSystem::StartMovie(file.c_str(), false);
    EXPECT_EQ(seen.frames, 3);
    EXPECT_EQ(MovieSystem::AudioObjectsMade(), 2);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(objects[0], nullptr);
    EXPECT_NE(objects[1], nullptr);
    EXPECT_TRUE(MovieSystem::LastResult().audioStarted);
    EXPECT_EQ(MovieSystem::AudioObject(), nullptr);
}

TEST_F(MovieStartTest, ALostDeviceIsResetAfterTheMovieAndShowsOneEmptyFrame)
{
    Device();
    const std::string file = Write(Movie(Frames(3, 64, 64), false));
    seen.onFrame = [&](int frame)
    {
        if (frame == 3)
        {
            gfx->profile().lossScript = {host::kGfxDeviceLost, host::kGfxDeviceLost, host::kGfxDeviceLost,
                                         host::kGfxDeviceNotReset};
            PCScreen::SetDeviceLost(true);
            gfx->clearLog();
        }
        return false;
    };
    MovieSystem::StartMovie(file.c_str(), false);
    EXPECT_FALSE(PCScreen::DeviceLost());
    EXPECT_EQ(Count("testCooperativeLevel lost"), 3);
    EXPECT_EQ(Count("testCooperativeLevel notreset"), 1);
    EXPECT_EQ(Count("reset"), 1);
    EXPECT_EQ(Count("beginScene"), 1);
    EXPECT_EQ(Count("present"), 1);
    EXPECT_EQ(Count("drawIndexedPrimitive"), 0);

    // A quit during the movie leaves the loop at once, the device still lost.
    seen = Seen{};
    seen.onFrame = [&](int frame)
    {
        if (frame == 1)
        {
            gfx->profile().lossScript = {host::kGfxDeviceLost};
            PCScreen::SetDeviceLost(true);
            window.script(window.pumps() + 1, host::WindowMessage::Quit);
        }
        return false;
    };
    gfx->clearLog();
    MovieSystem::StartMovie(file.c_str(), false);
    EXPECT_EQ(PCPlatform::Get().quit, 1);
    EXPECT_TRUE(PCScreen::DeviceLost());
    EXPECT_EQ(Count("reset"), 0);
    PCPlatform::Get().quit = 0;
}

TEST_F(MovieStartTest, WithEveryTimerSlotTakenTheMovieIsSilentFromItsStart)
{
    Device();
    const std::string file = Write(Movie(Frames(4, 64, 64), true));
    {
        TimerSlotsTaken taken;
        MovieSystem::StartMovie(file.c_str(), false);
        EXPECT_EQ(MovieSystem::Params().flags, 0x40983u);
        EXPECT_FALSE(MovieSystem::TimerRegistered());
    }
    EXPECT_TRUE(Said("all 8 timer slots are taken"));
    EXPECT_EQ(seen.frames, 4);
    EXPECT_FALSE(MovieSystem::LastResult().audioStarted);
    // With a slot free the trampoline takes it for the movie, the sound plays, and the slot is
    // given back after.
    seen = Seen{};
    MovieSystem::StartMovie(file.c_str(), false);
    EXPECT_EQ(MovieSystem::Params().flags, 0x840983u);
    EXPECT_EQ(seen.frames, 4);
    EXPECT_TRUE(MovieSystem::LastResult().audioStarted);
    EXPECT_FALSE(MovieSystem::TimerRegistered());
    EXPECT_TRUE(Timer::Register(Occupant<9>, 0));
    Timer::Unregister(Occupant<9>);
}

TEST_F(MovieStartTest, DamagedSoundBlocksNeverStopThePicturesOrTheSound)
{
    Device();
    struct Case
    {
        const char* what;
        std::function<void(MovieBytes&)> edit;
        const char* message;
    } cases[] = {
        {"raw header", [](MovieBytes& p) { p[12] = 0xEE; }, "outside the format"},
        {"cut inside a block", [](MovieBytes& p) { p.resize(12 + 30 * 3 + 7); }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MovieTrack track;
        track.channels = 2;
        track.compression = 7;
        track.blocks.assign(4, std::vector<std::int16_t>(std::size_t(28 * 32) * 2, 1000));
        track.edit = [&](std::size_t, MovieBytes& p) { c.edit(p); };
        std::vector<MovieVideoChunk> video;
        const std::vector<std::uint8_t> grey(64 * 64 * 3, 128);
        for (int f = 0; f < 4; ++f)
            video.push_back({"pIQT", MovieIntraEncode(grey.data(), 64, 64, 80)});
        MovieBytes movie;
        std::string error;
        ASSERT_TRUE(MovieBuild(video, {track}, &movie, &error)) << error;
        g_messages.clear();
        seen = Seen{};
        MovieSystem::StartMovie(Write(movie).c_str(), false);
        EXPECT_EQ(seen.frames, 4);
        EXPECT_TRUE(MovieSystem::LastResult().played);
        if (c.message)
        {
            EXPECT_TRUE(Said(c.message)) << c.message;
        }
    }
}

} // namespace
