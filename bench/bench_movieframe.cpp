// The movie system's work after each decoded frame, on the GL back end (offscreen): the upload of a
// 512 x 384 frame into the 512 x 512 "MovieTex" texture and its quad over a 512 x 384 screen drawn
// through the scene and presented, against a bare glTexSubImage2D of the same texture size plus one
// textured quad and a present in the same context. Both wait for the driver at the end. Skipped
// without a GL context.
#include "support/GlScreen.h"
#include "support/RatioReporter.h"

#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"
#include "Memory/MallocMemory.h"
#include "MovieSystem/PC/MovieSystem.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <SDL.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// The texture is square and exactly as wide as the picture, so one row of the work buffer is one
// texture row: 512 * 4 = 2048 bytes. The picture covers the upper 384 of the 512 rows.
constexpr int kSide = 512;
constexpr int kWidth = 512;
constexpr int kHeight = 384;

// GL entry points fetched at run time by GetAll. decltype takes each signature from the header
// without evaluating the function, so these members need no link to it.
struct Gl
{
    decltype(&::glGenTextures) GenTextures;
    decltype(&::glDeleteTextures) DeleteTextures;
    decltype(&::glBindTexture) BindTexture;
    decltype(&::glTexImage2D) TexImage2D;
    decltype(&::glTexSubImage2D) TexSubImage2D;
    decltype(&::glTexParameteri) TexParameteri;
    decltype(&::glEnable) Enable;
    decltype(&::glDisable) Disable;
    decltype(&::glBegin) Begin;
    decltype(&::glEnd) End;
    decltype(&::glTexCoord2f) TexCoord2f;
    decltype(&::glVertex2f) Vertex2f;
    decltype(&::glMatrixMode) MatrixMode;
    decltype(&::glLoadIdentity) LoadIdentity;
    decltype(&::glOrtho) Ortho;
    decltype(&::glViewport) Viewport;
    decltype(&::glFinish) Finish;
    void (*UseProgram)(GLuint) = nullptr;
};

MallocMemory g_memory;
Gl g_gl;
std::vector<std::uint8_t> g_frame; // the work buffer: 512 x 384 pixels in rows of 2048 bytes
// Both handles are set by main before Check or a benchmark runs, and are passed to ShowFrame on
// each call.
TextureHandle g_texture = nullptr;
MaterialHandle g_material = -1;
SDL_Window* g_window = nullptr;

void BM_MovieFrame(benchmark::State& st)
{
    for (auto _ : st)
    {
        MovieSystem::ShowFrame(g_texture, g_material, g_frame.data(), kWidth, kHeight, kSide * 4);
        // Waiting here keeps work queued by one iteration from spilling into the next one's time.
        g_gl.Finish();
    }
}

void BM_BareFrame(benchmark::State& st)
{
    GLuint name = 0;
    g_gl.GenTextures(1, &name);
    g_gl.BindTexture(GL_TEXTURE_2D, name);
    // Unsized GL_RGBA, as the back end makes its A8R8G8B8 textures: with GL_RGBA8 this driver stores
    // the texture RGBA and swizzles every BGRA upload, which would time the driver, not the path.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    nullptr);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete and the quad would be drawn untextured.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Program 0 brings back the fixed-function pipeline, which the matrices,
    // glEnable(GL_TEXTURE_2D) and glBegin below depend on.
    if (g_gl.UseProgram)
        g_gl.UseProgram(0);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.Disable(GL_BLEND);
    g_gl.Enable(GL_TEXTURE_2D);
    g_gl.Viewport(0, 0, kWidth, kHeight);
    g_gl.MatrixMode(GL_PROJECTION);
    g_gl.LoadIdentity();
    // Bottom is 384 and top is 0, so vertices are given in pixels with y growing downwards and (0,
    // 0) at the upper left.
    g_gl.Ortho(0, kWidth, kHeight, 0, -1, 1);
    g_gl.MatrixMode(GL_MODELVIEW);
    g_gl.LoadIdentity();
    // 384 / 512 = 0.75: the quad samples only the rows that hold the picture.
    const float v = static_cast<float>(kHeight) / kSide;
    for (auto _ : st)
    {
        // Uploads all 512 rows, including the 128 below the picture, so g_frame must hold at least
        // 512 * 512 * 4 = 1,048,576 bytes.
        g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                           g_frame.data());
        g_gl.Begin(GL_QUADS);
        g_gl.TexCoord2f(0, 0);
        g_gl.Vertex2f(0, 0);
        g_gl.TexCoord2f(0, v);
        g_gl.Vertex2f(0, kHeight);
        g_gl.TexCoord2f(1, v);
        g_gl.Vertex2f(kWidth, kHeight);
        g_gl.TexCoord2f(1, 0);
        g_gl.Vertex2f(kWidth, 0);
        g_gl.End();
        SDL_GL_SwapWindow(g_window);
        g_gl.Finish();
    }
    g_gl.DeleteTextures(1, &name);
}

