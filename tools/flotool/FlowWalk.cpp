/*
 * Drives the flow manager over a graph image with scripted actions and writes down, tick by tick,
 * what happens. FlowWalkRun plugs a private heap, a tick-based clock and recording resources into
 * the process-wide router, loadset set, statistics, flow manager and node set, raises the start
 * event and then steps the ticks. Walk subscribes to the events and turns each into a line of
 * text; RecordingResources prints the loadset calls and notes when the loop has to report them
 * done. As all of this is shared state, a run must detach its own objects before it returns, and
 * two walks must not overlap.
 */
#include "FlowWalk.h"

#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "WalkNodeSet.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowStatistic.h"
#include "Memory/IMemory.h"
#include "Resource/ResourceManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The state the callbacks share. FlowWalkRun advances tick, which stamps the printed lines, feeds
// WalkClock and dates the loadset calls.
struct Walk
{
    std::string* out = nullptr;
    int tick = 0;
    const FlowWalkOptions* options = nullptr;

    // The attribute counts from 2 because the object itself is argument 1. Text past 255
    // characters is cut before the newline is added, so a long line still ends properly.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        *out += std::to_string(tick) + " " + text + "\n";
    }

    // Prints words in hex and bytes in decimal: an exit request at tick 5 with words 0 and 2 and a
    // flag byte of 1 gives "5 FlowExitRequestEvent 0x00000000 0x00000002 1". The onEvent hook is
    // called after the line is written and gets the words but not the bytes.
    void Event(const char* name, const std::uint32_t* words, int count, const std::uint8_t* bytes = nullptr,
               int byteCount = 0)
    {
        std::string text = name;
        char word[16];
        for (int i = 0; i < count; ++i)
        {
            std::snprintf(word, sizeof word, " 0x%08X", words[i]);
            text += word;
        }
        for (int i = 0; i < byteCount; ++i)
            text += " " + std::to_string(bytes[i]);
        // The text goes in as an argument, not as the format, so nothing in it is taken for a
        // conversion.
        Line("%s", text.c_str());
        if (options->onEvent)
            options->onEvent(name, words, count);
    }

    template <class E> void OnId(E* e);
    // Reads two words starting at fromId, so the events used with it must keep their second 32-bit
    // value directly behind that field.
    template <class E> void OnPair(E* e) { Event(Name<E>(), &e->fromId, 2); }
    void OnStart(FlowStartEvent* e) { Event("FlowStartEvent", &e->nodeId, 1); }
    void OnExit(FlowExitRequestEvent* e)
    {
        const std::uint32_t w[2] = {e->reserved, e->value};
        Event("FlowExitRequestEvent", w, 2, &e->flags, 1);
    }
    void OnLeaveDone(FlowLeaveDoneEvent* e) { Event("FlowLeaveDoneEvent", &e->value, 1); }
    void OnSwapDone(FlowSwapDoneEvent* e) { Event("FlowSwapDoneEvent", &e->value, 1); }
    // The two load events are only printed; they do not go through Event, so onEvent does not see
    // them.
    void OnLoadStart(ResourceLoadStartEvent*) { Line("ResourceLoadStartEvent"); }
    void OnLoadDone(ResourceLoadDoneEvent*) { Line("ResourceLoadDoneEvent"); }

    // Has no general definition: an event type used without a specialisation below fails to link
    // rather than printing a wrong name.
    template <class E> static const char* Name();
};

template <> const char* Walk::Name<FlowGotoNodeEvent>()
{
    return "FlowGotoNodeEvent";
}
template <> const char* Walk::Name<FlowNodePrepareEvent>()
{
    return "FlowNodePrepareEvent";
}
template <> const char* Walk::Name<FlowNodeEnterEvent>()
{
    return "FlowNodeEnterEvent";
}
template <> const char* Walk::Name<FlowNodeActivateEvent>()
{
    return "FlowNodeActivateEvent";
}
template <> const char* Walk::Name<FlowNodeExitedEvent>()
{
    return "FlowNodeExitedEvent";
}
template <> const char* Walk::Name<FlowNodeReadyEvent>()
{
    return "FlowNodeReadyEvent";
}
template <> const char* Walk::Name<FlowNodeLoadedEvent>()
{
    return "FlowNodeLoadedEvent";
}
template <> const char* Walk::Name<FlowNodeUnloadedEvent>()
{
    return "FlowNodeUnloadedEvent";
}
template <> const char* Walk::Name<FlowTransitionBeginEvent>()
{
    return "FlowTransitionBeginEvent";
}
template <> const char* Walk::Name<FlowTransitionSwapEvent>()
{
    return "FlowTransitionSwapEvent";
}

