// The front-end manager's event channels and dispatch, its pad input, and what a full event pool
// does to a frame.
#include "VELT/CVELT_FrontendManager.h"

#include "VELT/CVELT_PadInput.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Debug/VeltDebugSelection.h"
#include "VELT/VeltStatus.h"
#include "VELT/VeltTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// A kit heap over a pool of its own.
struct KitHeap
{
    std::vector<std::uint8_t> pool = std::vector<std::uint8_t>(65536);
    CVELT_Heap heap;
    KitHeap() { heap.Create(pool.data(), static_cast<std::uint32_t>(pool.size()), "test"); }
};

std::string Text(const CVELT_Event& e)
{
    return "ch=" + std::to_string(e.channel) + " type=" + std::to_string(e.type) +
           " pad=" + std::to_string(e.pad) + " value=" + std::to_string(static_cast<std::int32_t>(e.value)) +
           " extra=" + std::to_string(static_cast<std::int32_t>(e.extra));
}

// Handlers that record their calls by name and may act on the manager while called.
struct Handler
{
    const char* name;
    std::vector<std::string>* log;
    CVELT_ScreenManager* screens = nullptr;
    CVELT_HandlerRecord* drop = nullptr; // unsubscribed when called
    bool consume = false;
    bool post = false; // posts one more event when called
    static bool Call(void* context, const CVELT_Event& e)
    {
        auto* h = static_cast<Handler*>(context);
        h->log->push_back(std::string(h->name) + " " + std::to_string(e.value));
        if (h->drop)
            h->screens->Unsubscribe(h->drop);
        if (h->post)
            h->screens->Events().Post(e.channel, 1, 0, 99, 0);
        return h->consume;
    }
};

// Pads scripted frame by frame: flags of pads 0 and 1 as ten '0'/'1' characters.
class ScriptedPads final : public CVELT_PadSource
{
public:
    std::string flags[2] = {std::string(10, '0'), std::string(10, '0')};
    float sticks[2][4] = {};
    bool Read(std::uint8_t pad, CVELT_PadReading& out) override
    {
        for (int i = 0; i < 10; ++i)
            out.flags[i] = flags[pad][static_cast<std::size_t>(i)] == '1';
        for (int i = 0; i < 4; ++i)
            out.sticks[i] = sticks[pad][i];
        return true;
    }
};

// The events a pad input frame posts, as text, released afterwards.
std::vector<std::string> Frame(CVELT_PadInput& pads, CVELT_Pool& pool, bool* blocked = nullptr)
{
    const bool b = pads.Update(pool);
    if (blocked)
        *blocked = b;
    std::vector<std::string> out;
    for (const CVELT_Event* e = pool.Posted(); e; e = e->next)
        out.push_back(Text(*e));
    pool.ReleaseAll();
    return out;
}

} // namespace

TEST(FrontendManager, DispatchCallsHandlersInOrderUntilOneConsumes)
{
    KitHeap kit;
    CVELT_ScreenManager screens;
    ASSERT_TRUE(screens.Create(kit.heap, 4, 8));
    std::vector<std::string> log;
    Handler a{"a", &log}, b{"b", &log}, c{"c", &log};
    b.consume = true;
    screens.Subscribe(1, Handler::Call, &a);
    screens.Subscribe(1, Handler::Call, &b);
    screens.Subscribe(1, Handler::Call, &c);
    EXPECT_EQ(screens.Subscribe(16, Handler::Call, &c), nullptr) << "16 channels";
    screens.Events().Post(1, 1, 0, 7, 0);
    screens.Events().Post(2, 1, 0, 8, 0); // no handler on channel 2
    EXPECT_EQ(screens.Dispatch(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"a 7", "b 7"}));
    EXPECT_EQ(screens.Events().FreeCount(), 8u);
    EXPECT_NE(screens.Subscribe(0, Handler::Call, &a), nullptr);
    EXPECT_EQ(screens.Subscribe(0, Handler::Call, &a), nullptr) << "all four records in use";
}

