/*
 * RequestLoad fills the list that is not current, and Commit then compares the two lists, starts
 * the missing loads, queues the unloads and flips m_current. UnloadPending empties that queue
 * later, when the node being left has exited. Requests must therefore come before the Commit they
 * belong to.
 */
#include "GameFlow/FlowLoadsetSet.h"

#include "Core/GameServices.h"
#include "GameFlow/FlowStatistic.h"
#include "GameFlow/FlowWarning.h"

FlowLoadsetSet& FlowLoadsetSet::Get()
{
    static FlowLoadsetSet set;
    return set;
}

void FlowLoadsetSet::Warn(std::uint32_t nodeId, std::uint32_t dropped) const
{
    FlowWarn("FlowLoadsetSet WARNING: more than %u loadsets for 0x%08X; %u dropped", kMaxLoadsets, nodeId,
             dropped);
}

void FlowLoadsetSet::Reset()
{
    m_counts[0] = m_counts[1] = 0;
    m_current = 0;
    m_pendingCount = 0;
    m_droppedRequests = 0;
}

void FlowLoadsetSet::RequestLoad(std::uint32_t loadset)
{
    const int requested = 1 - m_current;
    if (m_counts[requested] >= kMaxLoadsets)
    {
        // Only counted here, because the node id for the warning is not known until Commit.
        ++m_droppedRequests;
        return;
    }
    m_lists[requested][m_counts[requested]++] = loadset;
}

FlowLoadsetSet::CommitResult FlowLoadsetSet::Commit(std::uint32_t nodeId)
{
    const int requested = 1 - m_current;
    std::uint32_t* wanted = m_lists[requested];
    const std::uint32_t wantedCount = m_counts[requested];
    bool keep[kMaxLoadsets] = {};
    std::uint32_t dropped = m_droppedRequests;
    m_droppedRequests = 0;

    // With current {1, 2} and requested {2, 3}, 2 is kept, 1 becomes pending, 3 is loaded and the
    // result is {1, 1}.
    for (std::uint32_t c = 0; c < m_counts[m_current]; ++c)
    {
        const std::uint32_t loadset = m_lists[m_current][c];
        bool shared = false;
        for (std::uint32_t r = 0; r < wantedCount; ++r)
            if (wanted[r] == loadset)
            {
                // The scan goes on after a match, so a loadset requested twice has both entries
                // marked and is not loaded again.
                keep[r] = true;
                shared = true;
            }
        if (shared)
            continue;
        // Entries that an earlier Commit queued and nobody has unloaded yet still take up room
        // here and count in the result.
        if (m_pendingCount < kMaxLoadsets)
            m_pending[m_pendingCount++] = loadset;
        else
            ++dropped;
    }

    std::uint32_t loads = 0;
    for (std::uint32_t r = 0; r < wantedCount; ++r)
    {
        if (keep[r])
            continue;
        ++loads;
        if (m_resources)
            m_resources->LoadLoadset(wanted[r]);
        FlowStatistic::Instance().Record(FLOWSTAT_LOAD, nodeId, wanted[r]);
    }
    if (dropped)
        Warn(nodeId, dropped);

    // The old current list becomes the next requested list, so it has to start empty.
    m_counts[m_current] = 0;
    m_current = requested;
    return {loads, m_pendingCount};
}

void FlowLoadsetSet::UnloadPending(std::uint32_t nodeId)
{
    for (std::uint32_t i = 0; i < m_pendingCount; ++i)
    {
        if (m_resources)
            m_resources->UnloadLoadset(m_pending[i]);
        FlowStatistic::Instance().Record(FLOWSTAT_UNLOAD, nodeId, m_pending[i]);
    }
    m_pendingCount = 0;
}

void FlowLoadsetSet::AddCurrent(std::uint32_t loadset)
{
    if (m_counts[m_current] >= kMaxLoadsets)
    {
        Warn(0, 1);
        return;
    }
    m_lists[m_current][m_counts[m_current]++] = loadset;
}

void FlowLoadsetSet::RemoveCurrent(std::uint32_t loadset)
{
    std::uint32_t* list = m_lists[m_current];
    std::uint32_t& count = m_counts[m_current];
    for (std::uint32_t i = 0; i < count; ++i)
        if (list[i] == loadset)
        {
            // The last entry fills the hole, so the order is not kept; count is a reference, so
            // the member itself shrinks.
            list[i] = list[--count];
            return;
        }
}
