/*
 * Brings the animation library up and down around one allocator and fetches files through the
 * resource manager. AnimSys_Init binds the allocator before anything that allocates, and a failure
 * at any step goes through the same TearDown as a normal shutdown, so a half-made start leaves no
 * allocator bound. g_up becomes true only after all steps have succeeded. AnimFileRequest holds
 * the pointer and size given to OnLoad, and AnimSys_FetchFile reads them from a short-lived
 * request.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"

#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimStreamView.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/DecompressionManager.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyCodecs.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyTrackGroup.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"
#include "GameUpdate/Animation/AnimSys/Code/NodeBitSet.h"
#include "GameUpdate/Animation/Common/FixedSizeMemPool.h"
#include "GameUpdate/Animation/Common/Memory/MainHeapImplementation.h"
#include "Resource/ResourceManager.h"

#include <string>

namespace
{

bool g_up = false;
std::string g_category;

// Frees what Init made; the exit table runs first (with its banner only at a real shutdown).
void TearDown(bool banner)
{
    // Cached sets go first: their controls and bindings still need the library.
    AnimSetCache::ReleaseAll();
    if (banner)
        AnimSys_RunExitFunctions();
    else
    {
        // Undoing a failed start: the same clean-up, without the shutdown banner.
        const AnimSysPrintHook caller = AnimSys_GetPrintHook();
        // The silent hook also swallows whatever the exit functions print themselves; the caller's
        // hook, which may be null, comes back right after.
        AnimSys_SetPrintHook([](const char*) {});
        AnimSys_RunExitFunctions();
        AnimSys_SetPrintHook(caller);
    }
    // Released here, while the allocator they came from still exists: the mappings and stores,
    // then the list identities.
    AnimSys_ReleaseMappings();
    AnimSys_ReleaseTriggerIds();
    AnimSys_ReleaseScratchSets();
    CDecompressionManager::Release();
    AnimSys_ClearCodecFlags();
    AnimSys_TriggerPool().FreeAll();
    MainHeapImplementation::Release();
    AnimSys_SetCurrentStream(nullptr);
    AnimSys_ClearNodeWritten();
    // Unbound last: AnimSys_Free does nothing without an allocator, so blocks released after this
    // point would leak.
    AnimSys_SetAllocator(nullptr);
    AnimSys_SetRegion(nullptr, 0);
}

} // namespace

bool AnimSys_Init(IMemory* allocator, std::uint32_t regionSize)
{
    if (g_up)
        AnimSys_Shutdown();
    AnimSys_SetAllocator(allocator);
    AnimSys_SetRegion(allocator, regionSize);
    // Stops at the first step that fails; a null allocator fails before any codec is registered.
    const bool ok = allocator && AnimSys_RegisterNoCompress3() && AnimSys_RegisterNoCompressFrameSafe3() &&
                    AnimSys_RegisterCEDHAT3() && AnimSys_RegisterCEDHAT32() && AnimSys_RegisterStreamed3() &&
                    AnimSys_InitMappings() && AnimSys_InitTriggerIds() && AnimSys_InitScratchSets() &&
                    AnimSys_TriggerPool().CreateFirstBlock();
    if (!ok)
    {
        AnimSys_Print("AnimSys_Init WARNING: out of memory\n");
        TearDown(false);
        return false;
    }
    g_up = true;
    return true;
}

void AnimSys_Shutdown()
{
    if (!g_up)
        return;
    // Cleared before the teardown, so an exit function that calls AnimSys_Shutdown returns at once
    // instead of starting a second one.
    g_up = false;
    TearDown(true);
}

bool AnimSys_IsUp()
{
    return g_up;
}

void AnimSys_SetFileCategory(const char* category)
{
    g_category = category ? category : "";
}

// The pointer is good only until the next AnimSys_SetFileCategory.
const char* AnimSys_GetFileCategory()
{
    return g_category.c_str();
}

void AnimFileRequest::Submit(const char* categoryName, const char* name)
{
    ResourceManager::SubmitRequest(this, categoryName, name);
}

void AnimFileRequest::Release()
{
    if (submitted)
        ResourceManager::ReleaseFile(this);
    submitted = 0;
    data = nullptr;
    size = 0;
}

void AnimFileRequest::OnLoad(void* fileData, std::uint32_t fileSize)
{
    data = fileData;
    size = fileSize;
}

bool AnimFileRequest::OnUnload()
{
    data = nullptr;
    size = 0;
    if (owner)
        owner->OnAnimFileUnload();
    return true;
}

std::int32_t AnimSys_FetchFile(const char* name, const void** data, std::uint32_t* size)
{
    AnimFileRequest request;
    request.Submit(AnimSys_GetFileCategory(), name);
    // Read before Release, which sets both fields to null and zero; the data must have arrived by
    // the time Submit returns.
    const void* delivered = request.data;
    const std::uint32_t bytes = request.size;
    request.Release();
    if (data)
        *data = delivered;
    if (size)
        *size = delivered ? bytes : 0;
    return delivered ? 0 : -1;
}
