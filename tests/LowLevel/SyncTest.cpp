/*
 * Checks the event, critical section and atomic wrappers, first on one thread and then with two
 * threads meeting. Results that a worker leaves in plain ints are read only after join, which is
 * what makes those reads well defined.
 */
#include "LowLevel/Sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

TEST(Event, AutoResetSignalsCollapseAndPollConsumes)
{
    EVENT e;
    ASSERT_TRUE(EVENT_create(&e));
    EXPECT_FALSE(EVENT_poll(&e));
    EVENT_set(&e);
    EVENT_set(&e);
    EXPECT_TRUE(EVENT_poll(&e));
    EXPECT_FALSE(EVENT_poll(&e)); // two signals collapsed into one
    EVENT_set(&e);
    EVENT_wait(&e); // consumes without blocking
    EXPECT_FALSE(EVENT_poll(&e));
    EVENT_close(&e);
}

TEST(Event, WaitReleasedBySignalFromAnotherThread)
{
    // The two events form a handshake: go is set only once ready shows that the worker is running.
    EVENT ready, go;
    EVENT_create(&ready);
    EVENT_create(&go);
    int seen = 0;
    std::thread t(
        [&]
        {
            EVENT_set(&ready);
            EVENT_wait(&go);
            seen = 1;
        });
    EVENT_wait(&ready);
    EVENT_set(&go);
    t.join();
    EXPECT_EQ(seen, 1);
    EVENT_close(&ready);
    EVENT_close(&go);
}

TEST(CritSec, RecursiveAndExclusive)
{
    CRITSEC cs;
    CRITSEC_init(&cs);
    ATOMIC32 inside{0};
    int counter = 0;
    auto work = [&]
    {
        for (int i = 0; i < 10000; ++i)
        {
            CRITSEC_enter(&cs);
            // The second enter on the same thread would deadlock if the lock were not recursive.
            CRITSEC_enter(&cs);
            if (ATOMIC_increment(&inside) != 1)
                ADD_FAILURE() << "two threads inside";
            ++counter;
            ATOMIC_decrement(&inside);
            CRITSEC_leave(&cs);
            CRITSEC_leave(&cs);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    CRITSEC_delete(&cs);
}

TEST(Atomic, ExchangeAndCompareExchange)
{
    ATOMIC32 w{5};
    EXPECT_EQ(ATOMIC_exchange(&w, 7), 5);
    // The new value comes before the comparand, and the old value is returned either way: 7
    // differs from 6, so 7 stays.
    EXPECT_EQ(ATOMIC_compareexchange(&w, 9, 6), 7); // no store
    EXPECT_EQ(w.load(), 7);
    EXPECT_EQ(ATOMIC_compareexchange(&w, 9, 7), 7);
    EXPECT_EQ(w.load(), 9);
}

} // namespace
