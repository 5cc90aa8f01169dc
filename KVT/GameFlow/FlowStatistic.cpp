/*
 * Keeps timestamped events for flow nodes in two fixed pools and turns them into a text summary of
 * how long each visit took. Record finds the node through its hash chain, or takes a new one from
 * the pool, and appends an event to the node's list; Dump walks these lists in recording order and
 * pairs events into durations. Init must have supplied memory first, since Record drops what it is
 * given while there are no pools. The clock sits outside the object, so Init and Reset leave it as
 * it was set.
 */
#include "GameFlow/FlowStatistic.h"

#include "Memory/IMemory.h"
#include "Platform/Timer.h"
#include "VELT/DebugTrace.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr char kTag[] = "GameFlow\\FlowStatistic";
constexpr char kDashes[] = "--------------------------------------------------------------------------";

FlowStatistic::Clock g_clock = nullptr;
void* g_clockUser = nullptr;

std::uint32_t Now()
{
    if (g_clock)
        return g_clock(g_clockUser);
    return static_cast<std::uint32_t>(Timer::GetElapsedMs());
}

void TraceLine(void*, const char* line)
{
    DebugTrace("%s\n", line);
}

} // namespace

FlowStatistic& FlowStatistic::Instance()
{
    static FlowStatistic statistic;
    return statistic;
}

void FlowStatistic::SetClock(Clock clock, void* user)
{
    g_clock = clock;
    g_clockUser = user;
}

void FlowStatistic::Init(IMemory* memory, std::uint32_t maxNodes, std::uint32_t maxEvents)
{
    // The old pools must go back to the memory they came from before m_memory is replaced. With a
    // null memory the object then stays empty.
    Reset();
    m_memory = memory;
    if (!memory)
        return;
    // Widened to 64 bits so the product cannot wrap. A size of zero, or one that does not fit 32
    // bits, gets no pool and its capacity stays 0.
    const std::uint64_t nodeBytes = std::uint64_t{maxNodes} * sizeof(FlowStatisticNode);
    const std::uint64_t eventBytes = std::uint64_t{maxEvents} * sizeof(FlowStatisticEvent);
    if (nodeBytes && nodeBytes <= 0xFFFFFFFFu)
        m_nodes =
            static_cast<FlowStatisticNode*>(memory->Alloc(static_cast<std::uint32_t>(nodeBytes), kTag, 52));
    if (eventBytes && eventBytes <= 0xFFFFFFFFu)
        m_events =
            static_cast<FlowStatisticEvent*>(memory->Alloc(static_cast<std::uint32_t>(eventBytes), kTag, 53));
    if (m_nodes)
    {
        // Record relies on this zeroing: a fresh node must have a null firstEvent and an empty
        // name, and Record sets neither.
        std::memset(static_cast<void*>(m_nodes), 0, nodeBytes);
        m_maxNodes = maxNodes;
    }
    if (m_events)
    {
        std::memset(static_cast<void*>(m_events), 0, eventBytes);
        m_maxEvents = maxEvents;
    }
}

void FlowStatistic::Reset()
{
    if (m_memory)
    {
        if (m_nodes)
            m_memory->Free(m_nodes, kTag, 71);
        if (m_events)
            m_memory->Free(m_events, kTag, 76);
    }
    m_nodes = nullptr;
    m_events = nullptr;
    m_memory = nullptr;
    m_maxNodes = m_maxEvents = 0;
    m_usedNodes = m_usedEvents = 0;
    // The chains point into the node pool just given back, so none may survive it.
    for (FlowStatisticNode*& b : m_buckets)
        b = nullptr;
}

FlowStatisticNode* FlowStatistic::FindNode(std::uint32_t nodeId) const
{
    // The remainder is 0 to 254, so ids 3 and 258 share bucket 3. Record has to pick its bucket by
    // the same sum.
    for (FlowStatisticNode* n = m_buckets[nodeId % 255]; n; n = n->next)
        if (n->nodeId == nodeId)
            return n;
    return nullptr;
}

const FlowStatisticNode* FlowStatistic::Find(std::uint32_t nodeId) const
{
    return FindNode(nodeId);
}

