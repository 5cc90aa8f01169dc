// AnimSys: start-up and shutdown of the animation library, and how it fetches files.
//
// AnimSys_Init binds the library to one allocator, registers the five key codecs, sets up the
// mapping, store and trigger-identity arrays and the playback's scratch node sets, and makes the trigger
// pool's first block; AnimSys_Shutdown runs the exit table and frees everything while that allocator still
// exists, so Init may run again. Files come through the resource manager under the current AnimSys file
// category. Main thread only.
#pragma once

#include "Resource/ResourceRequest.h"

#include <cstdint>

class IMemory;

// False (with "AnimSys_Init WARNING: out of memory") when an allocation fails: the library is
// then left down, as before the call.
bool AnimSys_Init(IMemory* allocator, std::uint32_t regionSize);
// Runs the exit table (newest first, with its banner), frees the registry, the trigger pool and
// the heap region, and clears the codecs' registered flags. Nothing when the library is down.
void AnimSys_Shutdown();
bool AnimSys_IsUp();

// The resource category under which the library fetches files (one process-wide name).
void AnimSys_SetFileCategory(const char* category);
const char* AnimSys_GetFileCategory();

// Told when the file an AnimFileRequest holds goes away.
class AnimFileOwner
{
public:
    virtual void OnAnimFileUnload() = 0;

protected:
    ~AnimFileOwner() = default;
};

// A request for one file of the AnimSys category; keeps the delivered data and size.
class AnimFileRequest final : public ResourceRequest
{
public:
    AnimFileRequest() = default;
    ~AnimFileRequest() override { Release(); }

    // Releases a standing request first, then asks for (category, name).
    void Submit(const char* categoryName, const char* name);
    // Unbinds the request (data and size forgotten).
    void Release();

    void OnLoad(void* fileData, std::uint32_t fileSize) override;
    // Forgets the data, then tells the owner.
    bool OnUnload() override;

    AnimFileOwner* owner = nullptr;
};

// Fetches a whole file of the current category: 0 with its data and size, -1 (data null) when
// the resource manager cannot deliver it. The request is released at once; the bytes stay while
// their folder is mounted.
std::int32_t AnimSys_FetchFile(const char* name, const void** data, std::uint32_t* size);
