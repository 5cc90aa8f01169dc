// VeltScriptService: the core's ScriptService over the script manager and its machines.
//
// LoadModule gives a module only when it is linked once submitted; otherwise it frees the slot
// again and prints one line on standard error: not found, or refused with its status. Until the
// front-end manager exists, Open registers the front end's native table.
#pragma once

#include "Core/GameServices.h"

class ScriptSpace;

class VeltScriptService final : public ScriptService
{
public:
    static VeltScriptService& Get();

    std::uint32_t Open(void* pool, std::uint32_t size, IMemory* images) override;
    std::uint32_t Open(void* pool, std::uint32_t size, IMemory* images, ScriptSpace& space);
    void* LoadModule(const char* category, const char* fileName) override;
    void ReleaseModule(void* module) override;
    void* CreateMachine(std::uint32_t stackBytes) override;
    std::uint32_t Execute(void* machine, void* module, std::uint32_t functionHash,
                          std::uint32_t argument) override;
    void DestroyMachine(void* machine) override;
    void Close() override;
};
