// ISystem: the interface of the eight top-level systems.
//
// The application calls Init, Start, Stop and Shutdown on every system in fixed orders, and the
// frame loop calls Update at fixed places in each frame. Each system goes through
// Init -> Start -> (Update)* -> Stop -> Shutdown once per run; an operation a system does not
// need is an empty function. The systems are static singletons and are never deleted during a
// run. Operations return nothing: a system that cannot start reports it itself and goes on.
#pragma once

#include <cstdint>

class ISystem
{
public:
    // Creates resources, registers commands and event types; argv is the application's
    // argument table (slot 0 is "KVT.exe").
    virtual void Init(std::int32_t argc, char** argv) = 0;
    // Releases what Init created.
    virtual void Shutdown() = 0;
    // Subscribes to events and resets run-time state.
    virtual void Start() = 0;
    // Unsubscribes.
    virtual void Stop() = 0;
    // Per-frame or per-step work.
    virtual void Update() = 0;

    virtual ~ISystem() = default;
};