template <class E> void Walk::OnId(E* e)
{
    Event(Name<E>(), &e->nodeId, 1);
}

// The resource manager as the flow sees it: loadset calls are printed; the queue reports done
// some ticks after its first outstanding call.
class RecordingResources final : public FlowLoadsetResources
{
public:
    Walk* walk = nullptr;
    // True from the first call of a batch until FlowWalkRun reports it done; firstTick counts only
    // while this is set.
    bool outstanding = false;
    int firstTick = 0;

    // Prints each call, but only the first of a batch raises the start event and sets firstTick.
    // Later calls join that batch and do not push its end back.
    void Call(const char* what, std::uint32_t index)
    {
        walk->Line("%s %u", what, index);
        if (!outstanding)
        {
            // Set before the event is raised, so a loadset call made from one of its handlers
            // joins this batch instead of starting a second one.
            outstanding = true;
            firstTick = walk->tick;
            Router::Raise(ResourceLoadStartEvent{0});
        }
    }
    void LoadLoadset(std::uint32_t index) override { Call("load", index); }
    void UnloadLoadset(std::uint32_t index) override { Call("unload", index); }
};

// Time advances by 42 for each tick, so tick 10 reads 420. It does not depend on the real clock,
// which keeps the statistics the same from run to run.
std::uint32_t WalkClock(void* user)
{
    return static_cast<std::uint32_t>(42 * static_cast<const Walk*>(user)->tick);
}

void NodeLine(void* user, const char* line)
{
    static_cast<Walk*>(user)->Line("%s", line);
}

void Discard(void*, const char*) {}

// Unlike Walk::Line it puts no tick in front, as the statistics belong to the run as a whole.
void StatLine(void* user, const char* line)
{
    *static_cast<std::string*>(user) += std::string(line) + "\n";
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so "010" is 8. Leaves v alone on
// failure.
bool ParseNumber(const std::string& s, std::uint32_t& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    // *end rejects trailing characters, which is how a name falls through to the lookup by name.
    // The '-' test is needed because strtoull accepts a sign and wraps the value; one too large
    // for it comes back as the maximum and fails the range test.
    if (*end || n > 0xFFFFFFFFull || s[0] == '-')
        return false;
    v = static_cast<std::uint32_t>(n);
    return true;
}

// Names the event type once, so the subscription and its handler cannot disagree.
template <class E> void SubscribeId(Walk& w)
{
    Router::Subscribe<E>(&w, &Walk::OnId<E>);
}

} // namespace

// malloc may return null for a size of 0; asking for one byte keeps null as the sign of failure
// alone.
void* FlowWalkHeap::Alloc(std::uint32_t size, const char*, int)
{
    return std::malloc(size ? size : 1);
}

void FlowWalkHeap::Free(void* p, const char*, int)
{
    std::free(p);
}

// Tries a number first, so a node whose name reads as a number can be given only by its id. A
// number is not checked against the graph. Names are compared with the graph held by the flow
// manager, which must be loaded by then, and the first match gives its objectId; id is unchanged
// on failure.
bool FlowWalkResolveNode(const std::string& node, std::uint32_t& id)
{
    if (ParseNumber(node, id))
        return true;
    const FlowGraph& graph = FlowManager::Get().Graph();
    for (std::uint32_t i = 0; i < graph.NodeCount(); ++i)
    {
        const char* name = graph.NodeString(i, 0);
        if (name && node == name)
        {
            id = graph.Node(i).objectId;
            return true;
        }
    }
    return false;
}

