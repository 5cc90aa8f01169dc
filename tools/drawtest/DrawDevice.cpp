/*
 * Brings up a window, a graphics device and optionally the renderer for a drawing run, saves a
 * presented frame to a picture, and takes it all down again. Open sets the display settings, hands
 * a null or SDL back end to the platform and records in Impl how far it got. Close reads those
 * records, so the same teardown serves a full run, a failed Open and a reopen. WriteFrame and
 * Renderer only query what Open left behind. The platform calls are static, so the display
 * settings and host pointers are shared state outside the DrawDevice object.
 */
#include "DrawDevice.h"

#include "Host/AsciiText.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"
#include "datawriters/ImageFile.h"
#include "Memory/MallocMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace drawtest
{

namespace
{

// The extension in lower case with its dot, or empty if there is none. A slash after the last dot
// means the dot belongs to a directory: "out.d/frame" gives empty, "out.d/Frame.PNG" gives ".png".
std::string Extension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    return AsciiLower(std::string_view(path).substr(dot));
}

} // namespace

bool KnownPictureExtension(const std::string& path)
{
    const std::string e = Extension(path);
    return e == ".png" || e == ".tga";
}

// The three flags mark the stages Open completed or began; Close undoes just those and clears
// them, which makes a second Close harmless.
struct DrawDevice::Impl
{
    MallocMemory memory;
    std::unique_ptr<host::Gfx> gfx;
    std::unique_ptr<host::Window> window;
    bool platform = false;
    bool managers = false;
    bool scene = false;
};

DrawDevice::DrawDevice() : m(std::make_unique<Impl>()) {}

// Defined here because destroying the unique_ptr needs Impl to be a complete type, and the header
// only declares it.
DrawDevice::~DrawDevice()
{
    Close();
}

bool DrawDevice::Open(const DeviceOptions& options, std::string& error)
{
    Close();
    PCScreen::SetAllocator(&m->memory);
    // Starts from the defaults, so nothing from an earlier Open carries over into the fields not
    // set below.
    PCDisplay::ResetSettings();
    ScreenSettings& s = PCDisplay::Screen();
    s.fullScreen = 0;
    s.width = options.width;
    s.height = options.height;
    s.shaders = options.shaders ? 1 : 0;
    s.renderToTexture = options.renderToTexture ? 1 : 0;
    if (options.null)
    {
        host::NullGfxProfile p;
        host::NullGfxAdapter a;
        a.modes = {{640, 480, 60, host::kFormatX8R8G8B8}};
        // As GL reports itself: hardware transform, colour-write masks, vertex programs 1.1.
        a.caps.devCaps = host::kDevCapsHwTransformAndLight;
        a.caps.primitiveMiscCaps = host::kPrimitiveMiscCapsColorWriteEnable;
        a.caps.vertexShaderVersion = 0x0101;
        a.caps.pixelShaderVersion = 0x0101;
        a.textureFormats = {host::kFormatA8R8G8B8};
        p.adapters.push_back(a);
        auto null = std::make_unique<host::NullGfx>(p);
        null->setLogging(false);
        m->gfx = std::move(null);
        m->window = std::make_unique<host::NullWindow>();
    }
    else
    {
#if defined(__SANITIZE_ADDRESS__)
        // The GL driver keeps allocations of its own past its unloading; they are not ours.
        __lsan_disable();
#endif
        m->gfx = std::make_unique<host::SdlGfx>();
        m->window = std::make_unique<host::SdlWindow>();
    }
    PCPlatform::SetHost(m->window.get(), m->gfx.get());
    // Set before the window exists, so that the Close on either failure path below also detaches
    // the host pointers.
    m->platform = true;
    if (!PCPlatform::CreateMainWindow(PCPlatform::Get()))
    {
        error = "no window could be made";
        Close();
        return false;
    }
    if (PCScreen::CreateDevice() != host::kGfxOk)
    {
        error = "no graphics device could be made";
        Close();
        return false;
    }
    // Without the renderer both later flags stay false, and Close leaves the managers and Scene to
    // the caller.
    if (!options.renderer)
        return true;
    EngineTextureManager::Init(&m->memory);
    EngineMaterialManager::Init(&m->memory);
    m->managers = true;
    Scene::Init(&m->memory);
    m->scene = true;
    return true;
}

