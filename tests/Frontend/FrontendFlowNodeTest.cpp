// The FRONTEND task as the flow drives it: screens made from the screen list load their modules
// from a mounted folder and go through their steps; a failed manager, missing entries and a full
// pool leave the flow waiting without a screen.
#include "Frontend/FrontendFlowUpdateHelper.h"

#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameFlow/FlowLoadsetSet.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowTestSupport.h"
#include "Resource/ResourceManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_Screen.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/VeltTestSupport.h"
#include "datawriters/ScreenListWriter.h"
#include "support/FolderMountTest.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Runs the FRONTEND helper and the flow manager together, as a running program would. Start loads
// the test graph and a screen list, subscribes both sides and raises the start event for one
// group; Tick then updates both and completes pending loads. What happened comes back as text:
// node steps through the print hook, refusals through the warning sink, loadset traffic through a
// recorder. The helper, flow manager and router are shared by all the tests, so whatever a test
// sets on them has to be undone before its fixture goes. Later tests skip the flow's own nodes and
// create, step and destroy screens by hand.
constexpr std::uint32_t kFrontEndGroup = 0x756FBFB5;

// The core's loadset service as the task sees it: loadsets are recorded, names are unknown.
class LoadsetRecorder final : public ResourceService
{
public:
    void Submit(ResourceRequest*, const char*, const char*) override {}
    void Release(ResourceRequest*) override {}
    // Kept as text in call order, so one comparison checks both the index and the sequence of
    // loads and unloads.
    void LoadLoadset(std::uint32_t index) override { calls.push_back("load " + std::to_string(index)); }
    void UnloadLoadset(std::uint32_t index) override { calls.push_back("unload " + std::to_string(index)); }
    void WaitForLoads() override {}
    std::uint32_t IndexOfKey(std::uint32_t) override { return 0; }
    void SetStadiumFolders(const char*) override {}
    void SetTeamFolders(int, const char*) override {}
    const char* EntryFolder(std::uint32_t, int) override { return nullptr; }
    bool FileExists(const char*) override { return false; }
    std::vector<std::string> calls;
};

