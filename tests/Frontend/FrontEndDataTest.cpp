// The core's front-end service: the flow graph handed to the flow manager with its messages, the
// front-end switch, and the FRONTEND task's event types.
#include "Frontend/FrontEndData.h"

#include "EventSystem/Router.h"
#include "Frontend/FrontendFlowUpdateHelper.h"
#include "GameFlow/FlowManager.h"
#include "GameFlow/FlowTestSupport.h"
#include "GameFlow/FlowWarning.h"
#include "VELT/MemCard/CVELT_MemoryCardManager.h"

#include <gtest/gtest.h>

namespace
{

// Sets up what the front-end code depends on: the router's allocator, a sink that collects flow
// warnings, and the flow manager. The destructor undoes this while heap and warnings still exist,
// since members are destroyed only after its body.
struct Service
{
    CoreCountingMemory heap;
    std::vector<std::string> warnings;
    Service()
    {
        Router::SetAllocator(&heap);
        FlowSetWarningSink([](void* u, const char* l)
                           { static_cast<std::vector<std::string>*>(u)->push_back(l); },
                           &warnings);
        FlowManager::Get().Init(&heap);
    }
    ~Service()
    {
        FlowManager::Get().Shutdown();
        // The sink holds the address of warnings, so it must be removed before that vector goes.
        FlowSetWarningSink(nullptr, nullptr);
        Router::Shutdown();
        Router::SetAllocator(nullptr);
    }
};

} // namespace

TEST(FrontEndData, HandsTheFlowGraphToTheFlowManager)
{
    Service s;
    FrontEndData& data = FrontEndData::Get();
    // The graph is written to bytes in memory, so the loader is tested without a file.
    const std::vector<std::uint8_t> good = FlowGraphWrite(FlowTestGameGraph());
    data.LoadFlowGraph(good.data(), static_cast<std::uint32_t>(good.size()));
    EXPECT_EQ(FlowManager::Get().Graph().NodeCount(), 2u);
    EXPECT_TRUE(s.warnings.empty());

    std::vector<std::uint8_t> bad = good;
    // Breaks the first letter of the magic and nothing else, so the load is refused and the two
    // nodes loaded before remain.
    bad[0] = 'X';
    data.LoadFlowGraph(bad.data(), static_cast<std::uint32_t>(bad.size()));
    EXPECT_EQ(s.warnings,
              (std::vector<std::string>{"FlowGraph::Load WARNING: \"game.flo\" refused: no \"FLOW\" magic"}));
    EXPECT_EQ(FlowManager::Get().Graph().NodeCount(), 2u) << "the graph is kept";

    testing::internal::CaptureStderr();
    // A null buffer stands for a missing file: each loader prints one line and skips it. The list
    // holding only EOF adds no output.
    data.LoadFlowGraph(nullptr, 0);
    data.LoadScreenList(nullptr, 0);
    const char list[] = "EOF";
    data.LoadScreenList(list, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FlowGraph: \"game.flo\" not found in category \"ScrnLst\"; skipped\n"
              "FrontendFlowUpdateHelper: \"Screens.lst\" not found in category \"ScrnLst\"; skipped\n");

    data.SetFrontEndEnabled(false);
    EXPECT_FALSE(FlowManager::Get().FrontEndEnabled());
    data.SetFrontEndEnabled(true);
    EXPECT_TRUE(FlowManager::Get().FrontEndEnabled());
    data.SetGameNames("KVT");
    EXPECT_STREQ(CVELT_MemoryCardManager::Get().FileName(), "KVT");
    EXPECT_STREQ(CVELT_MemoryCardManager::Get().SaveName(), "KVT");
    // The name is cut to its first 31 characters, which here end exactly after "thirty-one".
    data.SetGameNames("A title of more than thirty-one characters");
    EXPECT_STREQ(CVELT_MemoryCardManager::Get().FileName(), "A title of more than thirty-one");
    CVELT_MemoryCardManager::Get().Shutdown();
}

TEST(FrontEndData, FrontendTaskRegistersTheSchedulerEventTypes)
{
    Service s;
    FrontendFlowUpdateHelper& fe = FrontendFlowUpdateHelper::Get();
    fe.Init(&s.heap);
    EXPECT_NE(EventType<AutoResumeEvent>::channel, nullptr);
    EXPECT_NE(EventType<InputTimeOutEvent>::channel, nullptr);
    EXPECT_NE(EventType<AutoPauseEvent>::channel, nullptr);
    EXPECT_NE(EventType<TimeBaseEvent>::channel, nullptr);
    EXPECT_NE(EventType<FrontendModeEvent>::channel, nullptr);
    EXPECT_NE(EventType<CVELT_DrawListEvent>::channel, nullptr);
    // Must come before s is destroyed, because Init was given its heap.
    fe.Shutdown();
}
