/*
 * Turns one-shot host callbacks into a steady tick count. TIMER_callback works out the next due
 * time in fixed point, arms the next shot and sets g_wake; TimerThread wakes on that event and
 * adds one to the tick count and the task clock. g_activeFrequency is the run switch: while it is
 * non-zero the callback re-arms and the thread loops, so a stop must clear it before the thread is
 * woken and joined. TIMER_init runs TIMER_shutdown first, so a restart begins from the stopped
 * state.
 */
#include "LowLevel/Timer.h"

#include <atomic>

#include "Host/Time.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Sync.h"
#include "LowLevel/Thread.h"

namespace
{

constexpr int kDefaultFrequency = 100;
constexpr int kMaxFrequency = 10000;
constexpr int kAttempts = 5;
constexpr std::uint32_t kResolutionMs = 1;
constexpr std::int32_t kResyncLateMs = 1000;

std::atomic<int> g_frequency{0};
std::atomic<int> g_activeFrequency{0};
std::atomic<std::uint32_t> g_ticks{0};
std::atomic<std::uint32_t> g_taskClock{0};
std::atomic<std::uint32_t> g_period{0};   // ms in 16.16
std::atomic<std::uint32_t> g_fraction{0}; // low 16 bits carried between periods
std::atomic<std::uint32_t> g_nextDue{0};  // host ms
std::atomic<std::uint32_t> g_armed{0};
std::atomic<std::uint32_t> g_resolution{0};
std::atomic<bool> g_threadRunning{false};
std::atomic<std::int32_t> g_suppression{0};
std::atomic<std::uint32_t> g_resyncs{0};
std::atomic<std::uint32_t> g_elapsedMark{0};
std::atomic<std::uint32_t> g_deadline{0};
std::atomic<bool> g_periodHeld{false};
EVENT g_wake;
bool g_wakeCreated = false;
THREAD g_thread;

void TimerThread()
{
    THREAD_setname("kvt-mmtimer");
    g_threadRunning = true;
    // This wait comes before the loop's test because g_activeFrequency is still 0 while TIMER_init
    // creates the thread; testing first could end it at once.
    EVENT_wait(&g_wake);
    while (g_activeFrequency.load() != 0)
    {
        g_ticks.fetch_add(1);
        g_taskClock.fetch_add(1);
        EVENT_wait(&g_wake);
    }
    g_threadRunning = false;
    g_frequency = 0;
}

void EndPeriodOnce()
{
    // The exchange lets one caller win, so a BeginPeriod is matched by one EndPeriod even when a
    // failed re-arm and TIMER_shutdown both come here.
    if (g_periodHeld.exchange(false))
        host::GetTime().EndPeriod(kResolutionMs);
}

// Stops the thread, if one was started, and waits for it to end.
void StopThread()
{
    if (g_thread.handle == 0)
        return;
    // g_activeFrequency must already be 0 here, or the woken thread would count a tick and wait
    // again while the join blocks.
    EVENT_set(&g_wake);
    THREAD_join(&g_thread);
}

} // namespace

void TIMER_callback(std::uint32_t, void*)
{
    host::Time& time = host::GetTime();
    // Period and carried fraction are added in 16.16, so no part of a millisecond is lost. At 60
    // Hz the period is 1092266: the first three steps are 16, 17 and 16 ms, with 43690, 21844 and
    // 65534 carried.
    const std::uint32_t sum = g_period.load() + g_fraction.load();
    g_nextDue.fetch_add(sum >> 16);
    g_fraction = sum & 0xFFFFu;
    if (g_activeFrequency.load() != 0)
    {
        const std::uint32_t now = time.Milliseconds();
        // The signed difference stays right when the host clock wraps. With a due time of 1016 and
        // a clock of 1000 the delay is 15 ms.
        std::int32_t delay = static_cast<std::int32_t>(g_nextDue.load() - now - 1u);
        if (delay < 1)
        {
            // A small lag is caught up by 1 ms shots, as g_nextDue keeps its schedule; beyond 1000
            // ms the schedule restarts from now.
            if (delay < -kResyncLateMs)
            {
                g_nextDue = now + 1u;
                g_resyncs.fetch_add(1);
            }
            delay = 1;
        }
        const std::uint32_t id = time.ArmOneShot(static_cast<std::uint32_t>(delay), TIMER_callback, nullptr);
        g_armed = id;
        if (id == 0)
        {
            g_frequency = 0;
            g_activeFrequency = 0;
            EndPeriodOnce();
        }
    }
    // After a failed arm this still wakes the thread, unless suppressed, and the thread then sees
    // the cleared g_activeFrequency and ends.
    if (g_threadRunning.load() && g_suppression.load() == 0)
        EVENT_set(&g_wake);
}

