/*
 * A mutex-guarded flag with a condition variable gives the auto-reset events, and a recursive
 * mutex gives the critical sections.
 */
#include "LowLevel/Sync.h"

bool EVENT_create(EVENT* event)
{
    if (!event)
        return false;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    event->created = true;
    return true;
}

void EVENT_set(EVENT* event)
{
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    // Notified after the lock is released, so the woken thread need not wait for it.
    event->signal.notify_one();
}

void EVENT_wait(EVENT* event)
{
    std::unique_lock<std::mutex> lock(event->mutex);
    // The predicate covers a signal set before the wait began as well as spurious wake-ups.
    event->signal.wait(lock, [event] { return event->signalled; });
    event->signalled = false;
}

bool EVENT_poll(EVENT* event)
{
    std::lock_guard<std::mutex> lock(event->mutex);
    const bool was = event->signalled;
    event->signalled = false;
    return was;
}

void EVENT_close(EVENT* event)
{
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    event->created = false;
}

void CRITSEC_init(CRITSEC*) {}
void CRITSEC_delete(CRITSEC*) {}
void CRITSEC_enter(CRITSEC* section)
{
    section->mutex.lock();
}
void CRITSEC_leave(CRITSEC* section)
{
    section->mutex.unlock();
}
