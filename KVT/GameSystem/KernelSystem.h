// KernelSystem: the first top-level system. Its Init carves the heaps, silences the debug
// print, gives the command tree its allocator and starts the platform (window, device);
// its Update pumps the window messages and raises QuitEvent once the quit message was seen.
#pragma once

#include "Core/ISystem.h"

class KernelSystem : public ISystem
{
public:
    static KernelSystem& Get();

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override {}
    void Start() override {}
    void Stop() override {}
    void Update() override;
};

// Registers GameTickEvent and RenderTickEvent (latched, 8 bytes) and QuitEvent.
void RegisterCoreEventTypes();