void DrawDevice::Close()
{
    if (m->scene)
    {
        RenderRegionManager::ReleaseRegionTargets();
        Scene::Shutdown();
        m->scene = false;
    }
    if (m->managers)
    {
        EngineMaterialManager::Close();
        EngineTextureManager::Close();
        m->managers = false;
    }
    if (m->platform)
    {
        PCScreen::Release();
        PCPlatform::Reset();
        PCPlatform::SetHost(nullptr, nullptr);
        PCScreen::SetAllocator(nullptr);
        if (m->window)
            m->window->destroy();
        m->platform = false;
    }
    // Destroyed last: the platform was given raw pointers to both, and SetHost(nullptr, nullptr)
    // above has replaced them by now.
    m->window.reset();
    m->gfx.reset();
}

std::string DrawDevice::Renderer() const
{
    host::GfxAdapterIdentifier id;
    // A negative adapter index becomes 0 before the cast; -1 would otherwise turn into 4294967295.
    if (!m->gfx ||
        m->gfx->adapterIdentifier(static_cast<std::uint32_t>(std::max(0, PCScreen::CurrentAdapter())), id) !=
            host::kGfxOk)
        return "unknown";
    return id.description;
}

bool DrawDevice::WriteFrame(const std::string& path, std::string& error) const
{
    host::GfxDevice* device = PCScreen::Device();
    if (!device || !m->gfx)
    {
        error = "no device";
        return false;
    }
    // Compared in lower case, so ".TGA" comes here too; any other extension goes on to ImageWrite.
    if (Extension(path) == ".tga")
    {
        if (!PCScreen::SaveScreenshot(path.c_str()))
        {
            error = "the screenshot could not be written";
            return false;
        }
        return true;
    }
    // The front copy the screenshots read, cropped to the window's client area.
    host::GfxDisplayMode desktop;
    host::GfxSurface* capture = nullptr;
    if (m->gfx->adapterDisplayMode(0, desktop) != host::kGfxOk ||
        device->createImageSurface(desktop.width, desktop.height, host::kFormatA8R8G8B8, &capture) !=
            host::kGfxOk)
    {
        error = "no surface to read the frame into";
        return false;
    }
    host::WindowRect area{0, 0, PCDisplay::Screen().width, PCDisplay::Screen().height};
    if (m->window)
        m->window->clientRect(area);
    // Keeps the copy inside the desktop-sized surface. A client area from -8 to 120 becomes 0 to
    // 120, giving a picture 120 pixels wide instead of 128.
    area.left = std::max(0, area.left);
    area.top = std::max(0, area.top);
    area.right = std::min(area.right, static_cast<int>(desktop.width));
    area.bottom = std::min(area.bottom, static_cast<int>(desktop.height));
    host::GfxLockedRect locked;
    // The lock comes last in the chain, so a failure at any step leaves only the surface to
    // release, with nothing to unlock.
    if (area.right <= area.left || area.bottom <= area.top ||
        device->getFrontBuffer(capture) != host::kGfxOk || capture->lockRect(locked) != host::kGfxOk)
    {
        capture->release();
        error = "the frame could not be read";
        return false;
    }
    ImageRgba image;
    image.width = static_cast<std::uint32_t>(area.right - area.left);
    image.height = static_cast<std::uint32_t>(area.bottom - area.top);
    image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    const auto* base = static_cast<const std::uint8_t*>(locked.bits);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
        {
            // Rows are pitch bytes apart, which may exceed width * 4. Each pixel is one ARGB word:
            // 0x00C86432 yields 200, 100, 50, and alpha is forced to 255 whatever the frame held.
            std::uint32_t v = 0;
            std::memcpy(
                &v, base + static_cast<std::size_t>(y) * locked.pitch + static_cast<std::size_t>(x) * 4, 4);
            const std::uint8_t px[4] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                        static_cast<std::uint8_t>(v), 255};
            image.rgba.insert(image.rgba.end(), px, px + 4);
        }
    // The pixels now live in image, so the surface can go before the file is written, and a failed
    // write leaks nothing.
    capture->unlockRect();
    capture->release();
    return ImageWrite(path, image, "png-rgb", error);
}

} // namespace drawtest
