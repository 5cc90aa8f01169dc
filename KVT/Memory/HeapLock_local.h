// The heaps' lock: the low-level library's critical section, recursive within one thread, so
// a nested request on the same thread is reported by the heap instead of deadlocking.
#pragma once

#include "LowLevel/Sync.h"

class HeapLock
{
public:
    HeapLock() { CRITSEC_init(&m_section); }
    ~HeapLock() { CRITSEC_delete(&m_section); }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

    void Enter() { CRITSEC_enter(&m_section); }
    void Leave() { CRITSEC_leave(&m_section); }

private:
    CRITSEC m_section;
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