void Collect(void* user, const char* line)
{
    // The user pointer is the vector given when the hook was set, either warnings or lines. The
    // text is copied, so the caller's buffer need only last for the call.
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

// A minimal module: one function that pushes 0 and returns it, exported under the id 0x00B1D2F2.
const char kMainMenuModule[] = ".module \"MainMenu\"\nbuild:\n  enter 0, 0\n  push.w 0\n  retv\n"
                               ".export func 0x00B1D2F2 build\n";

class FrontendFlowNode : public FolderMountTest<>
{
protected:
    FrontendFlowNode() : FolderMountTest("FE_Common_Misc", "misc") {}

    void SetUp() override
    {
        FolderMountTest::SetUp();
        rig = std::make_unique<VeltRig>();
        // The allocator goes in before the first event type is registered; TearDown takes it away
        // only after the router's Shutdown.
        Router::SetAllocator(&memory);
        Router::RegisterEventType<ResourceLoadStartEvent>();
        Router::RegisterEventType<ResourceLoadDoneEvent>();
        FlowSetWarningSink(Collect, &warnings);
        FlowLoadsetSet::Get().SetResources(&flowResources);
        helper.SetServices(&loadsets, nullptr);
        helper.SetPrintHook(Collect, &lines);
    }
    void TearDown() override
    {
        // A test that has already called Stop has cleared the flag, so the flow and the helper are
        // not shut down twice.
        if (started)
            Stop();
        // The helper and the loadset set outlive the fixture, while the recorders they point to
        // are its members. The pointers must be cleared here, before those members are destroyed.
        helper.SetServices(nullptr, nullptr);
        helper.SetPrintHook(nullptr, nullptr);
        // Undoes the small heaps of AFailedCreateLeavesTheFrontEndOff, which would otherwise carry
        // over into the next test.
        helper.SetManagerHeapBytes(CVELT_FrontendManager::kHeapBytes);
        FlowLoadsetSet::Get().SetResources(nullptr);
        FlowLoadsetSet::Get().Reset();
        FlowSetWarningSink(nullptr, nullptr);
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        rig.reset();
        FolderMountTest::TearDown();
    }

    // FLOW's and FRONTEND's Init, the lists, both Subscribes, then the start.
    void Start(const std::string& screens)
    {
        FlowManager& flow = FlowManager::Get();
        flow.Init(&memory);
        const std::vector<std::uint8_t> graph = FlowGraphWrite(FlowTestGameGraph());
        ASSERT_TRUE(flow.Graph().Load(graph.data(), static_cast<std::uint32_t>(graph.size())));
        helper.Init(&memory);
        // A refused list does not stop the start: ARefusedListLeavesNoScreens relies on the flow
        // running on without screens.
        helper.LoadScreenList(screens.data(), static_cast<std::uint32_t>(screens.size()));
        flow.Subscribe();
        helper.Subscribe();
        // Set before the event is raised, so TearDown also cleans up when the start itself goes
        // wrong.
        started = true;
        FlowStartEvent e;
        // The id is that of a group, not of a node; in the test graph this group enters at the
        // node MainMenu.
        e.nodeId = kFrontEndGroup;
        Router::Raise(e);
    }
    void Stop()
    {
        FlowManager& flow = FlowManager::Get();
        // Both sides leave the router before either is shut down, so no event reaches one that is
        // half gone. The helper, which owns the screens, goes before the flow that drives them.
        flow.Unsubscribe();
        helper.Unsubscribe();
        helper.Shutdown();
        flow.Shutdown();
        started = false;
    }
    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // One pass is one frame. Loads are completed after both updates, so a request made in
            // this pass is seen as done in the next one, and the results do not depend on disk
            // timing.
            FlowManager::Get().Update();
            helper.Update();
            flowResources.Finish();
            ResourceManager::WaitForLoads();
        }
    }
    std::vector<std::string> LinesOf(const char* name) const
    {
        std::vector<std::string> steps;
        // Keeps the lines that begin with this node's prefix and takes the last word of each,
        // which is the step. The prefix ends in a space, so the search for the last space cannot
        // fail.
        const std::string prefix = std::string("FlowNode \"") + name + "\" ";
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                steps.push_back(l.substr(l.rfind(' ') + 1));
        return steps;
    }

    // The one shared helper, not a copy: its state passes from test to test unless TearDown resets
    // it.
    FrontendFlowUpdateHelper& helper = FrontendFlowUpdateHelper::Get();
    std::unique_ptr<VeltRig> rig;
    CoreCountingMemory memory;
    FlowTestResources flowResources;
    LoadsetRecorder loadsets;
    std::vector<std::string> warnings;
    std::vector<std::string> lines;
    bool started = false;
};

// MainMenu has one layer, in the category the fixture mounts; Match has none and so needs no file.
const std::string kList =
    ScreenListWrite({{"MainMenu", {}, {{1, "FE_Common_Misc", "MainMenu.vso", false}}}, {"Match", {}, {}}});

} // namespace

TEST_F(FrontendFlowNode, TheMainMenuLoadsItsModuleAndBecomesActive)
{
    folder.Write("misc/MainMenu.vso", Assemble(kMainMenuModule));
    Mount();
    Start(kList);
    // More frames than the load needs; only the steps and their order are checked, not the frame
    // on which each came.
    Tick(30);
    EXPECT_EQ(LinesOf("MainMenu"), (std::vector<std::string>{"Load", "Ready", "Enter", "Activate"}));
    // The list names no loadsets for either screen, so these two are loaded by the front end
    // itself.
    EXPECT_EQ(loadsets.calls, (std::vector<std::string>{"load 176", "load 178"}));
    EXPECT_EQ(helper.Ids().Count(), 2u);
    // Two ids are known from the list, but only the node that was entered has a screen.
    ASSERT_EQ(helper.Manager().Screens()->ScreenCount(), 1u);
    const CVELT_Screen* screen = helper.Manager().Screens()->FirstScreen();
    EXPECT_EQ(screen->LoadStep(), 4);
    EXPECT_EQ(screen->state, FLOWNODE_ACTIVE);
    // The streamed part runs only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();

    // The match's end asks the active node to leave through its exit 1.
    std::vector<std::string> exits;
    struct Listener
    {
        std::vector<std::string>* out;
        void On(FlowExitRequestEvent* e)
        {
            out->push_back(std::to_string(e->value) + "/" + std::to_string(e->flags));
        }
    } listener{&exits};
    Router::Subscribe<FlowExitRequestEvent>(&listener, &Listener::On);
    Router::RegisterEventType<MatchOverEvent>();
    // Start subscribed the helper before MatchOverEvent was registered. Subscribing again after
    // the registration puts its handler on that type too.
    helper.Unsubscribe();
    helper.Subscribe();
    Router::Raise(MatchOverEvent{});
    EXPECT_EQ(exits, (std::vector<std::string>{"1/0"}));
    // The listener lives on this test's stack, so it must leave the router before the function
    // returns; TearDown would be too late.
    Router::UnsubscribeObjectFromAll(&listener);

    Stop();
    // The print hook stays set until TearDown, so the line printed during Stop is still collected.
    EXPECT_EQ(LinesOf("MainMenu").back(), "Destroyed");
    EXPECT_EQ(CVELT_ScreenPool::InUse(), 0);
    EXPECT_EQ(rig->manager.Slot(0)->IsOccupied(), false) << "the screen's module request went with it";
    EXPECT_EQ(loadsets.calls.back(), "unload 178");
}

