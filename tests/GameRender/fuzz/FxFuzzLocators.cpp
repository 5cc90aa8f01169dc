// Fuzz target: one buffer through the ".POP" handler: its recogniser, then its load and unload.
// A refused file must make nothing; an accepted one must make no more locators than it names, and
// its unload must give back every locator the load made.
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Memory/MallocMemory.h"
#include "Platform/DebugPrint.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool up = false;
    static MallocMemory heap;
    static ParticleLocatorFileHandler handler;
    ParticleSystem& ps = ParticleSystem::Get();
    if (!up)
    {
        DebugPrintSetHook([](const char*) {});
        Router::SetAllocator(&heap);
        FxRegisterHeardEventTypes();
        ps.Init(&heap);
        ps.Subscribe();
        up = true;
    }
    std::vector<std::uint8_t> file(data, data + size);
    const auto n = static_cast<std::uint32_t>(size);
    const int before = ps.Locators().Count();
    const bool matches = handler.Matches(file.data(), n);
    const bool checked = ParticleLocatorFileCheck(file.data(), n) == nullptr;
    if (matches && handler.OnLoad(file.data(), n))
    {
        if (!checked)
            std::abort();
        std::uint32_t names = 0;
        std::memcpy(&names, file.data() + 8, 4);
        if (static_cast<std::uint32_t>(ps.Locators().Count() - before) > names)
            std::abort();
        handler.OnUnload(file.data(), n);
    }
    else if (ps.Locators().Count() != before)
        std::abort();
    if (ps.Locators().Count() != before || (size && std::memcmp(file.data(), data, size) != 0))
        std::abort();
    return 0;
}
