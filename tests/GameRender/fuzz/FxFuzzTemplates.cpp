// Fuzz target: one buffer through the ".POT" handler's load and then its unload, on a particle
// system brought up afresh for each input. Nothing may read or write outside a buffer or a table,
// the pools' lists must stay consistent, the load must be undone entry for entry, a second load
// and unload of the same text must leave the lists as the first did, and the shutdown must give
// every block back.
#include "DrawDevice.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Malloc that counts the blocks it has handed out and not had back.
class CountingMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        void* p = std::malloc(size ? size : 1);
        if (p)
            ++live;
        return p;
    }
    void Free(void* p, const char*, int) override
    {
        if (p)
            --live;
        std::free(p);
    }
    long live = 0;
};

struct Counts
{
    int lists[7] = {};
    bool operator==(const Counts& o) const { return std::memcmp(lists, o.lists, sizeof lists) == 0; }
};

Counts CountsOf(ParticleSystem& ps)
{
    return Counts{{ps.Behaviours().Count(), ps.Descriptors().Count(), ps.Materials().Count(),
                   ps.Waveforms().Count(), ps.Locators().Count(), ps.Scalers().Count(),
                   ps.Triggers().Count()}};
}

drawtest::DrawDevice* Device()
{
    static drawtest::DrawDevice device;
    static bool open = false;
    if (!open)
    {
        DebugPrintSetHook([](const char*) {});
        drawtest::DeviceOptions o;
        o.null = true;
        std::string error;
        if (!device.Open(o, error))
            std::abort();
        open = true;
    }
    return &device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Device();
    static CountingMemory events;
    Router::SetAllocator(&events);
    FxRegisterHeardEventTypes();
    CountingMemory heap;
    ParticleSystem& ps = ParticleSystem::Get();
    ps.Init(&heap);
    ps.Subscribe();
    // The handler may not write the file's bytes: a private copy, compared after.
    std::vector<std::uint8_t> text(data, data + size);
    const auto n = static_cast<std::uint32_t>(size);
    Counts after[2];
    for (Counts& c : after)
    {
        ps.LoadTemplates(text.data(), n);
        ps.Update(nullptr, nullptr);
        ps.UnloadTemplates(text.data(), n);
        if (!ps.Pools().Consistent())
            std::abort();
        c = CountsOf(ps);
    }
    if (!(after[0] == after[1]) || (size && std::memcmp(text.data(), data, size) != 0))
        std::abort();
    ps.Unsubscribe();
    ps.Shutdown();
    if (heap.live != 0)
        std::abort();
    Router::Shutdown();
    return 0;
}