TEST_F(FrontendFlowNode, AModuleThatNeverArrivesLeavesTheScreenLoading)
{
    // No module file is written. The screen stays at step 1 for all 50 frames, and "Load" is
    // printed once, not once a frame.
    Mount();
    Start(kList);
    Tick(50);
    EXPECT_EQ(LinesOf("MainMenu"), (std::vector<std::string>{"Load"}));
    EXPECT_EQ(helper.Manager().Screens()->FirstScreen()->LoadStep(), 1);
}

TEST_F(FrontendFlowNode, AFailedCreateLeavesTheFrontEndOff)
{
    folder.Write("misc/MainMenu.vso", Assemble(kMainMenuModule));
    Mount();
    // Kit heaps too small for one step of Create after another, until one is big enough: each
    // failure leaves nothing built and a flow of 100 frames without screens.
    int failures = 0;
    // The sizes run 32, 128, 224 and so on; the first one that works ends the loop.
    for (std::uint32_t bytes = 32; bytes < 16384; bytes += 96)
    {
        SCOPED_TRACE(bytes);
        helper.SetManagerHeapBytes(bytes);
        // Cleared for each size, so the checks on lines below concern this attempt alone, and
        // after the loop they hold the output of the last one.
        lines.clear();
        // A failed Create is reported on stderr and not through the warning sink, so the capture
        // has to enclose the whole start.
        testing::internal::CaptureStderr();
        Start(kList);
        const std::string err = testing::internal::GetCapturedStderr();
        if (helper.CreateStatus() == 0)
        {
            Tick(30);
            Stop();
            break;
        }
        ++failures;
        char want[96];
        std::snprintf(want, sizeof want,
                      "FrontendFlowUpdateHelper: CVELT_FrontendManager::Create failed: 0x%08X\n",
                      helper.CreateStatus());
        EXPECT_EQ(err, want);
        EXPECT_FALSE(helper.Manager().IsCreated());
        EXPECT_FALSE(helper.Manager().Heap().IsCreated());
        EXPECT_EQ(helper.Manager().Machine(), nullptr);
        Tick(100);
        EXPECT_TRUE(lines.empty());
        // An event that arrives while no manager exists; the run has to get through it and still
        // stop in order.
        Router::Raise(CutsceneLineEvent{5, 1});
        Stop();
        EXPECT_EQ(rig->manager.Slot(0)->IsOccupied(), false);
    }
    // At least four failures, so 32, 128, 224 and 320 bytes must all be too small. This keeps the
    // loop from passing without having met several failing steps.
    EXPECT_GT(failures, 3);
    EXPECT_FALSE(lines.empty()) << "a heap big enough runs the front end";
}

