// CVELT_RenderComponent: the render component "velt", which draws the front end.
//
// Every rendered frame it draws the scene bridge's interpolated draw list: sprites as quads,
// grids or waving strips and texts through the kit's fonts, queued screen-space into the draw
// queue, then models and puppets through the game's renderers. A layer drawn into a
// sub-rectangle gets a child region "VELTREGION%d" of the region current when Render began, a
// layer drawn into a texture the region "SPECREGION"; the current region is restored on return.
//
// A layer whose region cannot be made (no rectangle, no free region, a ninth layer in one frame)
// has its objects skipped for the frame, with one message per frame; a -1 handle is never made
// current. The bridge fills the eight light-map slots; lit objects sample them bilinearly.
//
// One static object, main thread only, in the render step.
#pragma once

#include "Common/RenderComponent.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "Platform/pc/CVELT_RenderServices.h"

#include <cstdint>

struct CVELT_LightMapSlot
{
    std::uint8_t map[kLightMapBytes] = {}; // row-major, 0 to 255
    std::uint32_t id = 0;                  // the light-map record that filled it
    bool filled = false;                   // an empty slot lights nothing
};

struct CVELT_CameraEntry
{
    std::uint32_t cameraId = 0;
    std::uint16_t flags = 0;   // of the camera record's layer descriptor
    std::uint16_t layerId = 0; // the layer the camera films
    float position[3] = {};
    Matrix44 view = Matrix44_Identity();
    Matrix44 projection = Matrix44_Identity(); // the layer perspective from the camera position
};

struct CVELT_LayerRegion
{
    CVELT_LayerDesc desc; // after clipping
    const CVELT_CameraEntry* camera = nullptr;
    int region = -1;
    Matrix44 view = Matrix44_Identity();       // the camera's, else identity
    Matrix44 projection = Matrix44_Identity(); // the camera's, else the component's view
};

class CVELT_RenderComponent final : public RenderComponent
{
public:
    static constexpr int kLightMapSlots = 8;
    static constexpr int kLayerRegions = 8;
    static constexpr int kGridCells = 31;
    static constexpr int kWaveSteps = 32;
    // Flags of the queued sprite records.
    static constexpr std::uint32_t kSpriteRecordFlags = 0x1FC30;
    static constexpr std::uint32_t kModelExtraFlags = 0x1FC00;
    static constexpr std::uint32_t kPuppetExtraFlags = 0x1FC20;

    static CVELT_RenderComponent& Get();

    void Init(IMemory* heap) override { m_heap = heap; }
    // Forgets the list and the light maps, as before the first frame.
    void Shutdown() override;
    // Subscribes the list handler when the bridge's event type exists; empties the particles.
    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet*, const std::uint64_t*) override {}
    void Render(RenderView* view, const std::uint64_t* timeMs) override;

    // The region of a layer for this frame, made on first use; -1 when it cannot be made.
    int CreateLayerRegion(const CVELT_LayerDesc& desc);
    // The layer camera's projection for a camera at (x, y, z); identity for z > 0.
    static void SetLayerPerspective(Matrix44& out, float x, float y, float z);
    // The bilinear light-map sample at (x, y) of a region's 512-unit space; false when no slot
    // has the id (the object is drawn unlit).
    bool SampleLightMap(std::uint32_t id, float x, float y, float& out) const;

    void OnDrawList(CVELT_InterpolatedDrawListEvent* event) { m_drawList = event->list; }

    CVELT_LightMapSlot& LightMapSlot(int slot) { return m_slots[slot]; }
    const CVELT_LayerRegion& LayerRegion(int i) const { return m_layers[i]; }
    int LayerRegionCount() const { return m_layerCount; }
    const CVELT_CameraEntry& CameraEntry() const { return m_camera; }
    int CameraCount() const { return m_cameraCount; }
    const CVELT_DrawList* DrawList() const { return m_drawList; }
    CVELT_ParticleState& Particles() { return m_particles; }

    // The services the renderer calls; the recording stand-in until another is set.
    void SetServices(CVELT_RenderServices* services);
    // Back to the start state: no list, empty slots, the recording services (tests).
    void Reset();

private:
    // Makes the object's layer region current; false when the layer is skipped this frame.
    // entry: the layer's region entry, null for region 0.
    bool SelectRegion(const CVELT_LayerDesc& desc, const CVELT_LayerRegion*& entry);
    void SkipLayer(const CVELT_LayerDesc& desc, const char* why);
    void FillCamera(const CVELT_DrawCamera& camera);
    void DrawSprite(const CVELT_DrawSprite& sprite);
    void DrawGrid(const CVELT_DrawSprite& sprite);
    void DrawWaving(const CVELT_DrawSprite& sprite, double seconds);
    void DrawText(const CVELT_DrawText& text);
    void DrawModel(const CVELT_DrawModel& model, const CVELT_LayerRegion* entry, const LightSet& lights);
    void DrawPuppet(const CVELT_DrawPuppet& puppet, const CVELT_LayerRegion* entry, const LightSet& lights);
    const CVELT_LightMapSlot* Slot(std::uint32_t id) const;

    int m_savedRegion = -1;
    const CVELT_DrawList* m_drawList = nullptr;
    IMemory* m_heap = nullptr;
    CVELT_LightMapSlot m_slots[kLightMapSlots];
    CVELT_CameraEntry m_camera;
    int m_cameraCount = 0;
    CVELT_LayerRegion m_layers[kLayerRegions];
    int m_layerCount = 0;
    Matrix44 m_view = Matrix44_Identity();
    Matrix44 m_extra = Matrix44_Identity(); // the render view's world matrix
    RenderView m_renderView;
    CVELT_ParticleState m_particles;
    CVELT_RenderServices* m_services = nullptr;
    bool m_skipReported = false; // one skip message per frame
    const char* m_failure = "";  // why the last layer region could not be made
};
