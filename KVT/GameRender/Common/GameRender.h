// GameRender: the game's render system. It drives 28 render components through four pass lists
// over the frame's views and begins, fills and presents each frame.
//
// Once per render step, unless a loading screen is up, Update runs the Update passes of the world
// list (with the bridge time), the HUD and overlay lists (with the render time); then, once a
// player-0 render camera is known, it begins the frame, sets up the regions ("fullscreen", or
// "top_split" and "bot_split" while the view configuration has two views), prepares the views
// from the players' render cameras, runs the Render passes (overlay on view 0; world and HUD on
// every player view; HUD on view 0 again) and ends the frame. Components only queue draw records;
// the scene draws them at the frame's end.
//
// Components of this library fill their slots at Init; a component of a later library (the HUD)
// and test doubles are handed over before Init with SetComponent. The render library reads the
// DataStore only through the pointer handed over with SetDataStore.
#pragma once

#include "Common/RenderComponent.h"
#include "Core/CycleStats.h"
#include "Core/ISystem.h"
#include "GameRender/Common/RenderComponentTable.h"

#include <cstdint>

class DataStoreService;
class IMemory;
struct BridgeTimeEvent;
struct LoadScreenActiveEvent;
struct RenderCameraEvent;
struct RenderTickEvent;
struct ViewConfig;
struct ViewConfigEvent;

// A timing block: the display-list sample (always zero on this platform) and the cycle sample.
struct ProfileBlock
{
    const char* name = nullptr;
    CycleStats displayList;
    CycleStats cycles;
};

struct RenderComponentSlot
{
    std::uint8_t enabled = 1;
    std::uint8_t spare = 0;
    ProfileBlock render;
    ProfileBlock update;
    RenderComponent* component = nullptr;
};

struct FrameStatistics
{
    std::uint32_t lastVbls = 0; // vertical blanks of the last frame
    std::uint32_t overruns = 0;
    std::uint32_t started = 0;
    std::uint32_t framesDrawn = 0;
};

class GameRender final : public ISystem
{
public:
    static GameRender& Get();

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override;
    void Stop() override;
    void Update() override;

    // Hands a component over for a slot (null gives the slot back to its own); read at Init.
    void SetComponent(int id, RenderComponent* component);
    // What was handed over for a slot (null when nothing was).
    RenderComponent* HandedOver(int id) const
    {
        return id >= 0 && id < kRenderComponents ? m_handedOver[id] : nullptr;
    }
    RenderComponent* Component(int id) const;
    void SetEnabled(int id, bool enabled);
    bool Enabled(int id) const;

    // The DataStore components read fields through; null reads as "no field".
    void SetDataStore(DataStoreService* store) { m_dataStore = store; }
    // Element 0 of a field as a byte; false when there is no such field.
    bool DataStoreByte(std::uint32_t id, std::uint8_t& value) const;

    // The frame's regions and view layout; then one view from a player's render camera.
    void SetupRegions();
    void PrepareView(RenderView& view, const RenderCameraEvent& camera);

    RenderViewSet& Views() { return m_views; }
    const RenderViewSet& Views() const { return m_views; }
    const float* ColourScale() const { return m_state.colourScale; }
    void SetColourScale(float r, float g, float b, float a);
    std::uint64_t BridgeTime() const { return m_state.bridgeTime; }
    std::uint64_t RenderTime() const { return m_state.renderTime; }
    bool LoadingScreenActive() const { return m_state.loadingScreen != 0; }
    const RenderCameraEvent* Camera(int player) const;
    const ViewConfig* Config() const { return m_state.config; }
    const FrameStatistics& Statistics() const { return m_state.stats; }
    // Whether the last Update drew a frame.
    bool Drew() const { return m_state.drew; }
    const int* Resolution() const { return m_state.resolution; }
    void SetResolution(int width, int height);
    void ResetVbl();
    float LodScale() const { return m_state.lodScale; }
    float LodOffset() const { return m_state.lodOffset; }

    void ProfileShow() const;
    void ProfileReset();
    const RenderComponentSlot& Slot(int id) const { return m_slots[id]; }

    // The RENDER heap between Init and Shutdown; model loading allocates through it.
    static IMemory* RenderHeap();

private:
    GameRender();
    void RegisterCommands();
    void FillComponents();
    void UpdatePass(int list, const std::uint64_t* time);
    void RenderPass(int list, RenderView& view, const std::uint64_t* time);
    void StoreRegionMatrices(const RenderView& view);
    void OnRenderCamera(RenderCameraEvent* event);
    void OnBridgeTime(BridgeTimeEvent* event);
    void OnRenderTick(RenderTickEvent* event);
    void OnViewConfig(ViewConfigEvent* event);
    void OnLoadScreenActive(LoadScreenActiveEvent* event);

    // What a run changes; reset by Init.
    struct State
    {
        std::uint64_t bridgeTime = 0;
        std::uint64_t renderTime = 0;
        float colourScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        int resolution[2] = {512, 512};
        FrameStatistics stats;
        std::uint8_t vblDisplay = 0;
        std::uint8_t loadingScreen = 0;
        std::uint8_t drew = 0;
        const RenderCameraEvent* cameras[2] = {};
        const ViewConfig* config = nullptr;
        float lodScale = 1.5f;
        float lodOffset = 0.0f;
        ProfileBlock main;
        CycleStats frame;
        CycleStats frameSpare;
    };

    RenderComponentSlot m_slots[kRenderComponents];
    RenderComponent* m_handedOver[kRenderComponents] = {};
    RenderViewSet m_views;
    State m_state;
    DataStoreService* m_dataStore = nullptr;
    bool m_subscribed = false;
};
