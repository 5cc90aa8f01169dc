/*
 * Builds small flow graphs and runs the flow singletons on them, turning what they do into strings
 * a test can compare. The environment's constructor wires router, manager, node set and recorders
 * in order, and Teardown undoes this before the recorders' vectors are destroyed. Tests raise
 * requests through the router and step the flow with Tick; handlers append the resulting events as
 * text. Loadset calls stay outstanding until Finish, so a test decides when loading ends.
 */
#include "GameFlow/FlowTestSupport.h"

#include "Common/NameHash.h"
#include "EventSystem/Router.h"
#include "WalkNodeSet.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowStatistic.h"
#include "GameFlow/FlowWarning.h"
#include "Resource/ResourceManager.h"

#include <cstdio>

std::uint32_t FlowTestId(const char* name)
{
    return Crc32_Key(name);
}

// An exit belongs to the node added last. Its target is an index, of a group when the flag is true
// and of a node otherwise, so it may name a node not added yet: A's exit to 1 is written before B
// exists.
FlowGraphDesc FlowTestRing()
{
    FlowGraphDesc d;
    FlowWriterAddGroup(d, "G", 0);
    FlowWriterAddNode(d, "A");
    FlowWriterAddExit(d, 1, false);
    FlowWriterAddNode(d, "B");
    FlowWriterAddExit(d, 2, false);
    FlowWriterAddExit(d, 0, true);
    FlowWriterAddNode(d, "C");
    FlowWriterAddExit(d, 0, false);
    return d;
}

// Both groups enter at node 0, MainMenu. Match leaves by exit 0 to group 1, "Main Menu", and by
// exit 1 straight to node 0.
FlowGraphDesc FlowTestGameGraph()
{
    FlowGraphDesc d;
    FlowWriterAddGroup(d, "FrontEnd", 0);
    d.groups[0].id = 0x756FBFB5;
    FlowWriterAddGroup(d, "Main Menu", 0);
    FlowWriterAddNode(d, "MainMenu");
    FlowWriterAddExit(d, 1, false);
    FlowWriterAddNode(d, "Match");
    FlowWriterAddExit(d, 1, true);
    FlowWriterAddExit(d, 0, false);
    return d;
}

// Calls made while one is outstanding join its batch, so load 1 and load 2 in a row give two
// entries in calls but one start event.
void FlowTestResources::LoadLoadset(std::uint32_t index)
{
    calls.push_back("load " + std::to_string(index));
    if (!outstanding)
    {
        // Set before the raise, so a handler that asks for another loadset does not start a second
        // batch.
        outstanding = true;
        Router::Raise(ResourceLoadStartEvent{0});
    }
}

void FlowTestResources::UnloadLoadset(std::uint32_t index)
{
    calls.push_back("unload " + std::to_string(index));
    if (!outstanding)
    {
        outstanding = true;
        Router::Raise(ResourceLoadStartEvent{0});
    }
}

void FlowTestResources::Finish()
{
    if (!outstanding)
        return;
    // Cleared before the raise, so a handler that loads more on the done event opens a new batch
    // with its own start event.
    outstanding = false;
    Router::Raise(ResourceLoadDoneEvent{0});
}

