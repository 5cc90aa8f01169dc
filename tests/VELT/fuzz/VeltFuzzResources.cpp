// libFuzzer target: a module's resource table (export 0x2DED343D) through the resource list:
// AddTable with its choosers run in the module, AreLoaded, Find of ids the table holds and of
// others, then ReleaseScreen. Names, rows and font blocks are read only inside the module.
#include "Memory/MallocMemory.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MallocMemory memory;
    static auto space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> dataPool(71680), scriptPool(32768);
    DataStore::Get().Open(dataPool.data(), static_cast<std::uint32_t>(dataPool.size()), *space);
    CVELT_ScriptManager& scripts = CVELT_ScriptManager::Get();
    scripts.Open(scriptPool.data(), static_cast<std::uint32_t>(scriptPool.size()), &memory, *space);
    {
        CVELT_FrontendManager manager;
        if (manager.Create(&memory, 0x4B000, 64, 128, 4096, {}, 4) == 0)
        {
            // The budget also bounds the choosers that AddTable runs, so a chooser that loops
            // cannot hang the target.
            manager.Machine()->SetInstructionBudget(20000);
            std::vector<std::uint8_t> file(data, data + size);
            CVELT_ScriptModule* m = scripts.Slot(0);
            // An empty vector may give a null data(), so a live address with size 0 is passed in
            // its place.
            m->OnLoad(file.empty() ? static_cast<void*>(&memory) : file.data(),
                      static_cast<std::uint32_t>(file.size()));
            std::uint32_t table = 0;
            std::int32_t kind = 0;
            if (m->IsUsable() && scripts.FindExport(m, 0x2DED343D, &table, &kind) == 0)
            {
                CVELT_ResourceList& resources = *manager.Resources();
                // Two array elements have distinct addresses, which is all that is needed here to
                // tell two owners apart.
                const char screens[2] = {};
                resources.AddTable(table, m, &screens[0]);
                // The same table goes in again under the second owner, so the list must cope with
                // the ids it already holds.
                resources.AddTable(table, m, &screens[1]);
                resources.AreLoaded(&screens[0]);
                void* handle = nullptr;
                // The ids include both ends of the 32-bit range. A handle is looked up again only
                // when Find returned 0, so the null it starts with is not passed on after a failed
                // Find.
                for (std::uint32_t id : {0u, 1u, 0xFBCC68E2u, 0xFFFFFFFFu})
                    if (resources.Find(&screens[0], id, &handle) == 0)
                        resources.FindEntryByHandle(handle);
                resources.ReleaseScreen(&screens[0]);
                // Asked after the first owner is released, to exercise what the second still
                // holds. The second owner is not released here, so manager.Destroy runs with its
                // table still added.
                resources.AreLoaded(&screens[1]);
            }
            manager.Destroy();
            if (m->IsOccupied() || m->Image())
                scripts.ReleaseModule(m);
        }
    }
    scripts.Close();
    DataStore::Get().Close();
    return 0;
}
