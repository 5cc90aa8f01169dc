// The game render stand-in on the default data set: both managers start, the card texture loads
// through the system loadset, and everything is given back at the end of the run.
#include "GameSystem/GameRunFixture.h"

#include "Common/RenderComponent.h"
#include "EventSystem/Router.h"
#include "GameSystem/StandIns/StandIns.h"
#include "Memory/HeapManager.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "Platform/pc/RenderRegion.h"
#include "support/DebugPrintCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The indexed draws of each presented frame of a device log.
std::vector<int> IndexedDrawsPerFrame(const std::vector<std::string>& log)
{
    std::vector<int> out;
    int draws = 0;
    for (const std::string& line : log)
    {
        if (line.rfind("present", 0) == 0)
        {
            out.push_back(draws);
            draws = 0;
        }
        else if (line.rfind("drawIndexedPrimitive 4 ", 0) == 0)
            ++draws;
    }
    return out;
}

} // namespace

TEST(GameRenderStandIn, LoadsTheCardAtStart)
{
    GameRun run;
    std::vector<std::string> dump;
    run.onFrame = [&](int frame)
    {
        if (frame != 1)
            return;
        // The kernel points DebugPrint at nothing; a hook of our own sees the list.
        std::optional<DebugPrintCapture> capture;
        capture.emplace();
        EngineTextureManager::DumpTextureList();
        dump = capture->lines();
    };
    EXPECT_EQ(run.Run(), 0);
    // The boot screen's strips come first, so the card's device texture number varies.
    const auto card =
        std::find_if(run.gfxLog.begin(), run.gfxLog.end(),
                     [](const std::string& l)
                     {
                         return l.rfind("createTexture tex", 0) == 0 &&
                                l.find(" 128x128 levels 1 usage 0 fmt 21 pool 1") != std::string::npos;
                     });
    EXPECT_NE(card, run.gfxLog.end());
    // The overlay's fonts register their pages before the card arrives, so its id varies.
    EXPECT_NE(std::find_if(dump.begin(), dump.end(),
                           [](const std::string& l) {
                               return l.rfind("1kvtcard (id = ", 0) == 0 && l.ends_with(") (refcount = 1)\n");
                           }),
              dump.end())
        << ::testing::PrintToString(dump);
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    EXPECT_FALSE(EngineTextureManager::Initialised());
}

// A card file that is missing or cut short gets one line naming it once the loads are through, and
// the run goes on to its normal end; the whole file gets none.
TEST(GameRenderStandIn, NamesAMissingOrBrokenCardFile)
{
    const char* const kMissing = "GameRender: \"kvtcard.fsh\" not found in category \"system\"";
    const char* const kRefused = "GameRender: \"kvtcard.fsh\" refused in category \"system\"";
    const struct
    {
        const char* what;
        int keep;         // bytes left in the file; -1 removes it, -2 leaves it whole
        const char* line; // how the line starts; null for no line
    } kCases[] = {
        {"whole", -2, nullptr},
        {"removed", -1, kMissing},
        {"empty", 0, kRefused},
        {"cut inside the header", 8, kRefused},
        {"cut inside the pixels", 400, kRefused},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.what);
        GameRun run;
        const std::filesystem::path card = run.data / "root" / "system" / "kvtcard.fsh";
        ASSERT_TRUE(std::filesystem::exists(card));
        if (c.keep == -1)
            std::filesystem::remove(card);
        else if (c.keep >= 0)
            std::filesystem::resize_file(card, static_cast<std::uintmax_t>(c.keep));
        testing::internal::CaptureStderr();
        const int status = run.Run();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0);
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string l; std::getline(in, l);)
            if (l.find("kvtcard") != std::string::npos)
                lines.push_back(l);
        if (!c.line)
        {
            EXPECT_TRUE(lines.empty()) << err;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    }
}

