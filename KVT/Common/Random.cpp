/*
 * Keeps one atomic state that every draw steps forward; Random_State followed later by Random_Seed
 * replays a sequence.
 */
#include "Common/Random.h"

#include <atomic>

namespace
{

std::atomic<std::uint32_t> g_state{1};

constexpr std::uint32_t Step(std::uint32_t x)
{
    return x * 214013u + 2531011u;
}

} // namespace

void Random_Seed(std::uint32_t seed)
{
    g_state.store(seed, std::memory_order_relaxed);
}

std::uint32_t Random_State()
{
    return g_state.load(std::memory_order_relaxed);
}

int Random_Next()
{
    std::uint32_t x = g_state.load(std::memory_order_relaxed);
    // A failed exchange reloads x, so two threads never consume the same step. State 1 steps to
    // 2745024, giving 41.
    while (!g_state.compare_exchange_weak(x, Step(x), std::memory_order_relaxed))
    {
    }
    return static_cast<int>((Step(x) >> 16) & 0x7FFFu);
}

float Random_Unit()
{
    return static_cast<float>(Random_Next()) * 3.0518509e-5f;
}