TEST_F(FrontendFlowNode, NoScreenForAMissingEntryOrAFullPool)
{
    Mount();
    Start(ScreenListWrite({{"Match", {}, {}}}));
    // No frame has run yet, so the only warning expected below comes from this direct call.
    EXPECT_EQ(helper.CreateNode(FlowTestId("Elsewhere")), nullptr);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"FrontendFlowUpdateHelper WARNING: no screen for node 0x" + []
                                        {
                                            char hex[9];
                                            std::snprintf(hex, sizeof hex, "%08X", FlowTestId("Elsewhere"));
                                            return std::string(hex);
                                        }()}));
    warnings.clear();
    const std::uint32_t match = FlowTestId("Match");
    std::vector<FlowNode*> made;
    // The same id may be created repeatedly; each call takes another screen from the pool, which
    // is how one entry can fill it.
    for (int i = 0; i < CVELT_ScreenPool::kScreens; ++i)
        made.push_back(helper.CreateNode(match));
    EXPECT_EQ(CVELT_ScreenPool::InUse(), 16);
    EXPECT_EQ(helper.CreateNode(match), nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    // 0x7DB81D1C is the id of "Match". The 16 is written out here and above, so a change of pool
    // size shows up in this test.
    EXPECT_EQ(warnings[0], "FrontendFlowUpdateHelper WARNING: all 16 screens in use for node 0x7DB81D1C");
    for (int i = 0; i < CVELT_ScreenPool::kScreens; ++i)
        helper.DestroyNode(match);
    EXPECT_EQ(CVELT_ScreenPool::InUse(), 0);
}

TEST_F(FrontendFlowNode, ARefusedListLeavesNoScreens)
{
    Mount();
    Start(std::string(300, 'x'));
    Tick(20);
    // The refusal is the only warning in 20 frames: a flow that waits for a screen it cannot have
    // does not add one per frame.
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"FrontendFlowUpdateHelper WARNING: \"Screens.lst\" refused: "
                                        "token longer than 255 bytes at byte 0"}));
    EXPECT_EQ(helper.Ids().Count(), 0u);
    EXPECT_TRUE(lines.empty());
}

namespace
{

// Layers of the test: each records what is asked of it by name.
std::vector<std::string> g_layerCalls;

class RecordingLayer final : public CVELT_Layer
{
public:
    // The owner's name is copied when the layer is made. A shared layer therefore goes on
    // reporting under its first screen, even after that screen is gone.
    explicit RecordingLayer(const CVELT_Screen* owner)
        : m_owner(owner && owner->entry ? owner->entry->name : "")
    {
    }
    std::uint32_t Parse() override { return Log("Parse"); }
    // Not recorded, so the exact call lists below do not depend on drawing.
    std::uint32_t Draw() override { return 0; }
    void RunEnterScripts() override { Log("EnterScripts"); }
    void RunLeaveScripts() override { Log("LeaveScripts"); }
    void InitObjects() override { Log("Init"); }
    void AcquireResources() override { Log("Acquire"); }
    void ReleaseResources() override { Log("Release"); }
    void Destroy() override
    {
        // Logged first, because the name is a member and is gone after the delete. The factory
        // makes each layer with new, so Destroy is where it is freed.
        Log("Destroy");
        delete this;
    }

private:
    std::uint32_t Log(const char* what)
    {
        g_layerCalls.push_back(m_owner + " " + what);
        return 0;
    }
    std::string m_owner;
};

const char kSharedModule[] = ".module \"Shared\"\nbuild:\n  enter 0, 0\n  push.w 0\n  retv\n"
                             ".export func 0x00B1D2F2 build\n.section const\nstream:\n  .word 1, 2\n"
                             ".export data 0xE2A6B60C stream\n";

} // namespace

