// PCStateCache: the one road from the platform to the device's render states, texture-stage
// states, bound textures and vertex-program constants.
//
// Each cache remembers what the device was last told and sends a state only when the wanted
// value differs, then takes the wanted value. The caches are indexed by the device's own numbers
// (render states 0-173, 32 states per texture stage) and hold the bits of float states. They are
// meaningful once PCScreen::ResetStateCaches has run on a new device; after a device reset the
// material manager's cache reset sends them again. Code that changes device state behind the
// caches must set the cache too. Without a device every call does nothing.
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
    // Whole-cache sends: every stage's texture, every stage state, every render state.
    virtual void ApplyTextures() = 0;
    virtual void ApplyTextureStageStates() = 0;
    virtual void ApplyRenderStates() = 0;
};

// The device's caches.
class PCStateCaches final : public PCStateCache
{
public:
    static constexpr std::uint32_t kRenderStates = 174;
    static constexpr std::uint32_t kStageStates = 32;
    static constexpr std::uint32_t kConstants = 96;

    void SetRenderState(std::uint32_t state, std::uint32_t value) override;
    void SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value) override;
    void SetTexture(std::uint32_t stage, host::GfxTexture* texture) override;
    host::GfxTexture* Texture(std::uint32_t stage) const override;
    void ApplyTextures() override;
    void ApplyTextureStageStates() override;
    void ApplyRenderStates() override;

    std::uint32_t RenderState(std::uint32_t state) const;
    std::uint32_t StageState(std::uint32_t stage, std::uint32_t state) const;
    // Sets a cache entry without sending it.
    void StoreRenderState(std::uint32_t state, std::uint32_t value);
    void StoreStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    // The constant cache.
    std::uint32_t (&Constants())[kConstants][4] { return m_constants; }
    void ClearTexturesAndConstants();

private:
    std::uint32_t m_render[kRenderStates] = {};
    std::uint32_t m_stage[host::kGfxTextureStages][kStageStates] = {};
    host::GfxTexture* m_textures[host::kGfxTextureStages] = {};
    std::uint32_t m_constants[kConstants][4] = {};
};

namespace PCScreen
{

// The cache in use: the device's caches unless a test installed another; null puts them back.
PCStateCache* StateCache();
void SetStateCache(PCStateCache* cache);
// The device's caches themselves.
PCStateCaches& Caches();
std::uint32_t CachedRenderState(std::uint32_t state);

// Clears the constant and texture caches, then sets and sends the default stage states and the
// default render states.
void ResetStateCaches();
// Fill the caches with the defaults (without sending).
void SetDefaultTextureStageStates();
void SetDefaultRenderStates();
// Uploads count four-float vectors from register first through the constant cache: from the first
// vector that differs to the end of the run, in one call. kGfxOk when nothing needed sending; a run
// outside registers 0-95 is refused with a message (kGfxInvalidCall, nothing sent or cached).
host::GfxResult SetVertexShaderConstants(int first, const void* vectors, int count);
// Selects the shader of a registry index (its handle, or the index as a fixed-function format when
// the entry has none); an index beyond the registry selects 0xFFFFFFFF.
host::GfxResult SetVertexShaderByIndex(std::uint32_t index);

} // namespace PCScreen
