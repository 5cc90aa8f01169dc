// FlowLoadsetSet: which loadsets to load and unload when the flow moves between nodes.
//
// Two lists swap roles: current (loaded for the flow) and requested (wanted by the node being
// prepared); a pending-unload list holds the old node's loadsets that the new one does not share.
// A loadset both nodes need stays loaded across the transition, new ones load while the old node
// still shows, and the old node's others unload only once it has exited. Each list holds 32
// entries; the excess is dropped with a warning. Loads and unloads go to the ResourceService
// given. One static instance.
#pragma once

#include <cstdint>

class ResourceService;

class FlowLoadsetSet
{
public:
    static constexpr std::uint32_t kMaxLoadsets = 32;

    struct CommitResult
    {
        std::uint32_t loadsStarted;
        std::uint32_t unloadsPending;
    };

    static FlowLoadsetSet& Get();

    void SetResources(ResourceService* resources) { m_resources = resources; }
    ResourceService* Resources() const { return m_resources; }

    // Appends to the requested list.
    void RequestLoad(std::uint32_t loadset);
    // Keeps the loadsets both lists hold, loads the newly requested ones, queues the current ones
    // no longer requested for unloading; the requested list becomes the current one.
    CommitResult Commit(std::uint32_t nodeId);
    // Unloads every pending loadset and empties the list.
    void UnloadPending(std::uint32_t nodeId);
    // For code that loads or unloads a loadset itself, so the current list stays true.
    void AddCurrent(std::uint32_t loadset);
    void RemoveCurrent(std::uint32_t loadset);
    // Every list empty (a new run).
    void Reset();

    std::uint32_t CurrentCount() const { return m_counts[m_current]; }
    std::uint32_t Current(std::uint32_t i) const { return m_lists[m_current][i]; }
    std::uint32_t PendingCount() const { return m_pendingCount; }

private:
    void Warn(std::uint32_t nodeId, std::uint32_t dropped) const;

    ResourceService* m_resources = nullptr;
    std::uint32_t m_lists[2][kMaxLoadsets] = {};
    std::uint32_t m_counts[2] = {};
    int m_current = 0; // which list is the current one; the other is the requested one
    std::uint32_t m_pending[kMaxLoadsets] = {};
    std::uint32_t m_pendingCount = 0;
    std::uint32_t m_droppedRequests = 0;
};
