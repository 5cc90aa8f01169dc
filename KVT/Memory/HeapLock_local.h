// The heaps' lock: recursive within one thread, so a nested request on the same thread is
// reported by the heap instead of deadlocking.
#pragma once

#include <mutex>

class HeapLock
{
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a HeapLock for a scope.
class HeapLockScope
{
public:
    explicit HeapLockScope(HeapLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~HeapLockScope() { m_lock.Leave(); }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;

private:
    HeapLock& m_lock;
};
