/*
 * Plays one movie from start to finish inside the calling thread. StartMovie makes the audio
 * object and calls Play, which fills a parameter block, wraps a work buffer in a texture and a
 * material, and hands control to the movie player until the movie ends. The player calls back for
 * files, memory, the timer and its frames; FrameCallback takes a window message, has ShowFrame
 * upload and draw the work buffer, and answers whether to go on. These callbacks meet in the State
 * g, while the timer tick goes through atomics because the Timer calls it on its own thread.
 */
#include "MovieSystem/PC/MovieSystem.h"

#include "Audio/GameAudio.h"
#include "Host/Window.h"
#include "Memory/HeapManager.h"
#include "Memory/IMemory.h"
#include "MovieSystem/PC/MoviePlayer/MovieAudioPath.h"
#include "MovieSystem/PC/MoviePlayer/MovieContext.h"
#include "Platform/FileStream.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCScreenTextures.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

namespace
{

constexpr std::uint32_t kTextureFormat = 6;
constexpr std::uint32_t kUploadFlags = 0x40000;
constexpr int kMaterialLayer = 0x4B;
constexpr std::uint32_t kQuadFormat = kEnginePosition | kEngineColour | kEnginePackedTexCoords; // 0x54
constexpr std::uint32_t kQuadColour = 0xFF808080u;
constexpr float kQuadDepth = 0.1f;
constexpr std::uint32_t kRecordFlags = 0x20;
// With 512 texels to a side this is 8: texel 320 lies at coordinate 2560, and the far edge at
// 4096.
constexpr int kCoordinateUnitsPerPixel = 4096 / MovieSystem::kTextureSide; // 1/4096 units per texel

struct State
{
    // GiveBlock frees into this heap, so it must not change while a block is out. SetHeap and
    // Reset clear it.
    IMemory* heap = nullptr;     // the movie heap, chosen at the first movie
    IMemory* heapSet = nullptr;  // SetHeap's choice
    MovieAudio* audio = nullptr; // the current movie's output
    bool audioCreated = false;
    int audioObjects = 0;
    std::uint8_t skippable = 0;
    MOVPLAYPARAMS params{};
    MovieAudioCallbacks audioTable{};
    std::uint8_t* work = nullptr; // the frames are decoded here
    std::uint8_t* rows = nullptr; // narrow frames in 2048-byte rows for the upload
    // Keeps a failed allocation from being tried and reported again on each frame; Play clears it
    // after the movie.
    bool rowsRefused = false;
    TextureHandle texture = nullptr;
    MaterialHandle material = -1;
    bool timerRegistered = false; // the trampoline holds a Timer slot
    MovieSystem::InputPoll poll = nullptr;
    MovieSystem::FrameObserver observer = nullptr;
    void* observerUser = nullptr;
    bool sizeStop = false;
    MovieSystem::PlayResult result;
};

State g;

// The Timer's view of the movie's tick: a call counts itself in flight before it looks at the
// tick, so an unregister that saw no call in flight after clearing the tick is the last to run.
std::atomic<int (*)(void*)> g_tick{nullptr};
std::atomic<void*> g_tickData{nullptr};
std::atomic<int> g_inFlight{0};

IMemory* Heap()
{
    if (!g.heap)
        g.heap = g.heapSet ? g.heapSet : HeapManager::GetHeap(HEAP_DATA);
    return g.heap;
}

void* TakeBlock(std::uint32_t bytes, int line)
{
    IMemory* heap = Heap();
    return heap ? heap->Alloc(bytes, MovieSystem::kTag, line) : nullptr;
}

void GiveBlock(void* p, int line)
{
    if (p && g.heap)
        g.heap->Free(p, MovieSystem::kTag, line);
}

int HostEnter()
{
    return 0;
}

void HostRegister(int (*tick)(void*), void* data)
{
    // Data goes in before the tick, and both before the slot is taken, so a trampoline call that
    // finds a tick also finds its data. If no slot is free the tick is taken back.
    g_tickData.store(data);
    g_tick.store(tick);
    g.timerRegistered = Timer::Register(MovieSystem::TimerTrampoline, 0);
    if (!g.timerRegistered)
        g_tick.store(nullptr);
}

// Gives up the slot, clears the tick and then waits out calls already counted in flight. Calling
// it from inside the tick would hang, as that call's own count could never fall to zero.
void HostUnregister()
{
    if (g.timerRegistered)
        Timer::Unregister(MovieSystem::TimerTrampoline);
    g.timerRegistered = false;
    g_tick.store(nullptr);
    while (g_inFlight.load() > 0)
        std::this_thread::yield();
}

int HostLeave()
{
    return 0;
}

std::uintptr_t HostValue()
{
    return 0;
}

int HostTicksPerSecond()
{
    const int divisor = Timer::Divisor();
    return divisor > 0 ? Timer::Rate() / divisor : 0;
}

const MovieHostCallbacks kHost = {HostEnter, HostRegister, HostUnregister,
                                  HostLeave, HostValue,    HostTicksPerSecond};

int FileReady(void*)
{
    // There is nothing to wait for here, because FileRead itself blocks until the streamer has the
    // bytes or the file ends.
    return 1;
}

const MovieFileCallbacks kFiles = {MovieSystem::FileOpen, MovieSystem::FileRead,  MovieSystem::FileRead,
                                   MovieSystem::FileSeek, MovieSystem::FileClose, FileReady};

bool FitsTexture(int width, int height)
{
    return width <= MovieSystem::kTextureSide && height <= MovieSystem::kTextureSide;
}

void SizeMessage(int width, int height)
{
    MOVPLAY_message("MovieSystem: the movie's %dx%d pictures do not fit the %dx%d texture; refused\n", width,
                    height, MovieSystem::kTextureSide, MovieSystem::kTextureSide);
}

// The upload's source: the frame itself when its rows are 2048 bytes apart, else its rows copied
// 2048 bytes apart into the row buffer (taken at the first such frame), so every frame row lands on
// a texture row.
const std::uint8_t* UploadSource(const std::uint8_t* pixels, int width, int height, int pitch)
{
    if (width <= 0 || height <= 0 || pitch == static_cast<int>(MovieSystem::kTextureRowBytes))
        return pixels;
    if (!g.rows && !g.rowsRefused)
    {
        g.rows = static_cast<std::uint8_t*>(TakeBlock(MovieSystem::kWorkBufferBytes, __LINE__));
        if (g.rows)
            std::memset(g.rows, 0, MovieSystem::kWorkBufferBytes);
        else
        {
            g.rowsRefused = true;
            MOVPLAY_message("MovieSystem: no memory for the row buffer of %dx%d pictures; shown unaligned\n",
                            width, height);
        }
    }
    if (!g.rows)
        return pixels;
    // A 320-pixel frame with a pitch of 1280 has row 1 moved from byte 1280 to byte 2048. Width
    // and height must be at most 512, or the copies would run into the next row or past the
    // buffer.
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (int r = 0; r < height; ++r)
        std::memcpy(g.rows + std::size_t(r) * MovieSystem::kTextureRowBytes, pixels + std::size_t(r) * pitch,
                    rowBytes);
    return g.rows;
}

std::uint32_t PackedCoordinates(int u, int v)
{
    // u fills the low half and v the high half: 2560 and 1920 give 0x07800A00.
    return static_cast<std::uint32_t>(u & 0xFFFF) | (static_cast<std::uint32_t>(v & 0xFFFF) << 16);
}

// While the device is lost and no quit is asked for: pump, test, reset when it can be; then one
// empty frame.
void WaitForDevice()
{
    PCPlatform& platform = PCPlatform::Get();
    while (PCScreen::DeviceLost() && !platform.quit)
    {
        PCPlatform::PumpMessages(platform);
        host::GfxDevice* device = PCScreen::Device();
        if (!device)
            break;
        host::GfxResult r = device->testCooperativeLevel();
        if (r == host::kGfxDeviceLost)
            continue;
        if (r == host::kGfxDeviceNotReset)
        {
            // Device resources are released before the reset and restored only after it succeeds.
            // A failed reset goes round again, so the release can run several times before one
            // restore.
            PCScreen::ReleaseDeviceResources();
            host::GfxPresentParams params = PCScreen::PresentParams();
            r = device->reset(params);
            if (r != host::kGfxOk)
                continue;
            PCScreen::RestoreDeviceResources();
        }
        if (r != host::kGfxOk)
            continue;
        PCScreen::SetDeviceLost(false);
        if (PCScreen::BeginScene())
            PCScreen::EndScene();
    }
}

void DestroyAudio()
{
    // The object was built in a heap block by placement new, so the destructor is called by hand
    // before the block goes back.
    if (g.audio)
    {
        g.audio->~MovieAudio();
        GiveBlock(g.audio, __LINE__);
    }
    g.audio = nullptr;
    g.audioCreated = false;
}

} // namespace

