// Least stand-ins for the services of subsystems that have not landed yet. Each answers in a
// defined way and keeps what tests need to see; the owning subsystem replaces it through
// GameServices with no change to the core.
#pragma once

#include "Core/GameServices.h"

class IMemory;

#include <cstdint>
#include <string>

// An ISystem whose operations are empty, with a registration hook for Init.
class EmptySystem : public ISystem
{
public:
    void Init(std::int32_t, char**) override {}
    void Shutdown() override {}
    void Start() override {}
    void Stop() override {}
    void Update() override {}
};

// The stand-ins in use by InstallStandIns (tests read and reset them).
namespace StandIns
{
// Forgets what every stand-in kept.
void Reset();
} // namespace StandIns
