// 1024 x 1024 A8R8G8B8 and DXT1 textures of 11 levels made through the game's upload on the GL
// back end (offscreen), against bare glTexImage2D / glCompressedTexImage2D of the same levels in
// the same context. The managed copy and the level locks are the difference (noted above 2.0).
// Skipped without a GL context.
#include "support/GlScreen.h"
#include "support/RatioReporter.h"

#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"
#include "Memory/IMemory.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCScreenTextures.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Main opens a GL screen, loads the GL entry points, fills one buffer per format with a whole mip
// chain, and registers a pair of benchmarks for each usable format. Ours passes the chain to the
// engine as a single view, while Bare walks the same bytes level by level with direct GL calls.
// Both create, finish and destroy a texture in every iteration, so the ratio printed at the end
// compares complete lifetimes. The GL pointers and buffers are shared globals that must be filled
// before the benchmarks run.
constexpr int kSide = 1024;
// The full chain: 1024 halved ten times reaches 1, which makes 11 levels.
constexpr int kLevels = 11;

class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

// The types are taken from the header declarations without calling them; the pointers stay null
// until main loads them.
struct Gl
{
    decltype(&::glGenTextures) GenTextures;
    decltype(&::glDeleteTextures) DeleteTextures;
    decltype(&::glBindTexture) BindTexture;
    decltype(&::glTexImage2D) TexImage2D;
    decltype(&::glFinish) Finish;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC CompressedTexImage2D;
};

MallocMemory g_memory;
Gl g_gl;
std::vector<std::uint8_t> g_argb;
std::vector<std::uint8_t> g_dxt;
bool g_haveDxt = false;

std::size_t LevelBytes(bool dxt, int level)
{
    // DXT1 stores each 4 x 4 block in 8 bytes, and rounding up keeps a whole block for the
    // smallest levels. Level 0 takes 256 * 256 * 8 = 524288 bytes, and level 10, one pixel wide,
    // still takes 8 against 4 for ARGB.
    const std::size_t side = static_cast<std::size_t>(kSide >> level);
    return dxt ? ((side + 3) / 4) * ((side + 3) / 4) * 8 : side * side * 4;
}

void Ours(benchmark::State& st, bool dxt)
{
    const std::vector<std::uint8_t>& src = dxt ? g_dxt : g_argb;
    for (auto _ : st)
    {
        // A new record in each iteration makes the upload create a texture every time instead of
        // refilling an earlier one.
        EngineTexture r;
        std::memset(&r, 0, sizeof r);
        r.sentinel = kTextureSentinel;
        r.paletteSlot = -1;
        TexturePixels px;
        px.count = 1;
        px.views[0] = {src.data(), static_cast<std::uint32_t>(src.size())};
        PCScreen::CreateDeviceTexture(&r, px, kSide, kSide, kLevels, nullptr, dxt ? 12 : 6, 0, 0);
        // glFinish blocks until GL has completed the upload, so its cost falls inside the timing;
        // Bare waits at the same point.
        g_gl.Finish();
        PCScreen::ReleaseTextureObjects(&r);
    }
}

void Bare(benchmark::State& st, bool dxt)
{
    const std::vector<std::uint8_t>& src = dxt ? g_dxt : g_argb;
    for (auto _ : st)
    {
        GLuint name = 0;
        g_gl.GenTextures(1, &name);
        g_gl.BindTexture(GL_TEXTURE_2D, name);
        // Byte offset of the current level; levels lie back to back, largest first, in the order
        // main appended them.
        std::size_t at = 0;
        for (int l = 0; l < kLevels; ++l)
        {
            const GLsizei side = kSide >> l;
            if (dxt)
                g_gl.CompressedTexImage2D(GL_TEXTURE_2D, l, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, side, side, 0,
                                          static_cast<GLsizei>(LevelBytes(true, l)), src.data() + at);
            else
                g_gl.TexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, side, side, 0, GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV, src.data() + at);
            at += LevelBytes(dxt, l);
        }
        g_gl.Finish();
        g_gl.DeleteTextures(1, &name);
    }
}

void BM_OursArgb(benchmark::State& st)
{
    Ours(st, false);
}
void BM_BareArgb(benchmark::State& st)
{
    Bare(st, false);
}
void BM_OursDxt1(benchmark::State& st)
{
    Ours(st, true);
}
void BM_BareDxt1(benchmark::State& st)
{
    Bare(st, true);
}

// T is deduced from the member passed in, so the untyped address is cast to that entry point's own
// signature. A missing function gives false.
template <typename T> bool Get(T& fn, const char* name)
{
    fn = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return fn != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // SDL picks its video driver when video is initialised, so the preference must be set before
    // the screen is opened.
    kvtbench::PreferOffscreenVideo();
    host::SdlGfx gfx;
    host::SdlWindow window;
    // The order matters: the short-circuit looks up functions only after the screen has opened,
    // because SDL needs a GL context for that. Any failure counts as a skip and exits with 0.
    if (!kvtbench::OpenGlScreen(window, gfx, &g_memory, 64, 64) || !Get(g_gl.GenTextures, "glGenTextures") ||
        !Get(g_gl.DeleteTextures, "glDeleteTextures") || !Get(g_gl.BindTexture, "glBindTexture") ||
        !Get(g_gl.TexImage2D, "glTexImage2D") || !Get(g_gl.Finish, "glFinish") ||
        !Get(g_gl.CompressedTexImage2D, "glCompressedTexImage2D"))
    {
        std::printf("bench_texupload: skipped, no GL context\n");
        return 0;
    }
    g_haveDxt = gfx.checkDeviceFormat(0, host::GfxDeviceType::Hal, host::kFormatX8R8G8B8, 0,
                                      host::GfxResourceType::Texture, host::kFormatDxt1) == host::kGfxOk;
    for (int l = 0; l < kLevels; ++l)
    {
        // Each level gets its own fill byte, at most 200 here and 70 for DXT1, so the values fit
        // without wrapping.
        g_argb.insert(g_argb.end(), LevelBytes(false, l), static_cast<std::uint8_t>(l * 20));
        g_dxt.insert(g_dxt.end(), LevelBytes(true, l), static_cast<std::uint8_t>(l * 7));
    }
    // Registration happens at run time because the DXT1 pair depends on the format check above.
    benchmark::RegisterBenchmark("BM_OursArgb", BM_OursArgb)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BareArgb", BM_BareArgb)->Unit(benchmark::kMillisecond);
    if (g_haveDxt)
    {
        benchmark::RegisterBenchmark("BM_OursDxt1", BM_OursDxt1)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_BareDxt1", BM_BareDxt1)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* kind : {"Argb", "Dxt1"})
    {
        const double ours = reporter.cpu[std::string("BM_Ours") + kind];
        const double bare = reporter.cpu[std::string("BM_Bare") + kind];
        // Without DXT1 support, or with a filter, the times read as 0 and no ratio is printed,
        // which also avoids dividing by zero.
        if (ours > 0 && bare > 0)
            kvtbench::PrintRatio(std::string(kind) + " ours / bare GL", ours / bare, 2.0);
    }
    PCScreen::Release();
    PCPlatform::Reset();
    PCPlatform::SetHost(nullptr, nullptr);
    PCScreen::SetAllocator(nullptr);
    // The window is destroyed only after the screen has been released and the platform has let go
    // of its host.
    window.destroy();
    return 0;
}