namespace MovieSystem
{

void StartMovie(const char* fileName, bool skippable)
{
    IMemory* heap = Heap();
    if (!g.audioCreated)
    {
        if (void* block = TakeBlock(sizeof(MovieAudio), __LINE__))
        {
            g.audio = new (block) MovieAudio(heap);
            ++g.audioObjects;
        }
        // Set even when no memory was found; Play then runs with a null audio object.
        g.audioCreated = true;
    }
    TbAudioBody* body = GameAudio::Instance().Body();
    // The movie's audio path is set just for the length of Play. The audio object is destroyed
    // last, since g.params refers to it during the movie.
    MOVPLAY_setaudiopath(MOVPLAY_movieaudiopath());
    Play(body, fileName, skippable);
    MOVPLAY_setaudiopath(nullptr);
    WaitForDevice();
    DestroyAudio();
}

void Play(TbAudioBody* body, const char* fileName, bool skippable)
{
    // Cleared before the body test, so a call that plays nothing leaves an empty result and not
    // the last movie's.
    g.result = PlayResult{};
    if (!body)
        return;
    g.skippable = skippable ? 1 : 0;
    g.params = MOVPLAYPARAMS{};
    MOVPLAYPARAMS& p = g.params;
    p.frameCallback = FrameCallback;
    BindStreamCallbacks(&g.audioTable, g.audio);
    p.audio = &g.audioTable;
    p.audioHandle = g.audio;
    p.alloc = Alloc;
    p.free = Free;
    p.videoRingSize = 1536000;
    p.audioRingSize = 307200;
    p.queueEntries = 24;
    p.host = &kHost;
    p.files = &kFiles;
    p.flags = kMovieFlags;
    // Without a free Timer slot the audio clock would never tick and the pictures would wait on it.
    if (Timer::Register(TimerTrampoline, 0))
        Timer::Unregister(TimerTrampoline);
    else
    {
        MOVPLAY_message("MovieSystem: all %d timer slots are taken; the movie plays without its sound\n",
                        Timer::kSlots);
        // Just the audio callbacks are switched off. When a slot was free, the test gave it back
        // at once and HostRegister takes one later.
        p.flags &= ~kMovFlagAudioCallbacks;
    }
    // Pixels are 32-bit words with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so
    // pure red is 0x00FF0000.
    p.bitsPerPixel = 32;
    p.redBits = p.greenBits = p.blueBits = 8;
    p.redShift = 16;
    p.greenShift = 8;
    p.blueShift = 0;

    g.work = static_cast<std::uint8_t*>(TakeBlock(kWorkBufferBytes, __LINE__));
    if (!g.work)
    {
        MOVPLAY_message("MovieSystem: no memory for the %u-byte work buffer; '%s' is not played\n",
                        kWorkBufferBytes, fileName ? fileName : "");
        return;
    }
    std::memset(g.work, 0, kWorkBufferBytes);
    g.texture = EngineTextureManager::Register_RenderTargetTexture(
        "MovieTex", g.work, kTextureSide, kTextureSide, kTextureFormat, kUploadFlags);
    g.material = -1;
    if (TextureHandleValid(g.texture))
    {
        g.material = EngineMaterialManager::Register_Material(g.texture, kMaterialLayer, 0, kTag, __LINE__);
        EngineMaterialManager::CheckHandle(g.material);
        EngineMaterialManager::Set_BlendMode(g.material, 1);
        EngineMaterialManager::Set_AlphaBlend(g.material, false);
        EngineMaterialManager::Set_ZTest(g.material, false);
    }
    p.outputA = p.outputB = g.work;
    p.outputSize = kWorkBufferBytes;
    g.sizeStop = false;

    if (MOVPLAY_create(fileName, PCPlatform::HostWindow(), &p))
    {
        // A movie that is too large is closed again without running. FrameCallback repeats the
        // test in case the size changes later.
        if (!FitsTexture(p.frameWidth, p.frameHeight))
        {
            SizeMessage(p.frameWidth, p.frameHeight);
            g.result.refused = true;
        }
        else
        {
            MOVPLAY_run(&p);
            g.result.played = true;
        }
        g.result.frames = p.frameCounter;
        g.result.width = p.frameWidth;
        g.result.height = p.frameHeight;
        MOVPLAY_close(&p);
        g.result.elapsedMs = p.elapsedMs;
        // A movie stopped by FrameCallback for its size counts as both played and refused.
        g.result.refused = g.result.refused || g.sizeStop;
    }
    g.result.refusals = MOVPLAY_refusals();
    // Read here because StartMovie destroys the audio object soon after Play returns.
    g.result.audioStarted = g.audio && g.audio->Starts() > 0;

    // Given back in the reverse order of use: the material refers to the texture, and the texture
    // was registered on g.work, so that buffer goes last.
    if (g.material != -1)
        EngineMaterialManager::UnRegister_Material(&g.material);
    g.material = -1;
    if (TextureHandleValid(g.texture))
        EngineTextureManager::UnRegister_Texture(&g.texture);
    g.texture = nullptr;
    GiveBlock(g.rows, __LINE__);
    g.rows = nullptr;
    g.rowsRefused = false;
    GiveBlock(g.work, __LINE__);
    g.work = nullptr;
    if (PCDisplay::Screen().fullScreen == 0)
        if (host::Window* window = PCPlatform::HostWindow())
            window->raise();
}

int FrameCallback()
{
    PCPlatform& platform = PCPlatform::Get();
    if (host::Window* window = PCPlatform::HostWindow())
    {
        host::WindowEvent e;
        if (window->peekMessage(e))
        {
            if (e.message == host::WindowMessage::Quit)
            {
                // Setting quit also keeps WaitForDevice from looping after the movie has stopped.
                platform.quit = 1;
                return -1;
            }
            PCPlatform::WndProc(platform, e);
        }
    }
    if (!PCScreen::Device())
        return 1;
    const MOVPLAYPARAMS& p = g.params;
    if (!FitsTexture(p.frameWidth, p.frameHeight))
    {
        SizeMessage(p.frameWidth, p.frameHeight);
        g.sizeStop = true;
        return 1;
    }
    ShowFrame(g.texture, g.material, g.work, p.frameWidth, p.frameHeight, p.pitch);
    if (g.observer && g.observer(g.observerUser))
        return 1;
    // The poll runs even when the movie cannot be skipped; skippable only decides whether a press
    // counts. An observer that stops the movie leaves the poll out.
    const bool pressed = g.poll && g.poll();
    return g.skippable && pressed ? 1 : 0;
}

void ShowFrame(EngineTexture* texture, std::int16_t material, const std::uint8_t* pixels, int width,
               int height, int pitch)
{
    if (TextureHandleValid(texture))
    {
        TexturePixels source;
        source.count = 1;
        // The view is declared at the full 1 MB whatever the frame's size, so pixels must point to
        // a buffer that large.
        source.views[0] = {UploadSource(pixels, width, height, pitch), kWorkBufferBytes};
        PCScreen::CreateDeviceTexture(texture, source, kTextureSide, kTextureSide, 1, nullptr, kTextureFormat,
                                      0, kUploadFlags);
    }
    if (!Scene::Begin())
        return;
    const host::GfxPresentParams& pp = PCScreen::PresentParams();
    const int screenW = static_cast<int>(pp.backBufferWidth);
    const int screenH = static_cast<int>(pp.backBufferHeight);
    const int region =
        RenderRegionManager::CreateRegion("fullscreen", 0, 0, screenW, screenH, 0x16, 6, 0x30, 0, 0);
    if (region >= 0)
        RenderRegionManager::SetActiveRenderRegion(region);
    // A frame shown at its own size is sampled texel for pixel; a scaled one is filtered.
    EngineMaterialManager::Set_FilterMode(material, width == screenW && height == screenH ? 0 : 1);
    EngineVertex v[4];
    FrameQuad(screenW, screenH, width, height, v);
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kQuadFormat);
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    if (b.primitive)
        Scene::AddDrawRecordScreen(material, b.primitive, kRecordFlags);
    Scene::End();
}

