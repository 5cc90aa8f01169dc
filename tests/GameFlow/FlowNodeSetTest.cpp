// The flow node set: its handlers, its indices, and the loadsets carried between nodes.
#include "GameFlow/FlowNodeSet.h"
#include "GameFlow/FlowTestSupport.h"

#include "EventSystem/Router.h"
#include "WalkNodeSet.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowNode.h"
#include "GameFlow/FlowWarning.h"
#include "Resource/ResourceManager.h"

#include <gtest/gtest.h>

namespace
{

// A node that only records what it was told; the test scripts its reports.
class ScriptedNode final : public FlowNode
{
public:
    // The log is borrowed and must outlive the node, because the destructor still writes to it.
    ScriptedNode(std::uint32_t id, std::vector<std::string>* log) : FlowNode(id), m_log(log) {}
    ~ScriptedNode() override { Note("destroyed"); }
    // Like the other overrides, this notes the call before passing it on, so the log keeps the
    // order of calls even if the base method sets off more of them.
    void Load() override
    {
        Note("load");
        FlowNode::Load();
    }
    void Enter() override
    {
        Note("enter");
        FlowNode::Enter();
    }
    void Activate() override
    {
        Note("activate");
        FlowNode::Activate();
    }
    void BeginLeave() override
    {
        Note("leave");
        FlowNode::BeginLeave();
    }
    void BeginSwap() override
    {
        Note("swap");
        FlowNode::BeginSwap();
    }
    void Exited() override
    {
        Note("exited");
        FlowNode::Exited();
    }
    void UpdateLoading() override
    {
        Note("update-loading");
        FlowNode::UpdateLoading();
    }

private:
    // Entries read "20 load": the id in decimal, then the step.
    void Note(const char* what) { m_log->push_back(std::to_string(id) + " " + what); }
    std::vector<std::string>* m_log;
};

// Creates scripted nodes for the real set logic under test. The loadsets in loadsetsOfNext go to
// every node created until a test changes the list, not just to the next one.
class ScriptedSet final : public FlowNodeSet
{
public:
    std::vector<std::string> log;
    std::vector<std::uint32_t> loadsetsOfNext;
    FlowNode* CreateNode(std::uint32_t id) override
    {
        auto* node = new ScriptedNode(id, &log);
        // The list gets its memory before the first Append, which may need to allocate.
        node->loadsets.SetMemory(m_heap);
        for (std::uint32_t l : loadsetsOfNext)
            node->loadsets.Append(l);
        return node;
    }
    // Matches the new in CreateNode; for an id without a node this deletes null, which does
    // nothing.
    void DestroyNode(std::uint32_t id) override { delete NodeOf(id); }
};

// Wires the shared router, manager and loadset set to members of one fixture, and undoes this in
// the destructor. Those shared objects outlive the fixture, so a pointer left in them would dangle
// in the next test.
struct SetFixture
{
    CoreCountingMemory heap;
    FlowTestResources resources;
    ScriptedSet set;
    std::vector<std::string> warnings;
    std::vector<std::string> reports;

    SetFixture()
    {
        // The allocator must be in place before event types are registered, and it is taken away
        // only after the router has shut down.
        Router::SetAllocator(&heap);
        Router::RegisterEventType<ResourceLoadStartEvent>();
        Router::RegisterEventType<ResourceLoadDoneEvent>();
        // The sink is a plain function, so the list to fill travels as its user pointer. Each line
        // is copied into a string.
        FlowSetWarningSink([](void* u, const char* l)
                           { static_cast<std::vector<std::string>*>(u)->push_back(l); },
                           &warnings);
        FlowLoadsetSet::Get().SetResources(&resources);
        FlowManager::Get().Init(&heap); // the event types
        set.Init(&heap, true);
        // Added out of order on purpose. The set sorts them, so the indices used below are 0 for
        // 10, 1 for 20 and 2 for 30.
        for (std::uint32_t id : {30u, 10u, 20u})
            set.AddId(id);
        Router::Subscribe<FlowNodeLoadedEvent>(this, &SetFixture::OnLoaded);
        Router::Subscribe<FlowNodeUnloadedEvent>(this, &SetFixture::OnUnloaded);
    }
    ~SetFixture()
    {
        // Unsubscribing first keeps events raised during the shutdown from reaching a fixture that
        // is being destroyed.
        Router::UnsubscribeObjectFromAll(this);
        set.Shutdown();
        FlowManager::Get().Shutdown();
        FlowLoadsetSet::Get().SetResources(nullptr);
        FlowSetWarningSink(nullptr, nullptr);
        Router::Shutdown();
        Router::SetAllocator(nullptr);
    }
    void OnLoaded(FlowNodeLoadedEvent* e) { reports.push_back("loaded " + std::to_string(e->nodeId)); }
    void OnUnloaded(FlowNodeUnloadedEvent* e) { reports.push_back("unloaded " + std::to_string(e->nodeId)); }
    // Fits events made from a single id; transition events need two and are raised directly.
    template <class E> void Raise(std::uint32_t id) { Router::Raise(E{id}); }
};

} // namespace

