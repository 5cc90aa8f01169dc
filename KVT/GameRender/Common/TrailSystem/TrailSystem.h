// TrailSystem: the `trails` render component. ".TRL" files arrive through the resource manager and
// become trail emitters over the effect locators and triggers; each update records ribbons behind
// the moving locators, and each view draws every used bucket as a fading, tiled strip.
#pragma once

#include "Common/RenderComponent.h"
#include "Resource/ResourceManager.h"

#include <cstdint>

// The ".TRL" handler: every file is accepted; loading adds its templates in the category of the
// file handed over, unloading removes them.
class TrailFileHandler final : public FileTypeHandler
{
public:
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
};

class TrailSystem final : public RenderComponent
{
public:
    static TrailSystem& Get();

    // Every bucket and emitter free, and the ".TRL" file type. The tables are the managers' own:
    // nothing comes from the heap before a file arrives.
    void Init(IMemory* heap) override;
    // The emitters' groper handles given back and both tables emptied.
    void Shutdown() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // The quads the last Render queued over every bucket.
    int LastQuads() const { return m_lastQuads; }

private:
    TrailSystem() = default;
    TrailFileHandler m_handler;
    int m_lastQuads = 0;
};
