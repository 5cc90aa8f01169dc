#pragma once

// The game's window and screen on the SDL GL back end, as the GL benchmarks bring them up.

#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"
#include "Memory/IMemory.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <cstdlib>

namespace kvtbench
{

// Without a display the benchmarks draw on the offscreen video driver; call before SDL starts.
inline void PreferOffscreenVideo()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

// Opens the main window and the device windowed at width x height; false when no GL context could
// be made.
inline bool OpenGlScreen(host::SdlWindow& window, host::SdlGfx& gfx, IMemory* memory, int width, int height)
{
    PCScreen::SetAllocator(memory);
    PCDisplay::ResetSettings();
    PCDisplay::Screen().fullScreen = 0;
    PCDisplay::Screen().width = width;
    PCDisplay::Screen().height = height;
    PCPlatform::SetHost(&window, &gfx);
    return PCPlatform::CreateMainWindow(PCPlatform::Get()) && PCScreen::CreateDevice() == host::kGfxOk;
}

} // namespace kvtbench
