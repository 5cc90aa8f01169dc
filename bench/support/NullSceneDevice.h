#pragma once

// The platform's window, screen, texture and material managers and scene on the null device, as
// the drawing benchmarks bring them up: one windowed mode with hardware transform and A8R8G8B8
// textures (and any further texture formats asked for), the device made at the size asked for.

#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/IMemory.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"

#include <cstdint>
#include <vector>

namespace kvtbench
{

class NullSceneDevice
{
public:
    explicit NullSceneDevice(std::uint32_t primitiveMiscCaps = 0, std::vector<std::uint32_t> moreFormats = {})
        : gfx_(Profile(primitiveMiscCaps, moreFormats))
    {
    }

    // False when the window, the device or the texture manager cannot be made.
    bool Start(IMemory* memory, int width, int height)
    {
        PCScreen::SetAllocator(memory);
        PCDisplay::ResetSettings();
        PCDisplay::Screen().fullScreen = 0;
        PCDisplay::Screen().width = width;
        PCDisplay::Screen().height = height;
        PCPlatform::SetHost(&window_, &gfx_);
        if (!PCPlatform::CreateMainWindow(PCPlatform::Get()) || PCScreen::CreateDevice() != host::kGfxOk ||
            !EngineTextureManager::Init(memory))
            return false;
        EngineMaterialManager::Init(memory);
        Scene::Init(memory);
        return true;
    }

    host::NullGfx& Gfx() { return gfx_; }

private:
    static host::NullGfxProfile Profile(std::uint32_t primitiveMiscCaps,
                                        const std::vector<std::uint32_t>& moreFormats)
    {
        host::NullGfxProfile profile;
        host::NullGfxAdapter adapter;
        adapter.modes = {{640, 480, 60, host::kFormatX8R8G8B8}};
        adapter.caps.devCaps = host::kDevCapsHwTransformAndLight;
        adapter.caps.primitiveMiscCaps = primitiveMiscCaps;
        adapter.textureFormats = {host::kFormatA8R8G8B8};
        adapter.textureFormats.insert(adapter.textureFormats.end(), moreFormats.begin(), moreFormats.end());
        profile.adapters.push_back(adapter);
        return profile;
    }

    host::NullGfx gfx_;
    host::NullWindow window_;
};

} // namespace kvtbench
