/*
 * Forwards the core's script calls to the one script manager and its machines, passing modules and
 * machines out as untyped pointers. Open comes first, since it also registers the natives; then a
 * module is loaded, a machine is created and Execute runs a function of the one on the other. The
 * service holds no state of its own, so the pointers must come from these same methods for the
 * casts back to be valid.
 */
#include "VELT/Script/VeltScriptService.h"

#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/FENatives.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/VeltStatus.h"

#include <cstdio>

VeltScriptService& VeltScriptService::Get()
{
    static VeltScriptService service;
    return service;
}

std::uint32_t VeltScriptService::Open(void* pool, std::uint32_t size, IMemory* images)
{
    return Open(pool, size, images, ScriptSpace::Game());
}

std::uint32_t VeltScriptService::Open(void* pool, std::uint32_t size, IMemory* images, ScriptSpace& space)
{
    CVELT_ScriptManager& manager = CVELT_ScriptManager::Get();
    const std::uint32_t status = manager.Open(pool, size, images, space);
    if (status == velt::kOk)
        manager.RegisterNatives(FENatives::Table());
    return status;
}

void* VeltScriptService::LoadModule(const char* category, const char* fileName)
{
    CVELT_ScriptManager& manager = CVELT_ScriptManager::Get();
    CVELT_ScriptModule* module = nullptr;
    const std::uint32_t status = manager.LoadModule(category, fileName, &module);
    if (status == velt::kOk && module && module->IsUsable())
        return module;
    const char* file = fileName ? fileName : "";
    const char* cat = category ? category : "";
    // A module that loaded and has no link error but is still not usable is reported as not found;
    // other failures print a status, the loader's own if it has one.
    if (status == velt::kOk && module && module->LinkStatus() == velt::kOk)
        std::fprintf(stderr, "ScriptManager: \"%s\" not found in category \"%s\"; skipped\n", file, cat);
    else
        std::fprintf(stderr, "ScriptManager: \"%s\" refused in category \"%s\": 0x%08X\n", file, cat,
                     status != velt::kOk ? status : module->LinkStatus());
    // A module can be set even on failure, and it would stay loaded if it were not released here.
    if (module)
        manager.ReleaseModule(module);
    return nullptr;
}

void VeltScriptService::ReleaseModule(void* module)
{
    if (module)
        CVELT_ScriptManager::Get().ReleaseModule(static_cast<CVELT_ScriptModule*>(module));
}

void* VeltScriptService::CreateMachine(std::uint32_t stackBytes)
{
    CVELT_VM* vm = nullptr;
    CVELT_VM::Create(&CVELT_ScriptManager::Get(), stackBytes, &vm);
    return vm;
}

std::uint32_t VeltScriptService::Execute(void* machine, void* module, std::uint32_t functionHash,
                                         std::uint32_t argument)
{
    // The machine is checked first, so with both pointers null the result is
    // kScriptUnknownMachine.
    if (!machine)
        return velt::kScriptUnknownMachine;
    if (!module)
        return velt::kScriptNotUsable;
    std::uint32_t parameters[1] = {argument};
    return CVELT_VM::ExecuteScript(functionHash, static_cast<CVELT_VM*>(machine),
                                   static_cast<CVELT_ScriptModule*>(module), parameters, nullptr);
}

void VeltScriptService::DestroyMachine(void* machine)
{
    if (machine)
        CVELT_VM::Destroy(&CVELT_ScriptManager::Get(), static_cast<CVELT_VM*>(machine));
}

void VeltScriptService::Close()
{
    CVELT_ScriptManager::Get().Close();
}