TEST(GameRenderStandIn, DrawsTheBackgroundAndTheCardThroughTheQueue)
{
    // The default detail follows the processor's clock, read before the settings: a fast one
    // turns the frame texture on, and each frame is then drawn into it and copied to the back
    // buffer by one strip after the queue's draws; a slow one draws straight into the back buffer.
    const struct
    {
        std::uint64_t clockHz;
        bool frameTexture;
    } kCases[] = {{2'000'000'000, true}, {600'000'000, false}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.clockHz);
        GameRun run;
        run.clock.SetRate(c.clockHz);
        // Game time moves 20 ms per frame, so every frame has its render step.
        run.onFrame = [&run](int) { run.clock.AdvanceMs(20); };
        EXPECT_EQ(run.Run({}, 12), 0);
        // Frames end at each present; the boot screen's 65 fade frames draw eight strips each, and
        // once the card has loaded each frame draws two indexed quads (the background and the card).
        int cardFrames = 0, bootFrames = 0;
        std::vector<std::string> frame;
        for (const std::string& line : run.gfxLog)
        {
            if (line.rfind("present", 0) != 0)
            {
                frame.push_back(line);
                continue;
            }
            const auto indexed = std::count_if(frame.begin(), frame.end(),
                                               [](const std::string& l)
                                               { return l.rfind("drawIndexedPrimitive 4 ", 0) == 0; });
            if (indexed == 8)
            {
                ++bootFrames;
                frame.clear();
                continue;
            }
            EXPECT_LE(indexed, 2);
            if (indexed == 2)
            {
                ++cardFrames;
                // The copy: the back buffer made the target without depth, then one strip,
                // after the last indexed draw.
                const auto last = std::find_if(frame.rbegin(), frame.rend(),
                                               [](const std::string& l)
                                               { return l.rfind("drawIndexedPrimitive 4 ", 0) == 0; });
                const auto target = std::find(frame.rbegin(), last, "setRenderTarget target nodepth");
                const auto strip = std::find(frame.rbegin(), target, "drawPrimitive 5 0 2");
                EXPECT_EQ(target != last && strip != target, c.frameTexture);
            }
            frame.clear();
        }
        EXPECT_EQ(bootFrames, 65);
        EXPECT_GT(cardFrames, 0);
        EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    }
}

namespace
{

// A component that logs its calls and, once the kit's event type exists, publishes one list.
class RecordingComponent final : public RenderComponent
{
public:
    void Init(IMemory* heap) override
    {
        log.push_back(heap == HeapManager::GetHeap(HEAP_SYSTEM) ? "init system" : "init other");
        if (publish)
            Router::RegisterEventType<CVELT_DrawListEvent>();
    }
    void Shutdown() override
    {
        log.push_back(EngineMaterialManager::Initialised() ? "shutdown, managers up" : "shutdown late");
    }
    void Subscribe() override { log.push_back("subscribe"); }
    void Unsubscribe() override { log.push_back("unsubscribe"); }
    void Update(RenderViewSet*, const std::uint64_t* ms) override
    {
        ++updates;
        lastUpdateMs = *ms;
        if (publish && updates == 1)
            Router::Raise(CVELT_DrawListEvent{list.get()});
    }
    void Render(RenderView* view, const std::uint64_t* ms) override
    {
        ++renders;
        const RenderRegion* r = RenderRegionManager::Region(RenderRegionManager::CurrentRegion());
        inOverlay = r && std::string(r->name) == "overlay" && (r->flagsAndCount & 0xFFFFF) == 0x30 &&
                    r->targetWidth == 512 && r->targetHeight == 512;
        viewZero = view && view->index == 0 && view->view.m[3][0] == 0.0f && view->view.m[0][0] == 1.0f;
        sameTime = *ms == lastUpdateMs;
        veltHasList = CVELT_RenderComponent::Get().DrawList() != nullptr;
    }

    bool publish = false;
    std::unique_ptr<CVELT_DrawList> list = std::make_unique<CVELT_DrawList>();
    std::vector<std::string> log;
    int updates = 0;
    int renders = 0;
    std::uint64_t lastUpdateMs = 0;
    bool inOverlay = false;
    bool viewZero = false;
    bool sameTime = false;
    bool veltHasList = false;
};

// Puts a component into a slot of the game render stand-in for the test's lifetime.
class ComponentSlot
{
public:
    ComponentSlot(GameRenderStandIn::Component slot, RenderComponent* c) : m_slot(slot)
    {
        m_old = StandIns::GameRender().GetComponent(slot);
        StandIns::GameRender().SetComponent(slot, c);
    }
    ~ComponentSlot() { StandIns::GameRender().SetComponent(m_slot, m_old); }

private:
    GameRenderStandIn::Component m_slot;
    RenderComponent* m_old = nullptr;
};

} // namespace

TEST(GameRenderStandIn, ComponentsRunThroughTheirLifeAndDrawInTheOverlay)
{
    RecordingComponent console;
    ComponentSlot slot(GameRenderStandIn::kConsole, &console);
    GameRun run;
    run.onFrame = [&run](int) { run.clock.AdvanceMs(20); };
    EXPECT_EQ(run.Run({}, 8), 0);
    EXPECT_EQ(console.log,
              (std::vector<std::string>{"init system", "subscribe", "unsubscribe", "shutdown, managers up"}));
    EXPECT_GT(console.renders, 0);
    EXPECT_EQ(console.updates, console.renders);
    EXPECT_TRUE(console.inOverlay);
    EXPECT_TRUE(console.viewZero);
    EXPECT_TRUE(console.sameTime);
    EXPECT_TRUE(console.veltHasList); // the front end publishes its list on every game tick
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}

// A kit list published on the first render step is stamped with the game tick's time, synced by
// the bridge on the next step and drawn by "velt" into the full-screen region: one more record.
TEST(RenderBridgeStandIn, SyncsTheKitsListForTheFrontEndRenderer)
{
    RecordingComponent kit;
    kit.publish = true;
    CVELT_DrawSprite& s = kit.list->sprites[0];
    s.id = 1;
    s.width = s.height = 8.0f;
    s.colour[0] = s.colour[1] = s.colour[2] = s.colour[3] = 1.0f;
    kit.list->spriteCount = 1;
    ComponentSlot slot(GameRenderStandIn::kDebugRender, &kit);
    GameRun run;
    std::uint64_t stamp = 0;
    run.onFrame = [&](int)
    {
        run.clock.AdvanceMs(20);
        const BridgeSnapshot& h = CVELT_SceneBridge::Get().Header(CVELT_SceneBridge::Get().Current());
        if (h.valid && !stamp)
            stamp = h.timeMs;
    };
    EXPECT_EQ(run.Run({}, 12), 0);
    EXPECT_TRUE(kit.veltHasList);
    EXPECT_GT(stamp, 0u);
    std::vector<int> frames = IndexedDrawsPerFrame(run.gfxLog);
    // The boot screen's 65 fade frames draw its eight strips.
    EXPECT_EQ(std::erase(frames, 8), 65u);
    const int most = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    EXPECT_EQ(most, 3);
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}
