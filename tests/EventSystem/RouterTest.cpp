/*
 * Checks the event router: type registration, subscription and removal, dispatch order, the node
 * pool, latched channels, failing allocations and the director of the trigger channel. Registering
 * a type sets the static id and channel in EventType; subscribing and raising then go through that
 * channel, and without it they do nothing. Handlers append their names to a shared log, whose
 * order shows which subscriber ran when. The router's state is global, so the fixture installs a
 * counting allocator first, and afterwards shuts the router down and expects no live allocation.
 */
#include "EventSystem/AnimTriggerEvent.h"
#include "EventSystem/Router.h"

#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct PingEvent
{
    int value;
};
struct OtherEvent
{
    int value;
};
// The leading field of this type and of the next two is 8, 4 and 1 bytes wide, matching the width
// of the latched channel each is registered with.
struct TickEvent
{
    std::uint64_t time;
};
struct MatchEvent
{
    std::uint32_t word;
};
struct IdleEvent
{
    std::uint8_t idle;
};
// No test registers this type, so its channel stays null for the whole run.
struct NeverEvent
{
    int value;
};

// A subscriber whose handler logs its name and then runs its one-shot action, if any.
struct Listener
{
    std::string name;
    // Borrowed from the fixture, which outlives the listeners of a test.
    std::vector<std::string>* log;
    std::function<void()> action;

    void OnPing(const PingEvent*)
    {
        log->push_back(name);
        // The action leaves the member before it runs. A nested raise that reaches this listener
        // again then finds none, and code inside the action may assign to the member without
        // destroying the function being executed. The explicit null is needed because a moved-from
        // std::function has an unspecified value.
        const std::function<void()> act = std::move(action);
        action = nullptr;
        if (act)
            act();
    }
    void OnOther(const OtherEvent*) { log->push_back(name + "/other"); }
};

class RouterTest : public testing::Test
{
protected:
    void SetUp() override { Router::SetAllocator(&memory); }
    void TearDown() override
    {
        // Shutdown runs while the counting allocator is still installed, so the frees are counted
        // before Live is compared with zero.
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        EXPECT_EQ(memory.Live(), 0u);
    }
    // Subscriptions refer to the listener by address, so the result must be kept in a variable
    // that lives as long as it is subscribed.
    Listener Make(const char* name) { return Listener{name, &log, nullptr}; }
    // Clears the log first, so an expectation after it covers one raise. Code inside a handler
    // calls Router::Raise instead, to keep what the outer dispatch has logged.
    void Raise()
    {
        log.clear();
        Router::Raise(PingEvent{1});
    }

    CoreCountingMemory memory;
    std::vector<std::string> log;
};
} // namespace

TEST_F(RouterTest, IdsRunInRegistrationOrderAndRestartAfterShutdown)
{
    EXPECT_EQ(EventType<PingEvent>::id, -1);
    Router::RegisterEventType<PingEvent>();
    Router::RegisterEventType<TickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<OtherEvent>();
    Router::RegisterEventType<PingEvent>(); // a second registration changes nothing
    EXPECT_EQ(EventType<PingEvent>::id, 1);
    EXPECT_EQ(EventType<TickEvent>::id, 2);
    EXPECT_EQ(EventType<OtherEvent>::id, 3);
    EXPECT_EQ(Router::Count(), 3);
    std::vector<int> ids;
    // New entries go to the front of the registry, so the walk meets the ids in falling order.
    for (const RouterEntry* e = Router::Registry(); e; e = e->next)
        ids.push_back(e->id);
    EXPECT_EQ(ids, (std::vector<int>{3, 2, 1}));
    // Registration allocates the channel first and its registry entry second, so these are the two
    // allocations of PingEvent, told apart by their line tags.
    EXPECT_EQ(memory.allocs[0].file, "EventSystem\\Router");
    EXPECT_EQ(memory.allocs[0].line, 138);
    EXPECT_EQ(memory.allocs[1].line, 128);

    Router::Shutdown();
    EXPECT_EQ(EventType<PingEvent>::id, -1);
    EXPECT_EQ(EventType<TickEvent>::channel, nullptr);
    EXPECT_EQ(Router::Registry(), nullptr);
    EXPECT_EQ(memory.Live(), 0u);
    // OtherEvent had id 3 before; after Shutdown numbering starts again at 1. TearDown shuts down
    // a second time, so that call has to be repeatable.
    Router::RegisterEventType<OtherEvent>();
    EXPECT_EQ(EventType<OtherEvent>::id, 1);
}

