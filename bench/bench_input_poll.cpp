// GameInput::Update on the null input back end: player 0 on the joystick layout, player 1 on his
// keyboard layout, six keys down, the mouse moving and two pads changing every poll. The floor is
// the same poll with every map's table empty (devices read, nothing walked). No IMemory
// allocation may happen in a poll.
#include "support/QuietServices.h"
#include "support/RatioReporter.h"

#include "CLI/CLIRegistry.h"
#include "Host/Null/NullInput.h"
#include "Memory/IMemory.h"
#include "Platform/GameInput.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCPlatform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// Measures one GameInput::Update with full input maps and again with empty ones, where the
// difference is the cost of walking the tables. Poll does both: it plugs a NullInput, quiet
// services and this counting allocator into the platform, changes the devices before each update
// and takes the input and services out again at the end. Allocations are counted here, and a run
// whose polls made any is marked as failed.
class CountingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocations;
        // malloc(0) may return null, which would look like a failed allocation, so an empty
        // request takes one byte.
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocations = 0;
};

CountingMemory g_memory;
kvtbench::QuietServices g_services;

host::NullInputProfile Profile()
{
    host::NullInputProfile p;
    for (std::uint8_t i = 0; i < 2; ++i)
    {
        host::NullPadProfile pad;
        pad.instance.bytes[0] = static_cast<std::uint8_t>(i + 1);
        p.pads.push_back(pad);
    }
    return p;
}

void Poll(benchmark::State& state, bool emptyTables)
{
    host::NullInput input(Profile());
    input.logging = false;
    CLIRegistry::Get().SetAllocator(&g_memory);
    PCPlatform::SetServices(&g_services);
    PCPlatform::SetHost(nullptr, nullptr, &input);
    if (emptyTables)
        InputMaps::ResetWithEmptyTables();
    else
        InputMaps::ResetForTest();
    GameInput::Get().Init();
    PadManager& pm = PadManager::Get();
    pm.SetPadIndex(0, 0);
    pm.SetPadAssigned(0, true);
    GameInput::Get().SetPlayerPreset(0, 2);
    // Pressed once and never released, so all six are held in each poll.
    for (std::uint32_t code : {0x11u, 0x1Fu, 0x1Eu, 0x24u, 0x39u, 0xC8u})
        input.setKey(code, true);
    // Read after the set-up, whose own allocations are allowed.
    const long before = g_memory.allocations;
    int n = 0;
    for (auto _ : state)
    {
        input.mouse.x = (n % 7) - 3;
        input.mouse.y = (n % 5) - 2;
        for (std::size_t p = 0; p < 2; ++p)
        {
            // The offset of 5000 keeps the pads apart: at n = 0 pad 0 reads -32767 and pad 1 reads
            // -27767.
            input.pads[p].x = (n * 977 + static_cast<int>(p) * 5000) % 65535 - 32767;
            input.pads[p].buttons[n % 12] = (n & 1) ? 0x80 : 0;
            input.pads[p].hat[0] = static_cast<std::uint32_t>((n % 9) * 4500);
        }
        GameInput::Get().Update();
        benchmark::DoNotOptimize(GameInput::Get().players[0]);
        ++n;
    }
    if (g_memory.allocations != before)
        state.SkipWithError("a poll allocated through IMemory");
    // The pad manager shuts down while the input is still attached. The host pointer must be
    // cleared before return because the input is a local, and the maps are restored so that the
    // empty tables do not reach the next benchmark.
    pm.Shutdown();
    CLIRegistry::Get().Reset();
    InputMaps::ResetForTest();
    PCPlatform::SetHost(nullptr, nullptr, nullptr);
    PCPlatform::SetServices(nullptr);
}

void BM_InputPoll(benchmark::State& state)
{
    Poll(state, false);
}
void BM_InputPollEmptyTables(benchmark::State& state)
{
    Poll(state, true);
}

// The unit matters: main prints this time directly as microseconds.
BENCHMARK(BM_InputPoll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputPollEmptyTables)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.cpu["BM_InputPoll"];
    const double floor = reporter.cpu["BM_InputPollEmptyTables"];
    if (ours > 0 && floor > 0)
    {
        kvtbench::PrintRatio("poll / empty-table floor", ours / floor);
        kvtbench::PrintRatio("poll in us", ours, 200);
    }
    return 0;
}
