// The audio library's lock: one binary lock guarding the allocator and the library's shared
// structures. It is not re-entrant: Take returns false at once to the thread that already holds it,
// which then skips the matching Release, so a nested section never releases an outer one's lock.
// Any other thread waits. Only the main thread uses it; nothing on the engine's service thread or
// the file workers takes it.
#pragma once

namespace TbLock
{

// True when this call took the lock; false when the calling thread already held it.
bool Take();
void Release();
// Whether any thread holds the lock.
bool Held();
// Whether the calling thread holds it.
bool HeldByMe();

} // namespace TbLock

// Takes the lock for a scope when the caller does not hold it yet.
class TbLockScope
{
public:
    TbLockScope() : took_(TbLock::Take()) {}
    ~TbLockScope()
    {
        if (took_)
            TbLock::Release();
    }
    TbLockScope(const TbLockScope&) = delete;
    TbLockScope& operator=(const TbLockScope&) = delete;

private:
    bool took_;
};