TEST_F(RouterTest, DispatchRunsNewestFirst)
{
    Router::RegisterEventType<PingEvent>();
    Listener a = Make("a"), b = Make("b"), c = Make("c");
    for (Listener* l : {&a, &b, &c})
        ASSERT_TRUE(Router::Subscribe<PingEvent>(l, &Listener::OnPing));
    // A new subscriber becomes the head of the list and dispatch starts at the head, hence c, b,
    // a.
    Raise();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(RouterTest, EqualSubscriptionsAndUnsubscribe)
{
    Router::RegisterEventType<PingEvent>();
    EventChannel* channel = EventType<PingEvent>::channel;
    Listener a = Make("a"), b = Make("b");
    Router::Subscribe<PingEvent>(&a, &Listener::OnPing);
    // Kept to tell the two equal nodes apart: the list becomes b, a (newer), a (older), and after
    // one removal the node behind b must be this one.
    const SubscriberNode* older = channel->head;
    Router::Subscribe<PingEvent>(&a, &Listener::OnPing);
    Router::Subscribe<PingEvent>(&b, &Listener::OnPing);
    Raise();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "a"}));

    // One removal takes the newer of the two equal subscriptions.
    EXPECT_TRUE(Router::Unsubscribe<PingEvent>(&a, &Listener::OnPing));
    EXPECT_EQ(channel->head->next, older);
    Raise();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));

    // A key that matches nothing (other handler, other target) changes nothing.
    Listener stranger = Make("x");
    EXPECT_FALSE(Router::Unsubscribe<PingEvent>(&a, &Listener::OnOther));
    EXPECT_FALSE(Router::Unsubscribe<PingEvent>(&stranger, &Listener::OnPing));
    Raise();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
}

TEST_F(RouterTest, UnsubscribeObjectKeepsTheOthersInOrder)
{
    Router::RegisterEventType<PingEvent>();
    Router::RegisterEventType<OtherEvent>();
    Listener a = Make("a"), b = Make("b"), c = Make("c");
    Router::Subscribe<PingEvent>(&a, &Listener::OnPing);
    Router::Subscribe<PingEvent>(&b, &Listener::OnPing);
    Router::Subscribe<PingEvent>(&a, &Listener::OnPing);
    Router::Subscribe<PingEvent>(&c, &Listener::OnPing);
    Router::Subscribe<OtherEvent>(&a, &Listener::OnOther);
    Router::Subscribe<OtherEvent>(&b, &Listener::OnOther);

    // Takes out both ping subscriptions of a but leaves its subscription to OtherEvent, which
    // still answers below.
    Router::UnsubscribeObject<PingEvent>(&a);
    Raise();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));

    // Removal from every type walks the registry.
    Router::UnsubscribeObjectFromAll(&b);
    Raise();
    // Raised directly so that the log keeps the ping result and both types are compared at once.
    Router::Raise(OtherEvent{2});
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a/other"}));
}

