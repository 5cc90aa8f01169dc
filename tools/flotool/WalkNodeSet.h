// WalkNodeSet: the node set of `flotool walk` and the flow tests, in place of the front end's
// screens. Its ids are the object ids of every node of the flow manager's graph; each
// prepared node becomes a WalkFlowNode, which reports itself ready, finishes leaving and
// swapping on its own, and prints a line for each step through the print hook (standard
// output by default; the name is the node's first string in the graph, empty when it has none):
//
//     FlowNode "<name>" 0x%08X <Load|Ready|Enter|...|Destroyed>
#pragma once

#include "Core/GameTask.h"
#include "GameFlow/FlowNode.h"
#include "GameFlow/FlowNodeSet.h"
#include "GameFlow/FlowWarning.h"

#include <cstdint>

class WalkFlowNode final : public FlowNode
{
public:
    explicit WalkFlowNode(std::uint32_t nodeId);
    ~WalkFlowNode() override;
    void Load() override;
    void Enter() override;
    void Activate() override;
    void BeginLeave() override;
    void BeginSwap() override;
    void Exited() override;
    void UpdateLoading() override;
    void UpdateLeaving() override;
    void UpdateSwapping() override;
    void FinishLeave() override;
    void FinishSwap() override;
    void Ready() override;

private:
    void Print(const char* step) const;

    // The node's first string, kept from its creation (the graph may be gone by its destruction).
    char m_name[256] = {};
};

class WalkNodeSet final : public GameTask, public FlowNodeSet
{
public:
    static constexpr int kMaxLoadsetRules = 64;

    static WalkNodeSet& Get();

    void Init(IMemory* heap) override;
    void Shutdown() override;
    // Takes the ids from the flow manager's graph, which is final by now.
    void Subscribe() override;
    void Unsubscribe() override {}
    void Update() override;

    FlowNode* CreateNode(std::uint32_t id) override;
    void DestroyNode(std::uint32_t id) override;

    // Where the nodes' lines go (null: standard output).
    void SetPrintHook(FlowLineSink sink, void* user);
    void Print(const char* line) const;
    // Loadsets given to the node of an id when it is made (tools); Clear forgets them all.
    bool AddNodeLoadset(std::uint32_t id, std::uint32_t loadset);
    void ClearNodeLoadsets() { m_ruleCount = 0; }

private:
    struct Rule
    {
        std::uint32_t id;
        std::uint32_t loadset;
    };
    FlowLineSink m_sink = nullptr;
    void* m_sinkUser = nullptr;
    Rule m_rules[kMaxLoadsetRules] = {};
    int m_ruleCount = 0;
};