namespace
{

// The --loadsets rules onto the front end's node loadsets; a wrong rule sets error and the usage status.
void AddLoadsetRules(const FlowWalkOptions& options, WalkNodeSet& frontend, std::string& error, int& status)
{
    // Carries on after an error, so error ends up with the last problem found; the status then
    // keeps the walk from starting.
    for (const FlowWalkLoadsets& rule : options.loadsets)
    {
        std::uint32_t id = 0;
        if (!FlowWalkResolveNode(rule.node, id))
        {
            error = "no node named \"" + rule.node + "\"";
            status = kFlowWalkUsage;
        }
        for (std::uint32_t l : rule.loadsets)
            if (!frontend.AddNodeLoadset(id, l))
            {
                error = "more than " + std::to_string(WalkNodeSet::kMaxLoadsetRules) +
                        " loadsets given with --loadsets";
                status = kFlowWalkUsage;
            }
    }
}

// A scripted action with its node resolved to an id.
struct Resolved
{
    // Points into the caller's options, which must outlive the resolved list.
    const FlowWalkAction* action;
    std::uint32_t id;
};

// The scripted actions with their nodes resolved; an unknown node sets error and the usage status.
std::vector<Resolved> ResolveActions(const FlowWalkOptions& options, std::string& error, int& status)
{
    std::vector<Resolved> actions;
    for (const FlowWalkAction& a : options.actions)
    {
        // Holds for an exit number or a start group as it is; for ExitTo and Goto the lookup
        // replaces it with the node's id.
        std::uint32_t id = a.value;
        if ((a.kind == FlowWalkAction::ExitTo || a.kind == FlowWalkAction::Goto) &&
            !FlowWalkResolveNode(a.node, id))
        {
            error = "no node named \"" + a.node + "\"";
            status = kFlowWalkUsage;
        }
        actions.push_back({&a, id});
    }
    return actions;
}

// The walk's printers; subscribed last, so each event is printed before its handlers run.
void SubscribeWalk(Walk& walk)
{
    Router::Subscribe<FlowStartEvent>(&walk, &Walk::OnStart);
    Router::Subscribe<FlowExitRequestEvent>(&walk, &Walk::OnExit);
    SubscribeId<FlowGotoNodeEvent>(walk);
    SubscribeId<FlowNodePrepareEvent>(walk);
    SubscribeId<FlowNodeEnterEvent>(walk);
    SubscribeId<FlowNodeActivateEvent>(walk);
    SubscribeId<FlowNodeExitedEvent>(walk);
    Router::Subscribe<FlowTransitionBeginEvent>(&walk, &Walk::OnPair<FlowTransitionBeginEvent>);
    Router::Subscribe<FlowLeaveDoneEvent>(&walk, &Walk::OnLeaveDone);
    Router::Subscribe<FlowTransitionSwapEvent>(&walk, &Walk::OnPair<FlowTransitionSwapEvent>);
    Router::Subscribe<FlowSwapDoneEvent>(&walk, &Walk::OnSwapDone);
    SubscribeId<FlowNodeReadyEvent>(walk);
    SubscribeId<FlowNodeLoadedEvent>(walk);
    SubscribeId<FlowNodeUnloadedEvent>(walk);
    Router::Subscribe<ResourceLoadStartEvent>(&walk, &Walk::OnLoadStart);
    Router::Subscribe<ResourceLoadDoneEvent>(&walk, &Walk::OnLoadDone);
}

// Raises the event of one scripted action.
void RaiseAction(const FlowWalkAction& action, std::uint32_t id)
{
    switch (action.kind)
    {
        case FlowWalkAction::Exit:
        case FlowWalkAction::ExitTo:
        {
            FlowExitRequestEvent e;
            e.value = id;
            // value is an exit number in one case and a node id in the other, and this flag is
            // what tells them apart.
            e.flags = action.kind == FlowWalkAction::ExitTo ? FLOW_EXIT_TO_NODE : 0;
            Router::Raise(e);
            break;
        }
        case FlowWalkAction::Goto:
            Router::Raise(FlowGotoNodeEvent{id});
            break;
        case FlowWalkAction::Start:
        {
            FlowStartEvent e;
            e.nodeId = id;
            Router::Raise(e);
            break;
        }
    }
}

// The node the walk ended on, the history ring in order and, when asked, the statistics.
void PrintEnd(FlowManager& flow, const FlowWalkOptions& options, std::string& out)
{
    char line[64];
    const FlowNodeRecord* current = flow.Graph().CurrentNode();
    if (current)
        std::snprintf(line, sizeof line, "current 0x%08X\n", current->objectId);
    else
        std::snprintf(line, sizeof line, "current none\n");
    out += line;
    const FlowHistory& h = flow.History();
    out += "history";
    // Before the first wrap the entries are 0 to index - 1. After it the whole ring is filled and
    // the oldest entry is at index: with a size of 4 and index 1 the order would be 1, 2, 3, 0.
    const std::uint32_t count = h.wraps ? FlowHistory::kSize : h.index;
    const std::uint32_t first = h.wraps ? h.index : 0;
    for (std::uint32_t i = 0; i < count; ++i)
        out += " " + std::to_string(h.ring[(first + i) % FlowHistory::kSize]);
    out += "\n";
    if (options.stats)
        FlowStatistic::Instance().Dump(StatLine, &out);
}

} // namespace