TEST_F(RouterTest, HandlersMayRemoveSubscriptionsDuringDispatch)
{
    Router::RegisterEventType<PingEvent>();
    struct Case
    {
        const char* what;
        std::vector<std::string> first;  // calls of the raise in which b acts
        std::vector<std::string> second; // calls of the next raise
    };
    // Subscribed a, b, c, d: the dispatch order is d, c, b, a; b acts.
    const Case cases[] = {
        {"b removes itself", {"d", "c", "b", "a"}, {"d", "c", "a"}},
        {"b removes itself and subscribes e", {"d", "c", "b", "a"}, {"e", "d", "c", "a"}},
        {"b removes the next subscriber", {"d", "c", "b"}, {"d", "c", "b"}},
        {"b removes one already called", {"d", "c", "b", "a"}, {"d", "b", "a"}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        Listener a = Make("a"), b = Make("b"), cc = Make("c"), d = Make("d"), e = Make("e");
        // Each case starts from an empty channel with the same four subscriptions, so the dispatch
        // order is known before b acts.
        for (Listener* l : {&a, &b, &cc, &d})
            Router::Subscribe<PingEvent>(l, &Listener::OnPing);
        b.action = [&, i]
        {
            b.action = nullptr;
            // The node removed here is the one whose handler is running; the dispatch must still
            // find its way from it to a.
            if (i == 0 || i == 1)
                Router::Unsubscribe<PingEvent>(&b, &Listener::OnPing);
            // e is put at the head, which this dispatch has already passed, so it is first called
            // in the next raise, before d.
            if (i == 1)
                Router::Subscribe<PingEvent>(&e, &Listener::OnPing);
            // a is the next node after b. It must be skipped although the dispatch is already
            // under way, so the first raise ends at b.
            if (i == 2)
                Router::Unsubscribe<PingEvent>(&a, &Listener::OnPing);
            // c has already run, so the first raise looks unchanged and only the second one lacks
            // it.
            if (i == 3)
                Router::UnsubscribeObject<PingEvent>(&cc);
        };
        Raise();
        EXPECT_EQ(log, c.first);
        Raise();
        EXPECT_EQ(log, c.second);
        // The listeners are locals of this pass, so their subscriptions must go before they do.
        // Removing one that is not subscribed, such as e in three of the cases, changes nothing.
        for (Listener* l : {&a, &b, &cc, &d, &e})
            Router::UnsubscribeObject<PingEvent>(l);
        EXPECT_EQ(Router::SubscriberCount(EventType<PingEvent>::channel), 0);
        EXPECT_EQ(EventType<PingEvent>::channel->head, nullptr);
    }
}

TEST_F(RouterTest, NestedRaiseWithARemovalInside)
{
    Router::RegisterEventType<PingEvent>();
    Listener a = Make("a"), b = Make("b"), c = Make("c");
    Router::Subscribe<PingEvent>(&a, &Listener::OnPing);
    Router::Subscribe<PingEvent>(&b, &Listener::OnPing);
    Router::Subscribe<PingEvent>(&c, &Listener::OnPing);
    // c raises again; inside the nested dispatch b removes a.
    c.action = [&]
    {
        c.action = nullptr;
        // Armed only once c runs, so b acts in the nested dispatch, the first to reach it.
        b.action = [&]
        {
            b.action = nullptr;
            Router::Unsubscribe<PingEvent>(&a, &Listener::OnPing);
        };
        Router::Raise(PingEvent{2});
    };
    Raise();
    // The outer raise calls c, the nested one calls c and b, and b removes a there. Back in the
    // outer raise b runs again, without an action, and a is skipped by both dispatches.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "c", "b", "b"}));
    // Read after the outer dispatch has ended: if a's node were still waiting to be returned, the
    // count could change with the next raise.
    const std::uint32_t freeBefore = SubscriberPool::Get().FreeCount();
    Raise();
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(SubscriberPool::Get().FreeCount(), freeBefore); // a's node went back after the outer dispatch
    EXPECT_EQ(Router::SubscriberCount(EventType<PingEvent>::channel), 2);
}

TEST_F(RouterTest, PoolGrowsFiveNodesAtATime)
{
    Router::RegisterEventType<PingEvent>();
    // Sized once and never grown, because the subscriptions hold the addresses of the elements.
    std::vector<Listener> ls(10, Make("l"));
    for (int i = 0; i < 6; ++i)
        Router::Subscribe<PingEvent>(&ls[i], &Listener::OnPing);
    // Six subscriptions need two blocks of five, which leaves 10 - 6 = 4 nodes free.
    EXPECT_EQ(SubscriberPool::Get().BlockCount(), 2u);
    EXPECT_EQ(SubscriberPool::Get().FreeCount(), 4u);
    EXPECT_EQ(memory.allocs.back().line, 63);
    for (int i = 0; i < 6; ++i)
        Router::UnsubscribeObject<PingEvent>(&ls[i]);
    // Removed nodes return to the free list while the blocks stay allocated, so the ten
    // subscriptions that follow fit without another allocation.
    EXPECT_EQ(SubscriberPool::Get().FreeCount(), 10u);

    const std::size_t allocs = memory.allocs.size();
    for (Listener& l : ls)
        Router::Subscribe<PingEvent>(&l, &Listener::OnPing);
    EXPECT_EQ(memory.allocs.size(), allocs);
    Raise();
    EXPECT_EQ(log.size(), 10u);
    EXPECT_EQ(memory.allocs.size(), allocs); // raising allocates nothing
}

TEST_F(RouterTest, LatchedChannelsKeepTheLeadingBytes)
{
    Router::RegisterEventType<TickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<MatchEvent, LatchedEventChannel4>();
    Router::RegisterEventType<IdleEvent, LatchedEventChannel1>();
    // The cast is valid only because TickEvent was registered with this channel class; the same
    // holds for the two below.
    auto* tick = static_cast<LatchedEventChannel8*>(EventType<TickEvent>::channel);
    auto* match = static_cast<LatchedEventChannel4*>(EventType<MatchEvent>::channel);
    auto* idle = static_cast<LatchedEventChannel1*>(EventType<IdleEvent>::channel);
    // Before the first raise a latched value has all its bits set, at the width of its channel.
    EXPECT_EQ(tick->Value(), ~std::uint64_t(0));
    EXPECT_EQ(match->Value(), 0xFFFFFFFFu);
    EXPECT_EQ(idle->Value(), 0xFFu);

    // No subscriber, and records that need not be aligned.
    unsigned char raw[16] = {};
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(raw + 3, bytes, 8);
    // Each channel copies as many leading bytes as it is wide: 8, 4 and 1. On a little-endian
    // machine the bytes 1, 2, 3, 4 read as 0x04030201. The offset of 3 makes the record
    // misaligned, so the copy must not rely on alignment.
    Router::Raise(tick, raw + 3);
    Router::Raise(match, raw + 3);
    Router::Raise(idle, raw + 3);
    EXPECT_EQ(tick->Value(), 0x0807060504030201u);
    EXPECT_EQ(match->Value(), 0x04030201u);
    EXPECT_EQ(idle->Value(), 0x01u);
    Router::Raise(TickEvent{42});
    EXPECT_EQ(tick->Value(), 42u);
}

TEST_F(RouterTest, NullChannelsDoNothing)
{
    Listener a = Make("a");
    EXPECT_FALSE(Router::Subscribe<NeverEvent>(&a, &Listener::OnPing));
    // PingEvent is known to other tests, but each Shutdown sets its channel back to null, so here
    // it behaves like NeverEvent.
    EXPECT_FALSE(Router::Subscribe<PingEvent>(&a, &Listener::OnPing));
    Router::Raise(NeverEvent{1});
    Router::Raise(PingEvent{1});
    EXPECT_FALSE(Router::Unsubscribe<PingEvent>(&a, &Listener::OnPing));
    Router::UnsubscribeObject<PingEvent>(&a);
    Router::UnsubscribeObjectFromAll(&a);
    EXPECT_TRUE(log.empty());
    // A null channel is refused before a node is requested, so not even the first pool block is
    // allocated.
    EXPECT_TRUE(memory.allocs.empty());
}

TEST_F(RouterTest, AllocationFailuresLeaveTheTypeUnusable)
{
    struct Case
    {
        const char* what;
        int failAt;
        std::size_t frees;
    };
    // Allocation 0 is the channel, 1 the registry entry.
    for (const Case& c : {Case{"channel", 0, 0}, Case{"registry entry", 1, 1}})
    {
        SCOPED_TRACE(c.what);
        CoreCountingMemory failing;
        failing.failAt = c.failAt;
        Router::SetAllocator(&failing);
        Router::RegisterEventType<PingEvent>();
        EXPECT_EQ(EventType<PingEvent>::channel, nullptr);
        // The id is handed out even though registration failed, so a null channel, not an id of
        // -1, shows that the type cannot be used.
        EXPECT_EQ(EventType<PingEvent>::id, 1);
        EXPECT_EQ(Router::Registry(), nullptr);
        EXPECT_EQ(failing.frees.size(), c.frees);
        EXPECT_EQ(failing.Live(), 0u);
        // Resets the id for the next case and must run while failing is alive and installed.
        Router::Shutdown();
    }
    {
        SCOPED_TRACE("pool block");
        CoreCountingMemory failing;
        // Allocations 0 and 1 are the channel and its registry entry, so number 2 is the first
        // pool block, requested by the first Subscribe.
        failing.failAt = 2;
        Router::SetAllocator(&failing);
        Router::RegisterEventType<PingEvent>();
        Listener a = Make("a");
        EXPECT_FALSE(Router::Subscribe<PingEvent>(&a, &Listener::OnPing));
        EXPECT_EQ(EventType<PingEvent>::channel->head, nullptr);
        EXPECT_TRUE(Router::Subscribe<PingEvent>(&a, &Listener::OnPing)); // the next block comes
        Raise();
        EXPECT_EQ(log, std::vector<std::string>{"a"});
        Router::Shutdown();
        EXPECT_EQ(failing.Live(), 0u);
    }
    // The failing allocators are out of scope by now, and TearDown calls Shutdown, so the
    // installed one must be alive again.
    Router::SetAllocator(&memory);
}

namespace
{
struct TriggerLog
{
    std::vector<std::string> seen;
    void OnTrigger(const AnimTriggerEvent* e)
    {
        seen.push_back(std::string(e->name) + ":" + std::to_string(e->on));
    }
};

// Consumes names starting with "AUDIO_"; rewrites the copy's name and on byte first.
struct TestDirector : IAnimTriggerDirector
{
    // Holds what Route receives, which shows the name and on byte after ParseSwitch has changed
    // them.
    std::vector<std::string> routed;
    void ParseSwitch(AnimTriggerEvent* e) override
    {
        if (std::strncmp(e->name, "ON_", 3) == 0)
        {
            // Moves the pointer within the same text, so the caller's string is left as it was.
            e->name += 3;
            e->on = 1;
        }
        else
            e->on = 7;
    }
    // Returning true consumes the event, and the subscribers are then not called.
    bool Route(AnimTriggerEvent* e) override
    {
        routed.push_back(std::string(e->name) + ":" + std::to_string(e->on));
        return std::strncmp(e->name, "AUDIO_", 6) == 0;
    }
};
} // namespace

TEST_F(RouterTest, TriggerChannelAsksTheDirectorFirst)
{
    Router::RegisterEventType<AnimTriggerEvent, AnimTriggerEventChannel>();
    TriggerLog subscriber;
    Router::Subscribe<AnimTriggerEvent>(&subscriber, &TriggerLog::OnTrigger);
    TestDirector director;

    struct Case
    {
        const char* what;
        bool install;
        const char* name;
        std::vector<std::string> seen;
        std::vector<std::string> routed;
    };
    // ON_AUDIO_step is parsed to AUDIO_step with on = 1 and consumed, so seen stays empty.
    // ON_FOOT_left is parsed to FOOT_left with on = 1 but not consumed, so the subscriber gets the
    // untouched event, with on = 0. An on byte of 7 shows that ParseSwitch ran and found no
    // prefix.
    const Case cases[] = {
        {"no director", false, "AUDIO_step", {"AUDIO_step:0"}, {}},
        {"consumed", true, "ON_AUDIO_step", {}, {"AUDIO_step:1"}},
        {"rewritten copy, original delivered", true, "ON_FOOT_left", {"ON_FOOT_left:0"}, {"FOOT_left:1"}},
        {"not consumed", true, "FOOT_left", {"FOOT_left:0"}, {"FOOT_left:7"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AnimTriggerEventChannel::SetDirector(c.install ? &director : nullptr);
        subscriber.seen.clear();
        director.routed.clear();
        const AnimTriggerEvent event = {c.name, 0, 0.0f, 0.0f, 0.0f, 7, 0};
        Router::Raise(event);
        EXPECT_EQ(subscriber.seen, c.seen);
        EXPECT_EQ(director.routed, c.routed);
        EXPECT_STREQ(event.name, c.name);
    }
    // The director is a local of this test and the channel keeps its pointer globally, so it must
    // be taken out before the test returns.
    AnimTriggerEventChannel::SetDirector(nullptr);
}
