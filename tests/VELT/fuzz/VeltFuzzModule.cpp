// libFuzzer target: a script module file linked as the game links it (checked, copied, relocated,
// bound against the front end's natives), then every export run on a small machine with a small
// instruction budget. Nothing may read or write outside the input, the copy or the pools.
#include "Memory/MallocMemory.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/FENatives.h"
#include "VELT/Script/ScriptSpace.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{

std::uint32_t Word(const std::uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MallocMemory images;
    static auto space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> dataPool(71680), scriptPool(32768);
    DataStore::Get().Open(dataPool.data(), static_cast<std::uint32_t>(dataPool.size()), *space);
    CVELT_ScriptManager& manager = CVELT_ScriptManager::Get();
    manager.Open(scriptPool.data(), static_cast<std::uint32_t>(scriptPool.size()), &images, *space);
    manager.RegisterNatives(FENatives::Table());
    // An exact-size copy, so a read past the file's end lands outside the allocation.
    std::vector<std::uint8_t> file(data, data + size);
    CVELT_ScriptModule* m = manager.Slot(0);
    m->OnLoad(file.empty() ? static_cast<void*>(&images) : file.data(),
              static_cast<std::uint32_t>(file.size()));
    if (m->IsUsable())
    {
        CVELT_VM* vm = nullptr;
        if (CVELT_VM::Create(&manager, 512, &vm) == 0)
        {
            vm->SetInstructionBudget(20000);
            for (std::uint32_t e = 0; e < m->ExportCount() && e < 8 && m->IsUsable(); ++e)
            {
                const std::uint8_t* rec = space->Resolve(m->ExportEntry(e), 16, false);
                if (!rec)
                    continue;
                std::uint32_t params[2] = {1, 0x20001000};
                std::uint32_t result = 0;
                CVELT_VM::ExecuteScript(Word(rec + 4), vm, m, params, &result);
            }
            CVELT_VM::Destroy(&manager, vm);
        }
    }
    manager.Close();
    DataStore::Get().Close();
    return 0;
}