void FlowStatistic::SetName(std::uint32_t nodeId, const char* name)
{
    // A node gets its record from its first Record call; a name given before that is dropped.
    FlowStatisticNode* node = FindNode(nodeId);
    if (!node || !name || !name[0])
        return;
    std::snprintf(node->name, sizeof node->name, "%.64s", name);
}

void FlowStatistic::Record(std::uint32_t kind, std::uint32_t nodeId, std::uint32_t code)
{
    FlowStatisticNode* node = FindNode(nodeId);
    if (!node)
    {
        if (!m_nodes || m_usedNodes >= m_maxNodes)
            return;
        // The node is taken before the event pool is checked, so a new node can exist without
        // events. Dump prints no line for it.
        node = &m_nodes[m_usedNodes++];
        node->nodeId = nodeId;
        node->next = m_buckets[nodeId % 255];
        m_buckets[nodeId % 255] = node;
    }
    if (!m_events || m_usedEvents >= m_maxEvents)
        return;
    FlowStatisticEvent* e = &m_events[m_usedEvents++];
    e->next = nullptr;
    e->kind = kind;
    e->timeMs = Now();
    e->code = code;
    // Appending at the tail keeps the list in recording order, which Dump needs to pair starts
    // with ends.
    if (!node->firstEvent)
        node->firstEvent = e;
    else
        node->lastEvent->next = e;
    node->lastEvent = e;
}

void FlowStatistic::Dump(LineSink sink, void* user) const
{
    if (!sink)
        sink = TraceLine;
    sink(user, kDashes);
    sink(user, "Flow STATs");
    sink(user, kDashes);
    char line[192];
    for (const FlowStatisticNode* bucket : m_buckets)
        for (const FlowStatisticNode* n = bucket; n; n = n->next)
        {
            // Example: state LOAD at 1000, loadset request at 1050, LOADED at 1180, ENTER at 1200
            // and FINISHSWAP at 1500 give Loading 130, Initialising 200 and Transition 500. The
            // unsigned differences stay right when the 32-bit clock wraps between two stamps.
            std::uint32_t start = 0, initialising = 0, transition = 0, loadRequested = 0, loading = 0;
            std::uint32_t unloadRequested = 0, unloading = 0;
            bool started = false, ended = false, loadSeen = false, unloadSeen = false;
            auto print = [&]
            {
                // A full name and four ten-digit times make 172 characters, so the line fits its
                // buffer.
                std::snprintf(line, sizeof line,
                              "%.64s, %08x,Initialising(%ums),Loading(%ums),Transition(%ums),Unloading(%ums)",
                              n->name, n->nodeId, initialising, loading, transition, unloading);
                sink(user, line);
            };
            for (const FlowStatisticEvent* e = n->firstEvent; e; e = e->next)
            {
                switch (e->kind)
                {
                    case FLOWSTAT_STATE:
                        if (e->code == FLOWCODE_LOAD)
                        {
                            start = e->timeMs;
                            started = true;
                        }
                        else if (e->code == FLOWCODE_ENTER)
                            initialising = e->timeMs - start;
                        else if (e->code == FLOWCODE_FINISHSWAP)
                            transition = e->timeMs - start;
                        break;
                    case FLOWSTAT_LOAD:
                        // Only the first request of a visit sets the start, so several loadsets
                        // are timed as one span.
                        if (!loadSeen)
                        {
                            loadRequested = e->timeMs;
                            loadSeen = true;
                        }
                        break;
                    case FLOWSTAT_UNLOAD:
                        if (!unloadSeen)
                        {
                            unloadRequested = e->timeMs;
                            unloadSeen = true;
                        }
                        break;
                    case FLOWSTAT_LOADED:
                        if (loadSeen)
                            loading = e->timeMs - loadRequested;
                        break;
                    case FLOWSTAT_UNLOADED:
                        if (unloadSeen)
                            unloading = e->timeMs - unloadRequested;
                        ended = true;
                        break;
                    default:
                        break;
                }
                if (started && ended)
                {
                    print();
                    started = ended = loadSeen = unloadSeen = false;
                }
            }
            // A visit not yet unloaded when its events run out still gets its line.
            if (started)
                print();
        }
    sink(user, kDashes);
}