TEST_F(FrontendFlowNode, ANoReloadLayerIsSharedAndLookedAfterByTheScreenHoldingItAlone)
{
    folder.Write("misc/Shared.vso", Assemble(kSharedModule));
    Mount();
    // The factory is global to the class; it is reset at the end so that later tests do not get
    // recording layers.
    CVELT_Layer::SetFactory([](CVELT_FrontendManager*, CVELT_ScriptModule*, std::uint32_t, std::uint32_t,
                               CVELT_Screen* owner) -> CVELT_Layer* { return new RecordingLayer(owner); });
    g_layerCalls.clear();
    const ScreenListLayer shared{1, "FE_Common_Misc", "Shared.vso", false};
    // Screens of their own, made and destroyed here: the flow's nodes have no entry and wait.
    Start(ScreenListWrite({{"First", {}, {shared}}, {"Second", {}, {shared}}}));
    auto make = [&](const char* name)
    {
        auto* screen = static_cast<CVELT_Screen*>(helper.CreateNode(FlowTestId(name)));
        // EXPECT and not ASSERT, since ASSERT returns without a value and this lambda returns the
        // screen. The callers assert on the result instead.
        EXPECT_NE(screen, nullptr);
        // Does by hand what the flow would do frame by frame, with ten tries at most, so a module
        // that never loads fails the test instead of hanging it.
        for (int i = 0; screen && i < 10 && screen->LoadStep() < 4; ++i)
        {
            screen->StepLoad();
            ResourceManager::WaitForLoads();
        }
        return screen;
    };
    CVELT_Screen* first = make("First");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->LoadStep(), 4);
    first->Enter();
    first->Activate();
    EXPECT_EQ(g_layerCalls, (std::vector<std::string>{"First Parse", "First Acquire", "First Init"}));

    // A second screen of the same layer shares it: nothing of the layer runs for it.
    g_layerCalls.clear();
    CVELT_Screen* second = make("Second");
    ASSERT_NE(second, nullptr);
    second->Enter();
    second->Activate();
    ASSERT_NE(second->Layer(0), nullptr);
    // Two holders but one layer in the manager: the second screen was given the existing object.
    EXPECT_EQ(second->Layer(0)->refCount, 2u);
    EXPECT_EQ(helper.Manager().LayerCount(), 1u);
    second->BeginLeave();
    first->BeginLeave();
    EXPECT_TRUE(g_layerCalls.empty()) << "shared: neither screen runs its scripts";

    // Once the first screen has gone, the second holds it alone.
    helper.DestroyNode(FlowTestId("First"));
    // Destroying one holder only lowers the count; the layer itself must survive for the other.
    EXPECT_EQ(second->Layer(0)->refCount, 1u);
    second->BeginSwap();
    helper.DestroyNode(FlowTestId("Second"));
    // The second screen causes these calls, yet they read "First" because the layer keeps the name
    // of the screen it was made for. Scripts run before the resources are released, and the layer
    // is destroyed last.
    EXPECT_EQ(g_layerCalls,
              (std::vector<std::string>{"First LeaveScripts", "First Release", "First Destroy"}));
    EXPECT_EQ(helper.Manager().LayerCount(), 0u);
    CVELT_Layer::SetFactory(nullptr);
}

TEST_F(FrontendFlowNode, ExitsAreRequestedOnlyWhileActive)
{
    Mount();
    // Neither screen has layers, so MainMenu becomes active without any module file.
    Start(ScreenListWrite({{"MainMenu", {}, {}}, {"Match", {}, {}}}));
    TraceCapture trace;
    std::vector<std::string> exits;
    struct Listener
    {
        std::vector<std::string>* out;
        void On(FlowExitRequestEvent* e)
        {
            out->push_back(std::to_string(e->value) + "/" + std::to_string(e->flags));
        }
    } listener{&exits};
    Router::Subscribe<FlowExitRequestEvent>(&listener, &Listener::On);
    // Loading: the exit is found, but the screen is not Active.
    Tick(1);
    CVELT_Screen* menu = helper.Manager().Screens()->FirstScreen();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->state, FLOWNODE_ACTIVE);
    menu->RequestExitToNode(FlowTestId("Match"), true);
    menu->RequestExit(FlowTestId("Match"), true);
    EXPECT_TRUE(exits.empty());
    Tick(10);
    ASSERT_EQ(menu->state, FLOWNODE_ACTIVE);
    // The screen is active now, so it is the unknown target that stops the request, and this
    // refusal leaves a line in the trace.
    menu->RequestExitToNode(0x12345678, false);
    EXPECT_TRUE(exits.empty());
    ASSERT_FALSE(trace.lines().empty());
    EXPECT_EQ(trace.lines().back(), "ERROR - CVELT_Screen::RequestExitToNode - 12345678 is not linked to "
                                    "current node through any exit points\n");
    menu->RequestExitToNode(FlowTestId("Match"), true);
    // The value is the number of the exit that leads to the target: MainMenu's only exit, number
    // 0, goes to Match.
    EXPECT_EQ(exits, (std::vector<std::string>{"0/0"}));
    // The accepted request passed true as its second argument; afterwards AutoFinish is set and an
    // event is waiting in the screens' queue.
    EXPECT_TRUE(menu->AutoFinish());
    const CVELT_Event* posted = helper.Manager().Screens()->Events().Posted();
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->channel, 0);
    EXPECT_EQ(posted->type, 7);
    Router::UnsubscribeObjectFromAll(&listener);
}
