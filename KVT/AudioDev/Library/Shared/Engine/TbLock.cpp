#include "AudioDev/Library/Shared/Engine/TbLock.h"

#include <atomic>
#include <semaphore>
#include <thread>

namespace
{

std::binary_semaphore g_semaphore{1};
// The two held bytes of the lock object and the holder's thread.
std::atomic<bool> g_held{false};
std::atomic<bool> g_heldCopy{false};
std::atomic<std::thread::id> g_holder{};

} // namespace

namespace TbLock
{

bool Take()
{
    if (g_held.load() && g_holder.load() == std::this_thread::get_id())
        return false;
    g_semaphore.acquire();
    g_holder = std::this_thread::get_id();
    g_held = true;
    g_heldCopy = true;
    return true;
}

void Release()
{
    g_held = false;
    g_heldCopy = false;
    g_holder = std::thread::id{};
    g_semaphore.release();
}

bool Held()
{
    return g_held.load();
}

bool HeldByMe()
{
    return g_held.load() && g_holder.load() == std::this_thread::get_id();
}

} // namespace TbLock
