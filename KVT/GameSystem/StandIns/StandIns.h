// Least stand-ins for the services of subsystems that have not landed yet. Each answers in a
// defined way and keeps what tests need to see; the owning subsystem replaces it through
// GameServices with no change to the core.
#pragma once

#include "Core/GameServices.h"

class IMemory;

#include <cstdint>
#include <string>

class DepthOfFieldStandIn final : public DepthOfFieldService
{
public:
    void Set(bool on, float dist, float range) override
    {
        enable = on;
        focusDist = dist;
        focusRange = range;
    }
    void SetEnable(bool on) override { enable = on; }
    bool enable = false;
    float focusDist = 0.0f;
    float focusRange = 0.0f;
};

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
DepthOfFieldStandIn& DepthOfField();
// Forgets what every stand-in kept.
void Reset();
} // namespace StandIns