TEST(FrontendManager, HandlersUnsubscribedDuringDispatchAreNotCalledAndComeBack)
{
    KitHeap kit;
    CVELT_ScreenManager screens;
    ASSERT_TRUE(screens.Create(kit.heap, 3, 8));
    std::vector<std::string> log;
    Handler a{"a", &log, &screens}, b{"b", &log, &screens}, c{"c", &log, &screens};
    CVELT_HandlerRecord* ra = screens.Subscribe(1, Handler::Call, &a);
    CVELT_HandlerRecord* rb = screens.Subscribe(1, Handler::Call, &b);
    screens.Subscribe(1, Handler::Call, &c);
    a.drop = rb; // a drops b, which is next in the walk
    b.drop = rb;
    c.drop = ra; // c drops a, which already ran
    c.post = true;
    screens.Events().Post(1, 1, 0, 1, 0);
    screens.Events().Post(1, 1, 0, 2, 0);
    EXPECT_EQ(screens.Dispatch(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"a 1", "c 1", "c 2"})) << "no unsubscribed record is called";
    // Both records are free again; the events posted by c wait for the next dispatch.
    EXPECT_NE(screens.Subscribe(2, Handler::Call, &a), nullptr);
    EXPECT_NE(screens.Subscribe(2, Handler::Call, &b), nullptr);
    EXPECT_EQ(screens.Subscribe(2, Handler::Call, &c), nullptr);
    log.clear();
    c.post = false;
    c.drop = nullptr;
    EXPECT_EQ(screens.Dispatch(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"c 99", "c 99"}));
}