TEST(FlowNodeSet, IdsAscendAndUnknownIdsAreIgnored)
{
    SetFixture f;
    const FlowArray<std::uint32_t>& ids = f.set.Ids();
    ASSERT_EQ(ids.Count(), 3u);
    EXPECT_EQ(ids[0], 10u);
    EXPECT_EQ(ids[1], 20u);
    EXPECT_EQ(ids[2], 30u);
    EXPECT_FALSE(f.set.AddId(20)) << "held already";
    f.Raise<FlowNodePrepareEvent>(99);
    f.Raise<FlowNodeEnterEvent>(99);
    f.Raise<FlowNodeActivateEvent>(99);
    f.Raise<FlowNodeExitedEvent>(99);
    // Node 10 is known, but the unknown 99 has no index, and the loading index must still read -1,
    // meaning none.
    Router::Raise(FlowTransitionBeginEvent{99, 10});
    EXPECT_TRUE(f.set.log.empty());
    EXPECT_EQ(f.set.LoadingIndex(), -1);
}

TEST(FlowNodeSet, PrepareOneAtATimeAndEventsForMissingNodes)
{
    SetFixture f;
    f.Raise<FlowNodePrepareEvent>(20);
    f.Raise<FlowNodePrepareEvent>(10); // ignored while 20 prepares
    EXPECT_EQ(f.set.log, (std::vector<std::string>{"20 load"}));
    // Node 20 sits at index 1 of 10, 20, 30; the ignored request for 10 would have given 0.
    EXPECT_EQ(f.set.LoadingIndex(), 1);
    f.set.Update();
    f.set.Update();
    EXPECT_EQ(f.set.log.back(), "20 update-loading") << "the loading node is updated each frame";

    // Node 10 has no object: its handlers do nothing, the index bookkeeping still runs.
    f.set.log.clear();
    f.Raise<FlowNodeEnterEvent>(10);
    Router::Raise(FlowTransitionBeginEvent{10, 20});
    Router::Raise(FlowTransitionSwapEvent{10, 20});
    f.Raise<FlowNodeActivateEvent>(10);
    // The event named 10, yet the active index is that of 20: activation promotes whatever node is
    // loading and does not look up the id in the event.
    EXPECT_EQ(f.set.ActiveIndex(), 1) << "the loading node became the active one";
    EXPECT_EQ(f.set.LoadingIndex(), -1);
    f.Raise<FlowNodeExitedEvent>(10);
    EXPECT_EQ(f.set.PreviousIndex(), -1);
    EXPECT_TRUE(f.set.log.empty());

    // Node 20 is still the active one here, so its exit leaves the active index pointing at a node
    // that no longer exists. The Update below clears it.
    f.Raise<FlowNodeExitedEvent>(20);
    EXPECT_EQ(f.set.log, (std::vector<std::string>{"20 exited", "20 destroyed"}));
    EXPECT_EQ(f.set.NodeOf(20), nullptr);
    f.set.Update();
    EXPECT_EQ(f.set.ActiveIndex(), -1) << "an index whose node went is dropped";
}

