// FXLightSystem: the `fxlights` render component. ".LOT" files arrive through the resource manager
// and become effect lights on the effect locators; each update switches them with their triggers
// and writes the lit ones into the stadium's point-light slots. With FXLights.DebugEnable set,
// each lit light is drawn as a translucent sphere of its radius and colour.
#pragma once

#include "Common/RenderComponent.h"
#include "Platform/MaterialManager.h"
#include "Resource/ResourceManager.h"

#include <cstdint>

class FXLightFileHandler final : public FileTypeHandler
{
public:
    bool OnLoad(void* data, std::uint32_t size) override;
    void OnUnload(void* data, std::uint32_t size) override;
};

class FXLightSystem final : public RenderComponent
{
public:
    static constexpr std::uint32_t kRecordFlags = 0x1FC20;

    static FXLightSystem& Get();

    void Init(IMemory* heap) override;
    // Every slot given back, the instances and templates freed, the debug material released.
    void Shutdown() override;
    // The debug material and the FXLights command group.
    void Subscribe() override;
    void Update(RenderViewSet* views, const std::uint64_t* timeMs) override;
    // The debug view.
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    std::int32_t& DebugFlag() { return m_debug; }
    MaterialHandle DebugMaterial() const { return m_material; }

private:
    FXLightSystem() = default;
    FXLightFileHandler m_handler;
    MaterialHandle m_material = -1;
    std::int32_t m_debug = 0;
};