TEST(FrontendManager, AChannelAbove15EndsTheDispatch)
{
    KitHeap kit;
    CVELT_ScreenManager screens;
    ASSERT_TRUE(screens.Create(kit.heap, 2, 4));
    std::vector<std::string> log;
    Handler a{"a", &log};
    screens.Subscribe(1, Handler::Call, &a);
    screens.Events().Post(1, 1, 0, 1, 0);
    screens.Events().Post(16, 1, 0, 2, 0);
    screens.Events().Post(1, 1, 0, 3, 0);
    EXPECT_EQ(screens.Dispatch(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a 1"}));
    EXPECT_EQ(screens.Events().FreeCount(), 2u) << "the dispatched event is back, the rest stays posted";
}

TEST(PadInput, ButtonsRepeatsAndTheAcceptButton)
{
    KitHeap kit;
    CVELT_Pool pool;
    ASSERT_TRUE(pool.Create(kit.heap, 128));
    ScriptedPads script;
    CVELT_PadInput pads;
    pads.Init();
    pads.SetSource(&script);
    pads.Pad(0).options = CVELT_PadInput::kOptionRepeat;
    pads.Pad(0).repeatMask = 0x10;

    // Flag 0 (bit 0x10) held from frame 1 to 70: the press, then repeats 33 frames later and every 17.
    script.flags[0] = "1000000000";
    std::vector<int> pressed;
    for (int frame = 1; frame <= 70; ++frame)
        for (const std::string& e : Frame(pads, pool))
        {
            EXPECT_EQ(e, "ch=1 type=1 pad=0 value=2 extra=16");
            pressed.push_back(frame);
        }
    EXPECT_EQ(pressed, (std::vector<int>{1, 34, 51, 68}));
    script.flags[0] = "0000000000";
    EXPECT_EQ(Frame(pads, pool), (std::vector<std::string>{"ch=1 type=1 pad=0 value=1 extra=16"}));

    // Flags 2 and 3 together: only the first, bit 0x40, counts.
    script.flags[0] = "0011000000";
    EXPECT_EQ(Frame(pads, pool), (std::vector<std::string>{"ch=1 type=1 pad=0 value=2 extra=64"}));
    script.flags[0] = "0000000000";
    Frame(pads, pool);
    // The fifth flag is the accept button 0x01 on pad 1; the sixth the back button 0x02.
    script.flags[1] = "0000100000";
    EXPECT_EQ(Frame(pads, pool), (std::vector<std::string>{"ch=1 type=1 pad=1 value=2 extra=1",
                                                           "ch=1 type=2 pad=1 value=2 extra=1"}));
    script.flags[1] = "0000010000";
    EXPECT_EQ(Frame(pads, pool), (std::vector<std::string>{"ch=1 type=1 pad=1 value=1 extra=1",
                                                           "ch=1 type=1 pad=1 value=2 extra=2",
                                                           "ch=1 type=2 pad=1 value=1 extra=1"}))
        << "the back event only when the accept button did not change";
    // Flags 6 and 7 are bits 0x08 and 0x04; two frames after SwitchOff no buttons are read.
    script.flags[1] = "0000000100";
    pads.SwitchOff();
    EXPECT_TRUE(Frame(pads, pool).empty());
    EXPECT_TRUE(Frame(pads, pool).empty());
    EXPECT_EQ(Frame(pads, pool), (std::vector<std::string>{"ch=1 type=1 pad=1 value=1 extra=2",
                                                           "ch=1 type=1 pad=1 value=2 extra=4",
                                                           "ch=1 type=3 pad=1 value=1 extra=2"}));
}

TEST(PadInput, SticksGiveDefinedValues)
{
    struct Case
    {
        float v;
        std::int32_t want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case kCases[] = {
        {0.5f, 32768},
        {-1.0f, -65536},
        {32768.0f, std::numeric_limits<std::int32_t>::min()},
        {40000.0f, static_cast<std::int32_t>(0x9C400000u)},
        {std::nanf(""), 0},
        {inf, -1},
        {-inf, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(CVELT_PadInput::StickValue(c.v), c.want);
    }

    KitHeap kit;
    CVELT_Pool pool;
    ASSERT_TRUE(pool.Create(kit.heap, 16));
    ScriptedPads script;
    CVELT_PadInput pads;
    pads.Init();
    pads.SetSource(&script);
    script.sticks[0][2] = 0.25f;
    script.sticks[0][3] = -0.5f;
    EXPECT_EQ(Frame(pads, pool), (std::vector<std::string>{"ch=1 type=8 pad=0 value=16384 extra=-32768"}));
    EXPECT_TRUE(Frame(pads, pool).empty()) << "sticks that did not move post nothing";
}

TEST(FrontendManager, AFullEventPoolStillDispatchesAndInputFlowsAgain)
{
    VeltRig rig;
    CoreCountingMemory parent;
    CVELT_FrontendManager manager;
    ASSERT_EQ(manager.Create(&parent, CVELT_FrontendManager::kHeapBytes, 4, 3, 4096, {}, 4), 0u);
    ScriptedPads script;
    manager.Pads()->SetSource(&script);
    std::vector<std::string> log;
    struct Recorder
    {
        std::vector<std::string>* log;
        static bool Call(void* c, const CVELT_Event& e)
        {
            static_cast<Recorder*>(c)->log->push_back(Text(e));
            return false;
        }
    } recorder{&log};
    manager.Screens()->Subscribe(1, Recorder::Call, &recorder);
    // Both pads switch between the accept and the back button every frame and pad 0 moves its
    // stick: pad 0 alone wants four records of the three, so it blocks and pad 1 is not processed.
    for (int frame = 1; frame <= 10; ++frame)
    {
        script.flags[0] = script.flags[1] = frame % 2 ? "0000010000" : "0000100000";
        script.sticks[0][0] = static_cast<float>(frame) / 16.0f;
        log.clear();
        EXPECT_EQ(manager.Update(), 0u);
        if (frame % 2 == 1 && frame > 1) // release, press, the accept event and the stick
        {
            EXPECT_EQ(manager.Pads()->Processed(), 1u) << frame;
        }
        EXPECT_FALSE(log.empty()) << "the frame's events are dispatched all the same";
    }
    EXPECT_EQ(manager.Screens()->Events().FreeCount(), 3u) << "what was posted was released";
    script.flags[0] = script.flags[1] = "0000000000";
    manager.Update();
    log.clear();
    script.flags[1] = "1000000000";
    manager.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"ch=1 type=1 pad=1 value=2 extra=16"}));

    // The debug move mode holds the whole update: nothing is dispatched.
    log.clear();
    VeltDebugSelection::Get().moveMode = 1;
    script.flags[1] = "0000000000";
    manager.Update();
    VeltDebugSelection::Get().Clear();
    EXPECT_TRUE(log.empty());
    manager.Destroy();
    EXPECT_EQ(parent.Live(), 0u);
    EXPECT_EQ(manager.Create(nullptr, 1024, 4, 4, 1024, {}, 4), velt::kHeapNoMemory);
    EXPECT_FALSE(manager.IsCreated());
}
