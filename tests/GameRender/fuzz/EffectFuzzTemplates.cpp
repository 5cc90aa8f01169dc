// Fuzz target: one buffer through a trail (KVT_FUZZ_TRL) or an effect-light template file's load and
// then unload, with the particle, groper and effect components up. Nothing may read or write outside
// a buffer, the file's bytes stay as they were, and afterwards the emitter, bucket and light pools,
// the LOCATOR and TRIGGER lists, the groper handles, the light templates and the stadium's point
// slots are back to their state before.
#include "DrawDevice.h"
#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "GameRender/Common/FXLightSystem/FXLightParser.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/TrailSystem/TrailBucketManager.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "GameRender/Common/TrailSystem/TrailParser.h"
#include "GameRender/Common/TrailSystem/TrailSystem.h"
#include "GameRender/Common/FXLightSystem/FXLightSystem.h"
#include "Memory/MallocMemory.h"
#include "Platform/DebugPrint.h"
#include "Resource/ResourceManager.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct State
{
    int locators, triggers, slots, references, emitters, buckets, lights, templates;
    std::uint32_t points;
    bool operator==(const State&) const = default;
};

State Now()
{
    ParticleSystem& ps = ParticleSystem::Get();
    return State{ps.Locators().Count(),
                 ps.Triggers().Count(),
                 GroperDirector::SlotsInUse(),
                 GroperDirector::TotalReferences(),
                 TrailEmitterManager::FreeCount(),
                 TrailBucketManager::FreeCount(),
                 FXLightManager::FreeCount(),
                 FXLightManager::Templates().Count(),
                 StadiumLights::Get().List().pointCount};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static drawtest::DrawDevice device;
    static MallocMemory heap;
    static bool up = false;
    if (!up)
    {
        DebugPrintSetHook([](const char*) {});
        drawtest::DeviceOptions o;
        o.null = true;
        std::string error;
        if (!device.Open(o, error))
            std::abort();
        GropersComponent::Get().Init(&heap);
        ParticleSystem::Get().Init(&heap);
        TrailSystem::Get().Init(&heap);
        FXLightSystem::Get().Init(&heap);
        ResourceManager::SetCategory("fx");
        up = true;
    }
    const State before = Now();
    std::vector<std::uint8_t> text(data, data + size);
    const auto n = static_cast<std::uint32_t>(size);
#ifdef KVT_FUZZ_TRL
    TrailParser::ParseFile(text.data(), n, true);
    // A few updates, so that emitters record and buckets are taken before the unload.
    for (std::uint64_t now = 100; now <= 300; now += 100)
        TrailEmitterManager::Update(now);
    TrailParser::ParseFile(text.data(), n, false);
#else
    FXLightParser::ParseFile(text.data(), n, true);
    for (std::uint64_t now = 100; now <= 300; now += 100)
        FXLightManager::WriteLights(now);
    FXLightParser::ParseFile(text.data(), n, false);
#endif
    if (!(Now() == before) || (size && std::memcmp(text.data(), data, size) != 0))
        std::abort();
    return 0;
}