void FrameQuad(int screenW, int screenH, int frameW, int frameH, EngineVertex out[4])
{
    // A 320 x 240 frame gives 2560 and 1920, so the unused part of the texture stays off the
    // screen. A size of zero or less gives 4096, the whole side.
    const int du = frameW > 0 ? frameW * kCoordinateUnitsPerPixel : 4096;
    const int dv = frameH > 0 ? frameH * kCoordinateUnitsPerPixel : 4096;
    // Pixel centres lie on whole screen coordinates and texel centres half a texel in, so the quad
    // starts half a pixel up and left: each pixel then samples the middle of its own texel, and a
    // frame shown at its size is shown exactly instead of blurred over neighbouring texels.
    const float w = static_cast<float>(screenW) - 0.5f, h = static_cast<float>(screenH) - 0.5f;
    // Corners run top left, bottom left, bottom right, top right, and us and vs keep the same
    // order. On a 640-pixel screen x goes from -0.5 to 639.5.
    const float xs[4] = {-0.5f, -0.5f, w, w};
    const float ys[4] = {-0.5f, h, h, -0.5f};
    const int us[4] = {0, 0, du, du};
    const int vs[4] = {0, dv, dv, 0};
    for (int i = 0; i < 4; ++i)
    {
        out[i] = EngineVertex{};
        out[i].x = xs[i];
        out[i].y = ys[i];
        out[i].z = kQuadDepth;
        out[i].colour = kQuadColour;
        const std::uint32_t packed = PackedCoordinates(us[i], vs[i]);
        // u receives the packed pair bit for bit; an assignment could convert the number and lose
        // the two halves.
        std::memcpy(&out[i].u, &packed, sizeof packed);
    }
}