TEST(FlowNodeSet, LoadsetsAcrossTransitions)
{
    SetFixture f;
    FlowManager& manager = FlowManager::Get();
    // Node 10 needs 1 and 2: both load; the set reports it loaded once the loads are done.
    f.set.loadsetsOfNext = {1, 2};
    f.Raise<FlowNodePrepareEvent>(10);
    EXPECT_TRUE(f.set.NodeOf(10)->waitsForLoadsets);
    // Ready alone is not enough here: the report is held back until the resources finish.
    f.set.NodeOf(10)->Ready();
    EXPECT_TRUE(f.reports.empty()) << "a node that started loads is not loaded yet";
    f.resources.Finish();
    EXPECT_EQ(f.reports, (std::vector<std::string>{"loaded 10"}));
    f.Raise<FlowNodeActivateEvent>(10);

    // Node 20 needs 2 and 3: 3 loads, 2 stays, 1 unloads only once 10 has exited.
    f.set.loadsetsOfNext = {2, 3};
    f.Raise<FlowNodePrepareEvent>(20);
    // The call list has not been cleared since the test began, so it shows that loadset 2 was
    // requested once, for node 10, and not again for node 20.
    EXPECT_EQ(f.resources.calls, (std::vector<std::string>{"load 1", "load 2", "load 3"}));
    f.resources.Finish();
    f.Raise<FlowNodeActivateEvent>(20);
    // The exit is what releases loadset 1, as node 20 does not need it. Loadset 2 is shared and
    // stays.
    f.Raise<FlowNodeExitedEvent>(10);
    EXPECT_EQ(f.resources.calls.back(), "unload 1");
    EXPECT_FALSE(manager.InUnloadPhase()) << "outside the manager's unload phase";
    f.resources.Finish();
    // The unload has finished, but outside the unload phase the end of resource work is reported
    // as a load, so no "unloaded" line appears.
    EXPECT_EQ(f.reports.back(), "loaded 10") << "the last node given to the manager";

    // Node 30 needs the same as 20: nothing loads or unloads, and Ready reports it loaded.
    f.resources.calls.clear();
    f.reports.clear();
    // The script still holds 2 and 3, so node 30 gets exactly the loadsets that node 20 keeps in
    // use.
    f.Raise<FlowNodePrepareEvent>(30);
    EXPECT_FALSE(f.set.NodeOf(30)->waitsForLoadsets);
    f.set.NodeOf(30)->Ready();
    EXPECT_EQ(f.reports, (std::vector<std::string>{"loaded 30"}));
    f.Raise<FlowNodeActivateEvent>(30);
    // Node 20 leaves, but both its loadsets are needed by node 30, so there is nothing to unload.
    f.Raise<FlowNodeExitedEvent>(20);
    EXPECT_TRUE(f.resources.calls.empty());
    EXPECT_TRUE(f.warnings.empty());
}

TEST(FlowNodeSet, MoreThan32Loadsets)
{
    SetFixture f;
    // 40 loadsets against a limit of 32: the first 32 load in the order given, and the last 8 are
    // dropped with a single warning. The 0x0000000A in it is node 10.
    for (std::uint32_t l = 1; l <= 40; ++l)
        f.set.loadsetsOfNext.push_back(l);
    f.Raise<FlowNodePrepareEvent>(10);
    EXPECT_EQ(f.resources.calls.size(), 32u);
    EXPECT_EQ(f.resources.calls.back(), "load 32");
    EXPECT_EQ(f.warnings, (std::vector<std::string>{
                              "FlowLoadsetSet WARNING: more than 32 loadsets for 0x0000000A; 8 dropped"}));
    EXPECT_EQ(FlowLoadsetSet::Get().CurrentCount(), 32u);

    // The same 32 on the next node: nothing to load or unload.
    f.Raise<FlowNodeActivateEvent>(10);
    f.resources.calls.clear();
    f.warnings.clear();
    // Cutting the script to 1 to 32 matches what was kept for node 10, so this time the limit is
    // met exactly and no warning follows.
    f.set.loadsetsOfNext.resize(32);
    f.Raise<FlowNodePrepareEvent>(20);
    f.Raise<FlowNodeActivateEvent>(20);
    f.Raise<FlowNodeExitedEvent>(10);
    EXPECT_TRUE(f.resources.calls.empty());
    EXPECT_TRUE(f.warnings.empty());

    // Loadsets the natives load and unload themselves.
    FlowLoadsetSet& sets = FlowLoadsetSet::Get();
    // Removing 5 makes room for one, so adding 5 again brings the count back to 32. Adding 99 then
    // exceeds the limit: the count stays and the one warning comes from that call.
    sets.RemoveCurrent(5);
    EXPECT_EQ(sets.CurrentCount(), 31u);
    sets.AddCurrent(5);
    sets.AddCurrent(99);
    EXPECT_EQ(sets.CurrentCount(), 32u);
    EXPECT_EQ(f.warnings.size(), 1u);
}
