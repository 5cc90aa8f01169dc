// CVELT_Screen: a front-end screen, the flow node of one entry of the screen table.
//
// A screen is taken from a static pool of 16 when its node is prepared. It loads in steps: the
// script modules of its layer entries are requested (0), it waits until they are linked (1), hands
// their resource declarations to the resource list (2) and waits for those (3); at step 4 it is
// loaded and reports itself ready. On entering it builds its layers (sharing a "NoReload" layer
// that the manager already holds), draws them every frame while it is shown, and leaves through
// exits it asks the flow for, which it may do only while Active. A layer held by this screen alone
// (reference count 1) is initialised, scripted and released by it; a shared one is not.
//
// Each step prints one line through the front end's node line hook:
//     FlowNode "<name>" 0x%08X <Load|Ready|Enter|Activate|...|Destroyed>
#pragma once

#include "GameFlow/FlowNode.h"

#include <cstdint>

struct ScreenEntry;
class CVELT_FrontendManager;
class CVELT_Layer;
class CVELT_ScriptModule;

using CVELT_LineHook = void (*)(void* user, const char* line);

class CVELT_Screen final : public FlowNode
{
public:
    static constexpr int kLayerSlots = 6;
    static constexpr std::uint32_t kLayerStreamExport = 0xE2A6B60C;
    static constexpr std::uint32_t kResourceExport = 0x2DED343D;
    static constexpr std::uint32_t kBuildFunction = 0x00B1D2F2;

    CVELT_Screen(std::uint32_t nodeId, const ScreenEntry* entry, CVELT_FrontendManager* manager);
    ~CVELT_Screen() override;

    void Load() override;
    void Enter() override;
    void Activate() override;
    void BeginLeave() override;
    void BeginSwap() override;
    void Exited() override;
    void UpdateLoading() override;
    void UpdateLeaving() override;
    void UpdateLeft() override;
    void UpdateSwapping() override;
    void UpdateActive() override;
    void FinishLeave() override;
    void FinishSwap() override;
    void Ready() override;

    // Step 0, then the first step.
    void BeginLoad();
    // One load step; true when loaded.
    bool StepLoad();
    // Everything the resource list holds for this screen.
    void ReleaseResources();
    // The objects' resources of layers held alone, and the module requests.
    void ReleaseLayers();
    // Leaves through the current node's exit that leads to the target; only while Active.
    void RequestExitToNode(std::uint32_t targetId, bool autoFinish);
    // Leaves through the current node's exit of that index; only while Active.
    void RequestExitByIndex(std::uint32_t exitIndex, bool autoFinish);
    // Leaves towards a node by id; only while Active.
    void RequestExit(std::uint32_t nodeId, bool autoFinish);
    using FlowNode::RequestExit;
    void SetLayersInputBlocked(bool blocked);
    // Each layer slot's Draw in order, stopping at the first non-zero status.
    std::uint32_t DrawLayers();

    int LoadStep() const { return m_loadStep; }
    std::uint32_t LoadDoneTime() const { return m_loadDoneTime; }
    CVELT_Layer* Layer(int slot) const { return slot >= 0 && slot < kLayerSlots ? m_layers[slot] : nullptr; }
    int LayerCount() const { return m_layerCount; }
    bool AutoFinish() const { return m_autoFinish; }
    const char* Name() const { return m_name; }

    // Where the node lines go (null: standard output).
    static void SetLineHook(CVELT_LineHook hook, void* user);

    CVELT_Screen* nextScreen = nullptr;
    const ScreenEntry* entry;
    std::uint32_t screenId;

private:
    void Print(const char* step) const;
    // Layers in slots that this screen holds alone.
    template <class F> void ForOwnLayers(F&& f);

    CVELT_FrontendManager* m_manager;
    int m_loadStep = 0;
    bool m_ready = false; // Ready was reported
    std::uint32_t m_loadDoneTime = 0;
    CVELT_Layer* m_layers[kLayerSlots] = {};
    int m_layerCount = 0;
    CVELT_ScriptModule* m_modules[kLayerSlots] = {}; // the requests of the first six layer entries
    int m_moduleCount = 0;
    bool m_requestFailed = false;
    bool m_autoFinish = false;
    char m_name[256] = {};
};

// The 16 screens; a slot is in use from New to Delete.
class CVELT_ScreenPool
{
public:
    static constexpr int kScreens = 16;

    // A screen built in the first free slot, or null when all 16 are in use.
    static CVELT_Screen* New(std::uint32_t nodeId, const ScreenEntry* entry, CVELT_FrontendManager* manager);
    // Destroys a screen of the pool and frees its slot.
    static void Delete(CVELT_Screen* screen);
    static int InUse();
};
