#include "AudioDev/Library/Shared/Engine/TbLock.h"

#include <atomic>
#include <thread>

namespace
{

// The lock word: 0 free, 1 held, 2 held with a thread (possibly) waiting. A take that finds it free
// and a release with nobody waiting touch only the word; only a contended release wakes a waiter.
constexpr int kFree = 0;
constexpr int kHeld = 1;
constexpr int kContended = 2;
std::atomic<int> g_word{kFree};
// The two held bytes of the lock object and the holder's thread.
std::atomic<bool> g_held{false};
std::atomic<bool> g_heldCopy{false};
std::atomic<std::thread::id> g_holder{};

void Acquire()
{
    int seen = kFree;
    if (g_word.compare_exchange_strong(seen, kHeld, std::memory_order_acquire))
        return;
    // Mark the word contended before sleeping, so the holder's release knows to wake a waiter.
    if (seen != kContended)
        seen = g_word.exchange(kContended, std::memory_order_acquire);
    while (seen != kFree)
    {
        g_word.wait(kContended, std::memory_order_relaxed);
        seen = g_word.exchange(kContended, std::memory_order_acquire);
    }
}

void Unlock()
{
    if (g_word.exchange(kFree, std::memory_order_release) == kContended)
        g_word.notify_one();
}

} // namespace

namespace TbLock
{

// The held bytes and the holder change only under the lock word, whose acquire and release order
// them; a thread reading them without the lock sees its own writes, so it can only find itself
// the holder when it is.
bool Take()
{
    if (HeldByMe())
        return false;
    Acquire();
    g_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_held.store(true, std::memory_order_relaxed);
    g_heldCopy.store(true, std::memory_order_relaxed);
    return true;
}

void Release()
{
    g_held.store(false, std::memory_order_relaxed);
    g_heldCopy.store(false, std::memory_order_relaxed);
    g_holder.store(std::thread::id{}, std::memory_order_relaxed);
    Unlock();
}

bool Held()
{
    return g_held.load(std::memory_order_relaxed);
}

bool HeldByMe()
{
    return g_held.load(std::memory_order_relaxed) &&
           g_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

} // namespace TbLock