void TIMER_shutdown()
{
    host::Time& time = host::GetTime();
    const bool wasActive = g_activeFrequency.exchange(0) != 0;
    g_frequency = 0;
    // A callback running now may arm once more before it sees the stop: cancel until none is left.
    for (std::uint32_t id = g_armed.exchange(0); id != 0; id = g_armed.exchange(0))
        time.CancelOneShot(id);
    if (wasActive)
        EndPeriodOnce();
    // The thread is stopped and joined in every case, also after a failed start or a failed
    // re-arm, so no thread outlives the timer and the next start begins clean.
    StopThread();
    // The event is closed after the join, since the thread waits on it until it ends.
    if (g_wakeCreated)
    {
        EVENT_close(&g_wake);
        g_wakeCreated = false;
    }
    g_frequency = 0;
    g_fraction = 0;
    g_suppression = 0;
    g_resolution = 0;
    g_armed = 0;
}

int TIMER_init(int frequency)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        TIMER_shutdown();
        if (frequency == 0)
        {
            frequency = kDefaultFrequency;
        }
        else if (frequency < 1 || frequency > kMaxFrequency)
        {
            ERROR_report("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", frequency);
            frequency = kDefaultFrequency;
        }
        g_period = 65536000u / static_cast<std::uint32_t>(frequency);
        g_fraction = 0;
        g_ticks = 0;

        host::Time& time = host::GetTime();
        if (!time.TimerCaps())
        {
            ERROR_report("TIMER_init - MULTIMEDIA TIMER NOT FOUND.\n");
            g_frequency = 0;
            return 0;
        }
        g_resolution = kResolutionMs;
        // 65536 is 1.0 ms, the shortest period accepted: 1000 Hz passes and 1001 Hz, with a period
        // of 65470, is refused.
        if (g_period.load() < 65536u)
        {
            ERROR_report("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");
            g_frequency = 0;
            return 0;
        }

        g_wakeCreated = EVENT_create(&g_wake);
        g_thread = THREAD{};
        if (!THREAD_create(&g_thread, TimerThread, nullptr, 0, THREAD_PRIORITY_HIGHEST))
        {
            ERROR_report("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
            g_thread = THREAD{};
            TIMER_shutdown();
            return 0;
        }

        const std::uint32_t rc = time.BeginPeriod(kResolutionMs);
        if (rc != 0)
        {
            g_frequency = 0;
            TIMER_shutdown(); // signals the wake event and joins the thread
            ERROR_report("TIMER_init - FAILED TO INITIALIZE MULTIMEDIA TIMER : 0x%x.\n", rc);
            return 0;
        }
        g_periodHeld = true;

        CLEANUP_add(TIMER_shutdown);
        g_frequency = frequency;
        g_activeFrequency = frequency;

        if (g_armed.load() == 0)
        {
            // Suppression makes this direct call arm the timer without waking the thread, so the
            // tick awaited below has to come from a real host callback.
            const std::int32_t previous = g_suppression.exchange(1);
            g_nextDue = time.Milliseconds();
            TIMER_callback(0, nullptr);
            g_suppression = previous;
        }

        // Wait for the first tick: at most 5 * frequency ms, 1 ms at a time.
        const std::uint32_t start = g_ticks.load();
        const int limit = 5 * frequency;
        for (int waited = 0; waited < limit && g_ticks.load() == start; ++waited)
            THREAD_sleep(1);
        if (g_ticks.load() == start)
            TIMER_shutdown();

        if (g_frequency.load() != 0)
            return g_frequency.load();
    }
    ERROR_report("TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
    return 0;
}

std::uint32_t TIMER_getticks()
{
    return g_ticks.load();
}
int TIMER_getfrequency()
{
    return g_frequency.load();
}

std::uint32_t TIMER_elapsed()
{
    const std::uint32_t now = g_ticks.load();
    return now - g_elapsedMark.exchange(now);
}

void TIMER_resetticks()
{
    g_ticks = 0;
    g_elapsedMark = 0;
    g_deadline = 0;
}

void TIMER_setdeadline(std::uint32_t ticks)
{
    g_deadline = g_ticks.load() + ticks;
}

bool TIMER_deadlinepassed()
{
    // The signed difference works across the wrap for deadlines less than 2^31 ticks ahead;
    // reaching the deadline exactly counts as passed.
    return static_cast<std::int32_t>(g_ticks.load() - g_deadline.load()) >= 0;
}

void TIMER_suspendsignal()
{
    g_suppression.fetch_add(1);
}
std::uint32_t TIMER_gettaskclock()
{
    return g_taskClock.load();
}
std::uint32_t TIMER_resynccount()
{
    return g_resyncs.load();
}
std::uint32_t TIMER_period()
{
    return g_period.load();
}
std::uint32_t TIMER_nextdue()
{
    return g_nextDue.load();
}

void TIMER_testadvance(std::uint32_t n)
{
    g_ticks.fetch_add(n);
    g_taskClock.fetch_add(n);
}
