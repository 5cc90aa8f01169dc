// FrontendFlowUpdateHelper: the FRONTEND task and the game's flow node set.
//
// It reads the screen list at start-up (its screens' name ids become the node set's ids), owns the
// front-end manager, turns every node the flow manager prepares into a CVELT_Screen of the 16-screen
// pool, destroys it when its node has exited, updates the manager and the screens once per frame and
// publishes the front-end draw list after each update. A manager whose Create failed leaves the
// front end off: the node set still answers the flow's events, but no screen is made.
//
// A node the flow prepares with no screen entry, or while all 16 screens are in use, gets no screen
// (one warning line); the flow then waits.
#pragma once

#include "Core/GameTask.h"
#include "Frontend/ScreenTable.h"
#include "GameFlow/FlowNodeSet.h"
#include "GameFlow/FlowWarning.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "VELT/CVELT_FrontendManager.h"

#include <cstdint>

class ResourceService;
class StringService;
struct ChallengeOverEvent;
struct CutsceneLineEvent;
struct FlowNodeActivateEvent;
struct MatchOverEvent;

class FrontendFlowUpdateHelper final : public GameTask, public FlowNodeSet
{
public:
    static constexpr std::uint32_t kPermanentLoadset = 176;
    static constexpr std::uint32_t kCommonControlsLoadset = 178;

    static FrontendFlowUpdateHelper& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    // The match's and the cut-scenes' events, and the two permanent loadsets.
    void Subscribe() override;
    void Unsubscribe() override;
    void Update() override;

    FlowNode* CreateNode(std::uint32_t id) override;
    void DestroyNode(std::uint32_t id) override;
    void OnInit() override;
    void OnShutdown() override;

    // Reads "Screens.lst" (null when it did not arrive) into the screen table and the node ids.
    void LoadScreenList(const void* text, std::uint32_t size);

    void OnMatchOver(MatchOverEvent* event);
    void OnChallengeOver(ChallengeOverEvent* event);
    void OnCutsceneLine(CutsceneLineEvent* event);
    // The run's first activation hands player camera 0 its fixed view.
    void OnNodeActivate(FlowNodeActivateEvent* event);

    CVELT_FrontendManager& Manager() { return m_manager; }
    const ScreenTable& Table() const { return m_table; }
    CVELT_DrawList& DrawList() { return m_drawList; }
    // The draw list's three scale factors, for the layers.
    float DrawScale(int i) const { return i >= 0 && i < 3 ? m_drawScale[i] : 1.0f; }
    // The status of the last CVELT_FrontendManager::Create.
    std::uint32_t CreateStatus() const { return m_createStatus; }

    // Where the screens' node lines go (null: standard output).
    void SetPrintHook(FlowLineSink sink, void* user);
    // The core's loadset table and string table (set by the entry; null: none).
    void SetServices(ResourceService* resources, StringService* strings);
    ResourceService* Resources() const { return m_resources; }
    // Kit heap bytes of the manager's next Create (tests shrink it).
    void SetManagerHeapBytes(std::uint32_t bytes) { m_managerHeapBytes = bytes; }

private:
    void RaiseFrameEvents();

    CVELT_FrontendManager m_manager;
    ScreenTable m_table;
    CVELT_DrawList m_drawList;
    float m_drawScale[3] = {1.0f, 1.0f, 1.0f};
    std::uint32_t m_createStatus = 0;
    std::uint32_t m_managerHeapBytes = CVELT_FrontendManager::kHeapBytes;
    bool m_subscribed = false;
    bool m_cameraHandedOver = false;
    ResourceService* m_resources = nullptr;
};
