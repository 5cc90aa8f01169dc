// Events, critical sections and shared words of the low-level library.
//
// EVENT is auto-reset: one wait (or one successful poll) consumes one signal, and several signals
// before a wait collapse into one. CRITSEC is recursive within one thread. Both are plain records
// that the caller owns; create/init before use and close/delete after.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct EVENT
{
    std::mutex mutex;
    std::condition_variable signal;
    bool signalled = false;
    bool created = false;
};

// Creates an unsignalled auto-reset event; false when it cannot be created.
bool EVENT_create(EVENT* event);
void EVENT_set(EVENT* event);
// Waits without time-out and consumes the signal.
void EVENT_wait(EVENT* event);
// True when the event was signalled (the signal is consumed); never waits.
bool EVENT_poll(EVENT* event);
void EVENT_close(EVENT* event);

struct CRITSEC
{
    std::recursive_mutex mutex;
};

void CRITSEC_init(CRITSEC* section);
void CRITSEC_delete(CRITSEC* section);
void CRITSEC_enter(CRITSEC* section);
void CRITSEC_leave(CRITSEC* section);

// Shared words: std::atomic, with the interlocked operations the modules use.
using ATOMIC32 = std::atomic<std::int32_t>;
// Each returns the new value.
inline std::int32_t ATOMIC_increment(ATOMIC32* word)
{
    return word->fetch_add(1) + 1;
}
inline std::int32_t ATOMIC_decrement(ATOMIC32* word)
{
    return word->fetch_sub(1) - 1;
}
// Returns the previous value.
inline std::int32_t ATOMIC_exchange(ATOMIC32* word, std::int32_t value)
{
    return word->exchange(value);
}
// Stores value when the word holds expected; returns the value the word held before.
inline std::int32_t ATOMIC_compareexchange(ATOMIC32* word, std::int32_t value, std::int32_t expected)
{
    word->compare_exchange_strong(expected, value);
    return expected;
}
