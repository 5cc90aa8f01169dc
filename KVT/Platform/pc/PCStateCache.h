// PCStateCache: the one road from the platform to the device's render states, texture-stage
// states and bound textures. The managers and texture binding call only this seam.
//
// The first implementation forwards every call to the device and remembers the bound textures;
// a caching implementation can be installed with PCScreen::SetStateCache and changes nothing in
// the callers. Without a device every call does nothing.
#pragma once

#include "Host/Gfx.h"

#include <cstdint>

class PCStateCache
{
public:
    virtual ~PCStateCache() = default;
    virtual void SetRenderState(std::uint32_t state, std::uint32_t value) = 0;
    virtual void SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) = 0;
    virtual void SetTexture(std::uint32_t stage, host::GfxTexture* texture) = 0;
    // The texture last set on a stage (null when none).
    virtual host::GfxTexture* Texture(std::uint32_t stage) const = 0;
    // Whole-cache sends; the forwarder has nothing left to send.
    virtual void ApplyTextures() = 0;
    virtual void ApplyTextureStageStates() = 0;
    virtual void ApplyRenderStates() = 0;
};

// Forwards each call to PCScreen::Device().
class PCStateForwarder final : public PCStateCache
{
public:
    void SetRenderState(std::uint32_t state, std::uint32_t value) override;
    void SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) override;
    void SetTexture(std::uint32_t stage, host::GfxTexture* texture) override;
    host::GfxTexture* Texture(std::uint32_t stage) const override;
    void ApplyTextures() override {}
    void ApplyTextureStageStates() override {}
    void ApplyRenderStates() override {}
    // Forgets the remembered textures (a new device).
    void Forget();

private:
    host::GfxTexture* m_textures[host::kGfxTextureStages] = {};
};

namespace PCScreen
{

// The cache in use; null installs the forwarder again.
PCStateCache* StateCache();
void SetStateCache(PCStateCache* cache);

} // namespace PCScreen
