// PropRender: the `props` component. It shows up to 40 prop models that the match spawns as
// entities of one file (EntityLoadEvent with file count 1), placed by their pose records and
// always drawn lit by the stadium lights.
#pragma once

#include "Common/RenderComponent.h"
#include "GameRender/Common/ModelRender.h"

#include <cstdint>

struct EntityLoadEvent;
struct EntityUnloadEvent;
struct PoseRenderStateEvent;

class PropRender final : public RenderComponent
{
public:
    static constexpr int kSlots = 40;

    static PropRender& Get();

    void Shutdown() override;
    void Subscribe() override;
    void Unsubscribe() override;
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    bool Spawned(int slot) const { return slot >= 0 && slot < kSlots && m_slots[slot].spawned; }
    ModelInstance& Instance(int slot) { return m_slots[slot].instance; }

private:
    PropRender() = default;
    void OnSpawn(EntityLoadEvent* event);
    void OnRemove(EntityUnloadEvent* event);
    void OnPose(PoseRenderStateEvent* event);

    struct Slot
    {
        std::uint8_t spawned = 0;
        std::uint8_t visible = 0;
        ModelInstance instance;
        const PoseRenderStateEvent* pose = nullptr;
    };
    Slot m_slots[kSlots];
};