namespace
{

// Appends n consecutive words in hexadecimal. One word takes 11 characters and the terminator,
// which fits the 16 of text.
std::string Words(const char* name, const std::uint32_t* w, int n)
{
    std::string s = name;
    char text[16];
    for (int i = 0; i < n; ++i)
    {
        std::snprintf(text, sizeof text, " 0x%08X", w[i]);
        s += text;
    }
    return s;
}

// Declared without a body: recording an event type that has no specialisation fails at link time
// instead of giving a wrong name.
template <class E> const char* NameOf();
template <> const char* NameOf<FlowNodePrepareEvent>()
{
    return "Prepare";
}
template <> const char* NameOf<FlowNodeEnterEvent>()
{
    return "Enter";
}
template <> const char* NameOf<FlowNodeActivateEvent>()
{
    return "Activate";
}
template <> const char* NameOf<FlowNodeExitedEvent>()
{
    return "Exited";
}
template <> const char* NameOf<FlowNodeReadyEvent>()
{
    return "Ready";
}
template <> const char* NameOf<FlowNodeLoadedEvent>()
{
    return "Loaded";
}
template <> const char* NameOf<FlowNodeUnloadedEvent>()
{
    return "Unloaded";
}
template <> const char* NameOf<FlowTransitionBeginEvent>()
{
    return "Begin";
}
template <> const char* NameOf<FlowTransitionSwapEvent>()
{
    return "Swap";
}

void Collect(void* user, const char* line)
{
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

} // namespace

template <class E> void FlowTestEnv::OnId(E* e)
{
    events.push_back(Words(NameOf<E>(), &e->nodeId, 1));
}

// Reads two words starting at fromId, so the event must keep its second id directly behind that
// field.
template <class E> void FlowTestEnv::OnPair(E* e)
{
    events.push_back(Words(NameOf<E>(), &e->fromId, 2));
}

void FlowTestEnv::OnExitRequest(FlowExitRequestEvent* e)
{
    events.push_back(Words("ExitRequest", &e->value, 1));
}

FlowTestEnv::FlowTestEnv(const FlowGraphDesc& graph, bool frontEnd)
{
    Router::SetAllocator(&heap);
    Router::RegisterEventType<ResourceLoadStartEvent>();
    Router::RegisterEventType<ResourceLoadDoneEvent>();
    // The sinks go in before the graph is loaded, so warnings raised by the load are recorded too.
    FlowSetWarningSink(Collect, &warnings);
    WalkNodeSet& fe = WalkNodeSet::Get();
    fe.SetPrintHook(Collect, &nodeLines);
    FlowLoadsetSet::Get().SetResources(&resources);
    FlowManager& flow = FlowManager::Get();
    flow.Init(&heap);
    const std::vector<std::uint8_t> image = FlowGraphWrite(graph);
    // A failed load does not stop the setup; tests have to look at loaded.
    loaded = flow.Graph().Load(image.data(), image.size());
    fe.Init(&heap);
    flow.SetFrontEndEnabled(frontEnd);
    flow.Subscribe();
    fe.Subscribe();
    Router::Subscribe<FlowNodePrepareEvent>(this, &FlowTestEnv::OnId<FlowNodePrepareEvent>);
    Router::Subscribe<FlowNodeEnterEvent>(this, &FlowTestEnv::OnId<FlowNodeEnterEvent>);
    Router::Subscribe<FlowNodeActivateEvent>(this, &FlowTestEnv::OnId<FlowNodeActivateEvent>);
    Router::Subscribe<FlowNodeExitedEvent>(this, &FlowTestEnv::OnId<FlowNodeExitedEvent>);
    Router::Subscribe<FlowNodeReadyEvent>(this, &FlowTestEnv::OnId<FlowNodeReadyEvent>);
    Router::Subscribe<FlowNodeLoadedEvent>(this, &FlowTestEnv::OnId<FlowNodeLoadedEvent>);
    Router::Subscribe<FlowNodeUnloadedEvent>(this, &FlowTestEnv::OnId<FlowNodeUnloadedEvent>);
    Router::Subscribe<FlowTransitionBeginEvent>(this, &FlowTestEnv::OnPair<FlowTransitionBeginEvent>);
    Router::Subscribe<FlowTransitionSwapEvent>(this, &FlowTestEnv::OnPair<FlowTransitionSwapEvent>);
    Router::Subscribe<FlowExitRequestEvent>(this, &FlowTestEnv::OnExitRequest);
}

FlowTestEnv::~FlowTestEnv()
{
    Teardown();
}

// May be called by a test and again by the destructor; the flag makes the second call do nothing.
void FlowTestEnv::Teardown()
{
    if (tornDown)
        return;
    tornDown = true;
    WalkNodeSet& fe = WalkNodeSet::Get();
    FlowManager& flow = FlowManager::Get();
    // The recorder leaves first, so nothing raised during the shutdown below is added to events.
    Router::UnsubscribeObjectFromAll(this);
    flow.Unsubscribe();
    fe.Unsubscribe();
    fe.Shutdown();
    flow.Shutdown();
    fe.SetPrintHook(nullptr, nullptr);
    fe.ClearNodeLoadsets();
    FlowLoadsetSet::Get().SetResources(nullptr);
    FlowLoadsetSet::Get().Reset();
    FlowSetWarningSink(nullptr, nullptr);
    // The constructor sets no clock; this covers a test that installed one.
    FlowStatistic::SetClock(nullptr, nullptr);
    Router::Shutdown();
    Router::SetAllocator(nullptr);
}

void FlowTestEnv::Tick(int count)
{
    for (int i = 0; i < count; ++i)
    {
        FlowManager::Get().Update();
        WalkNodeSet::Get().Update();
    }
}

void FlowTestEnv::Start(std::uint32_t group)
{
    FlowStartEvent e;
    e.nodeId = group;
    Router::Raise(e);
}

// Without flags the value is an exit index; ExitTo sets FLOW_EXIT_TO_NODE to have it read as a
// node id. Both requests also show up in events as "ExitRequest".
void FlowTestEnv::Exit(std::uint32_t index)
{
    FlowExitRequestEvent e;
    e.value = index;
    Router::Raise(e);
}

void FlowTestEnv::ExitTo(std::uint32_t id)
{
    FlowExitRequestEvent e;
    e.value = id;
    e.flags = FLOW_EXIT_TO_NODE;
    Router::Raise(e);
}

void FlowTestEnv::Goto(std::uint32_t id)
{
    Router::Raise(FlowGotoNodeEvent{id});
}

std::string FlowTestEnv::History() const
{
    const FlowHistory& h = FlowManager::Get().History();
    std::string s;
    for (std::uint32_t i = 0; i < h.index; ++i)
        s += (s.empty() ? "" : " ") + std::to_string(h.ring[i]);
    return s;
}

// Matches by prefix, so "Exit" returns both "Exited" and "ExitRequest" entries. An event shorter
// than the prefix does not match.
std::vector<std::string> FlowTestEnv::EventsNamed(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0)
            out.push_back(e);
    return out;
}