void* FileOpen(const char* name)
{
    void* block = TakeBlock(sizeof(cFileHandle), __LINE__);
    if (!block)
        return nullptr;
    cFileHandle* file = new (block) cFileHandle();
    if (!file->OpenStreamed(name, kStreamReadAhead, nullptr))
    {
        FileClose(file);
        return nullptr;
    }
    return file;
}

int FileRead(void* record, void* buffer, int bytes)
{
    auto* file = static_cast<cFileHandle*>(record);
    if (!file || !file->IsValid())
        return 0;
    return file->Read(buffer, bytes);
}

int FileSeek(void* record, long offset, int origin)
{
    auto* file = static_cast<cFileHandle*>(record);
    if (!file)
        return 0;
    return file->Seek(static_cast<int>(offset), origin);
}

void FileClose(void* record)
{
    auto* file = static_cast<cFileHandle*>(record);
    if (!file)
        return;
    file->Close();
    file->~cFileHandle();
    GiveBlock(file, __LINE__);
}

const MovieFileCallbacks* FileCallbacks()
{
    return &kFiles;
}

const MovieHostCallbacks* HostCallbacks()
{
    return &kHost;
}

void TimerTrampoline(std::uintptr_t)
{
    // Counting comes before the load. The other way round, HostUnregister could see zero and
    // return while a call that already holds the tick is about to run it.
    g_inFlight.fetch_add(1);
    if (int (*tick)(void*) = g_tick.load())
        tick(g_tickData.load());
    g_inFlight.fetch_sub(1);
}