int FlowWalkRun(const void* data, std::size_t size, const FlowWalkOptions& options, std::string& out,
                std::string& error)
{
    // This heap, walk and resources are locals that the shared objects get pointers to, so from
    // here on the function must not return before the teardown at its end.
    FlowWalkHeap heap;
    Walk walk;
    walk.out = &out;
    walk.options = &options;
    RecordingResources resources;
    resources.walk = &walk;

    IMemory* previousAllocator = Router::GetAllocator();
    Router::SetAllocator(&heap);
    Router::RegisterEventType<ResourceLoadStartEvent>();
    Router::RegisterEventType<ResourceLoadDoneEvent>();
    FlowStatistic::SetClock(WalkClock, &walk);
    FlowLoadsetSet& loadsets = FlowLoadsetSet::Get();
    // Kept so that the teardown can put back what was set before the walk.
    ResourceService* previousResources = loadsets.Resources();
    loadsets.SetResources(&resources);
    FlowManager& flow = FlowManager::Get();
    WalkNodeSet& frontend = WalkNodeSet::Get();
    frontend.SetPrintHook(NodeLine, &walk);
    // Rules of an earlier walk in the same process must not apply to this one.
    frontend.ClearNodeLoadsets();

    int status = kFlowWalkOk;
    flow.Init(&heap);
    std::string reason;
    // Failure is noted instead of returned, so that the teardown still runs for a refused graph.
    const bool loaded = flow.Graph().Load(data, size, &reason);
    if (!loaded)
    {
        error = "refused: " + reason;
        status = kFlowWalkRefused;
    }
    if (loaded)
    {
        frontend.Init(&heap);
        flow.SetFrontEndEnabled(!options.noFrontend);
        flow.Subscribe();
        frontend.Subscribe();

        // Comes after the load because node names are looked up in the loaded graph.
        AddLoadsetRules(options, frontend, error, status);
        const std::vector<Resolved> actions = ResolveActions(options, error, status);

        // An unknown node in a rule or an action ends the run here, before the start event is
        // raised.
        if (status == kFlowWalkOk)
        {
            SubscribeWalk(walk);

            FlowStartEvent start;
            start.nodeId = options.startGiven
                               ? options.startGroup
                               : (options.noFrontend ? FlowManager::kFallbackGroupId : 0x756FBFB5u);
            // walk.tick is still 0, so whatever the start sets off is printed under tick 0.
            Router::Raise(start);

            // The loop counter is the tick the callbacks read. It ends one past the last tick, so
            // after 20 ticks the clock stands at 21 while PrintEnd runs.
            for (walk.tick = 1; walk.tick <= options.ticks; ++walk.tick)
            {
                // Tested before this tick's actions and updates, so a batch is reported on a later
                // tick than its first call: one begun at tick 3 is done at tick 4 with loadTicks
                // 1, and with 0 as well.
                if (resources.outstanding && walk.tick - resources.firstTick >= options.loadTicks)
                {
                    // Cleared before the event is raised, so a loadset call made by one of its
                    // handlers opens a new batch that is not wiped out.
                    resources.outstanding = false;
                    Router::Raise(ResourceLoadDoneEvent{0});
                }
                // Actions of the same tick run in the order given. Only ticks 1 to options.ticks
                // are matched.
                for (const Resolved& r : actions)
                {
                    if (r.action->tick != walk.tick)
                        continue;
                    RaiseAction(*r.action, r.id);
                }
                // The manager is updated before the node set; swapping the two would change what
                // happens in which tick, and so the printed text.
                flow.Update();
                frontend.Update();
            }

            PrintEnd(flow, options, out);
        }
        // From here on the lines of the node set are dropped, so its shutdown adds nothing after
        // the closing summary.
        frontend.SetPrintHook(Discard, nullptr);
        Router::UnsubscribeObjectFromAll(&walk);
        flow.Unsubscribe();
        frontend.Unsubscribe();
        frontend.Shutdown();
    }
    // Outside the block above because Init ran for a refused graph too.
    flow.Shutdown();
    frontend.SetPrintHook(nullptr, nullptr);
    frontend.ClearNodeLoadsets();
    // resources is about to go out of scope, so the loadset set must let go of it.
    loadsets.SetResources(previousResources);
    loadsets.Reset();
    FlowStatistic::SetClock(nullptr, nullptr);
    // Shut down while the local heap is still the allocator, so that what the router took from it
    // is given back to the same heap; only then does the previous allocator return.
    Router::Shutdown();
    Router::SetAllocator(previousAllocator);
    return status;
}
