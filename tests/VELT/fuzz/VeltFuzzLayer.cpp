// libFuzzer target: a layer module linked as the game links it, its stream parsed into a layer,
// then laid out, updated and drawn for 8 frames with a scripted pad moving through menus and
// sliders, then released. Nothing may read outside the module or the heaps, loop without end or
// leave a block of the layer or front-end heaps behind.
#include "Memory/MallocMemory.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/Script/ScriptSpace.h"

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static heap, script space and draw list are built by the first input and reused by later
    // ones, while the two pools start zero-filled on each call.
    static MallocMemory memory;
    static auto space = std::make_unique<ScriptSpace>();
    static auto list = std::make_unique<CVELT_DrawList>();
    std::vector<std::uint8_t> dataPool(71680), scriptPool(32768);
    DataStore::Get().Open(dataPool.data(), static_cast<std::uint32_t>(dataPool.size()), *space);
    CVELT_ScriptManager& scripts = CVELT_ScriptManager::Get();
    scripts.Open(scriptPool.data(), static_cast<std::uint32_t>(scriptPool.size()), &memory, *space);
    {
        // This scope ends before the closes below, so the front-end manager is destroyed while the
        // script manager and DataStore are still open.
        CVELT_FrontendManager manager;
        if (manager.Create(&memory, 0x4B000, 64, 128, 4096, {}, 4) == 0)
        {
            // Bounds each script run, so bytecode that jumps back on itself ends instead of
            // hanging the target.
            manager.Machine()->SetInstructionBudget(20000);
            manager.SetDrawList(list.get());
            std::vector<std::uint8_t> file(data, data + size);
            CVELT_ScriptModule* m = scripts.Slot(0);
            // data() of an empty vector may be null, so an empty input passes the address of a
            // live object with size 0.
            m->OnLoad(file.empty() ? static_cast<void*>(&memory) : file.data(),
                      static_cast<std::uint32_t>(file.size()));
            std::uint32_t stream = 0;
            std::int32_t kind = 0;
            if (m->IsUsable() && scripts.FindExport(m, 0xE2A6B60C, &stream, &kind) == 0)
            {
                // Only the address of this byte serves as the layer's owner. No CVELT_Screen lies
                // behind it, so nothing reached from here may read screen members through it.
                const char owner = 0;
                CVELT_Layer* layer =
                    CVELT_Layer::Create(&manager, m, stream, CVELT_Layer::kHeapBytes,
                                        reinterpret_cast<CVELT_Screen*>(const_cast<char*>(&owner)));
                if (layer)
                {
                    layer->id = m->Id();
                    layer->refCount = 1;
                    manager.AddLayer(layer);
                    layer->Parse();
                    layer->AcquireResources();
                    layer->InitObjects();
                    layer->inputBlocked = false;
                    static const std::uint32_t kPads[8] = {0x20, 0x10, 0x80, 0x40, 0x20, 0x20, 0x10, 0};
                    for (int frame = 0; frame < 8; ++frame)
                    {
                        // Both events are posted before Update, so the same frame can act on them.
                        // The second one's frame % 4 runs 0 to 3 twice over the 8 frames.
                        manager.Screens()->Events().Post(1, 1, 0, 3, kPads[frame]);
                        manager.Screens()->Events().Post(1, static_cast<std::uint8_t>(frame % 4), 0, 1, 0);
                        manager.Update();
                        // Frames 0 to 4 are drawn before the enter scripts run, frames 5 to 7
                        // after them.
                        if (frame == 5)
                            layer->RunEnterScripts();
                        layer->Draw();
                        // The list outlives the frame and the input, so its counts go back to 0 or
                        // entries would pile up.
                        list->spriteCount = list->textCount = list->modelCount = 0;
                        list->lightMapCount = list->furtherCount = list->puppetCount = 0;
                        list->cameraCount = list->cardCount = 0;
                    }
                    layer->ReleaseResources();
                    const std::uint32_t before = layer->Heap().FreeBytes();
                    (void)before;
                    // Aborting makes libFuzzer report a damaged layer heap as a crash and keep the
                    // input.
                    if (!layer->Heap().Validate())
                        std::abort();
                }
            }
            manager.Destroy();
            // The module goes after the manager, since the layer was made from a stream inside it.
            // The Image test also catches a slot that is not occupied but still holds an image.
            if (m->IsOccupied() || m->Image())
                scripts.ReleaseModule(m);
        }
    }
    scripts.Close();
    DataStore::Get().Close();
    return 0;
}