bool TimerRegistered()
{
    return g.timerRegistered;
}

bool TimerTickInstalled()
{
    return g_tick.load() != nullptr;
}

void* Alloc(std::size_t bytes)
{
    // TakeBlock takes a 32-bit size; without the test 0x100000010 would be cut to 16 bytes.
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    return TakeBlock(static_cast<std::uint32_t>(bytes), __LINE__);
}

void Free(void* p)
{
    GiveBlock(p, __LINE__);
}

void SetInputPoll(InputPoll poll)
{
    g.poll = poll;
}

void SetFrameObserver(FrameObserver observer, void* user)
{
    g.observer = observer;
    g.observerUser = user;
}

void SetHeap(IMemory* heap)
{
    // Makes the next Heap call choose again. Call this between movies: blocks still out would no
    // longer find their way back to their heap.
    g.heapSet = heap;
    g.heap = nullptr;
}

const PlayResult& LastResult()
{
    return g.result;
}

const MOVPLAYPARAMS& Params()
{
    return g.params;
}

MovieAudio* AudioObject()
{
    return g.audio;
}

int AudioObjectsMade()
{
    return g.audioObjects;
}

EngineTexture* Texture()
{
    return g.texture;
}

std::int16_t Material()
{
    return g.material;
}

void Reset()
{
    // The audio object and the timer slot are released first, because State{} wipes the fields
    // that name them. Call it between movies, as the work and row buffers are not freed here.
    DestroyAudio();
    HostUnregister();
    g = State{};
}

} // namespace MovieSystem
