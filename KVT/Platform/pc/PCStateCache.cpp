#include "Platform/pc/PCStateCache.h"

#include "Platform/pc/PCScreen.h"

namespace
{

PCStateForwarder g_forwarder;
PCStateCache* g_cache = nullptr;

} // namespace

void PCStateForwarder::SetRenderState(std::uint32_t state, std::uint32_t value)
{
    if (host::GfxDevice* d = PCScreen::Device())
        d->setRenderState(state, value);
}

void PCStateForwarder::SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value)
{
    if (host::GfxDevice* d = PCScreen::Device())
        d->setTextureStageState(stage, state, value);
}

void PCStateForwarder::SetTexture(std::uint32_t stage, host::GfxTexture* texture)
{
    host::GfxDevice* d = PCScreen::Device();
    if (!d || stage >= host::kGfxTextureStages)
        return;
    d->setTexture(stage, texture);
    m_textures[stage] = texture;
}

host::GfxTexture* PCStateForwarder::Texture(std::uint32_t stage) const
{
    return stage < host::kGfxTextureStages ? m_textures[stage] : nullptr;
}

void PCStateForwarder::Forget()
{
    for (host::GfxTexture*& t : m_textures)
        t = nullptr;
}

namespace PCScreen
{

PCStateCache* StateCache()
{
    return g_cache ? g_cache : &g_forwarder;
}

void SetStateCache(PCStateCache* cache)
{
    g_cache = cache;
    if (!cache)
        g_forwarder.Forget();
}

} // namespace PCScreen