// T is deduced from the member passed in, so the cast always gives that member's own signature.
// The lookup needs a current GL context.
template <typename T> bool Get(T& fn, const char* name)
{
    fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

bool GetAll()
{
    // Stops at the first name that is not found; main then skips the benchmark just as it does
    // without a context.
    return Get(g_gl.GenTextures, "glGenTextures") && Get(g_gl.DeleteTextures, "glDeleteTextures") &&
           Get(g_gl.BindTexture, "glBindTexture") && Get(g_gl.TexImage2D, "glTexImage2D") &&
           Get(g_gl.TexSubImage2D, "glTexSubImage2D") && Get(g_gl.TexParameteri, "glTexParameteri") &&
           Get(g_gl.Enable, "glEnable") && Get(g_gl.Disable, "glDisable") && Get(g_gl.Begin, "glBegin") &&
           Get(g_gl.End, "glEnd") && Get(g_gl.TexCoord2f, "glTexCoord2f") &&
           Get(g_gl.Vertex2f, "glVertex2f") && Get(g_gl.MatrixMode, "glMatrixMode") &&
           Get(g_gl.LoadIdentity, "glLoadIdentity") && Get(g_gl.Ortho, "glOrtho") &&
           Get(g_gl.Viewport, "glViewport") && Get(g_gl.Finish, "glFinish") &&
           Get(g_gl.UseProgram, "glUseProgram");
}

// The frame reached the texture: the device texture's level, as kept and as GL holds it, has the
// work buffer's rows.
bool Check()
{
    MovieSystem::ShowFrame(g_texture, g_material, g_frame.data(), kWidth, kHeight, kSide * 4);
    host::GfxTexture* t = g_texture->deviceTexture;
    host::GfxLockedRect locked;
    std::vector<std::uint32_t> held;
    // The order matters: the null test guards both calls that use t, and the lock comes last so
    // that a failed earlier test leaves nothing to unlock.
    if (!t || !host::SdlGfx::readLevel(t, 0, held) || held.size() != std::size_t(kSide) * kSide ||
        t->lockRect(0, locked, host::kLockReadOnly) != host::kGfxOk || !locked.bits)
        return false;
    bool same = true;
    for (int r = 0; r < kHeight && same; ++r)
    {
        // The three copies are stepped separately: the work buffer by 2048 bytes, the locked level
        // by its own pitch, and held by 512 whole pixels, being a vector of 32-bit values. Only
        // the 384 picture rows are compared.
        const std::uint8_t* want = g_frame.data() + std::size_t(r) * kSide * 4;
        same = std::memcmp(static_cast<const std::uint8_t*>(locked.bits) + std::size_t(r) * locked.pitch,
                           want, kWidth * 4) == 0 &&
               std::memcmp(held.data() + std::size_t(r) * kSide, want, kWidth * 4) == 0;
    }
    t->unlockRect(0);
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the window is opened, as the video driver is chosen at that point.
    kvtbench::PreferOffscreenVideo();
    host::SdlGfx gfx;
    host::SdlWindow window;
    // The screen is opened first because GetAll looks the functions up in its context. Returning 0
    // makes a machine without GL a skip and not a failure.
    if (!kvtbench::OpenGlScreen(window, gfx, &g_memory, kWidth, kHeight) || !GetAll())
    {
        std::printf("bench_movieframe: skipped, no GL context\n");
        return 0;
    }
    g_window = static_cast<SDL_Window*>(window.nativeHandle());
    EngineTextureManager::Init(&g_memory);
    EngineMaterialManager::Init(&g_memory);
    Scene::Init(&g_memory);
    g_frame.assign(MovieSystem::kWorkBufferBytes, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            // Column and row both show in the bytes, so Check can notice shifted or swapped rows.
            // Pixel x = 3, y = 5 lies at (5 * 512 + 3) * 4 = 10252 and holds 3, 5, 6, 255. Values
            // above 255 wrap: x = 300 stores 44.
            std::uint8_t* p = &g_frame[(std::size_t(y) * kSide + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = 0xFF;
        }
    // The texture comes before the material, which is registered with its handle.
    g_texture = EngineTextureManager::Register_RenderTargetTexture("MovieTex", g_frame.data(), kSide, kSide,
                                                                   6, 0x40000);
    g_material = EngineMaterialManager::Register_Material(g_texture, 0x4B, 0, "bench", __LINE__);
    EngineMaterialManager::Set_BlendMode(g_material, 1);
    // Blending and the depth test are off here as they are in BM_BareFrame, so both sides draw a
    // comparable quad.
    EngineMaterialManager::Set_AlphaBlend(g_material, false);
    EngineMaterialManager::Set_ZTest(g_material, false);
    int status = 0;
    // Checked before timing, so no figure is printed for a frame that never arrived. A failure
    // only sets the status, and the teardown below still runs.
    if (!Check())
    {
        std::printf("bench_movieframe: the frame did not reach the texture\n");
        status = 1;
    }
    else
    {
        // The game's path first: the bare one changes GL state behind the state caches.
        benchmark::RegisterBenchmark("BM_MovieFrame", BM_MovieFrame)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_BareFrame", BM_BareFrame)->Unit(benchmark::kMicrosecond);
        benchmark::Initialize(&argc, argv);
        kvtbench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        // The keys must equal the names registered above. If a filter leaves one benchmark out, no
        // ratio is printed.
        const double ours = reporter.cpu["BM_MovieFrame"];
        const double bare = reporter.cpu["BM_BareFrame"];
        if (ours > 0 && bare > 0)
            kvtbench::PrintRatio("movie frame ours / bare GL", ours / bare, 2.0);
    }
    // Teardown runs backwards: the material before the texture it uses, then the scene, the
    // material manager and the texture manager in reverse order of their Init calls, and the
    // window last.
    EngineMaterialManager::UnRegister_Material(&g_material);
    EngineTextureManager::UnRegister_Texture(&g_texture);
    RenderRegionManager::ReleaseRegionTargets();
    Scene::Shutdown();
    EngineMaterialManager::Close();
    EngineTextureManager::Close();
    PCScreen::Release();
    PCPlatform::Reset();
    PCPlatform::SetHost(nullptr, nullptr);
    PCScreen::SetAllocator(nullptr);
    window.destroy();
    return status;
}
