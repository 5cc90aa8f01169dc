// AnimSetCache: loads each animation set once, by base name, and binds it to every control
// that asks, counting acquisitions per control and in total.
//
// A set is "<base>.FAs" of the current AnimSys file category, with its trigger file
// "<base>.BTF" beside it when there is one; the trigger file is bound by the first control
// that binds the set, then freed. The release that brings the total to 0 unloads the set. When
// a set's file goes away, its animations leave every bound control and the entry goes before
// the unload returns, so no control keeps reading it; the next Acquire loads it again. Main
// thread only.
#pragma once

#include <cstdint>

class CFAnimSet;
class CFTriggerFile;
class CIAnimControl;

struct AnimSetCacheBinding
{
    AnimSetCacheBinding* next = nullptr;
    AnimSetCacheBinding* prev = nullptr;
    CIAnimControl* control = nullptr;
    std::uint32_t refCount = 0;
};

struct AnimSetCacheEntry
{
    AnimSetCacheEntry* next = nullptr;
    AnimSetCacheEntry* prev = nullptr;
    char name[64] = {};
    CFAnimSet* set = nullptr;
    CFTriggerFile* triggerFile = nullptr; // null when there is none or it was bound
    std::uint32_t bindCount = 0;
    AnimSetCacheBinding* first = nullptr;
    AnimSetCacheBinding* last = nullptr;
};

class AnimSetCache
{
public:
    static constexpr std::uint32_t kMaxNameChars = 63;

    // The set of baseName bound to control (loaded on first use); null when it cannot be
    // loaded, the name is longer than 63 characters (with a warning), or memory runs out, and
    // then nothing is bound or counted.
    static CFAnimSet* Acquire(const char* baseName, CIAnimControl* control, bool useMapping);
    // One acquisition fewer: the set's entries leave the control's channels, the binding goes at
    // its last reference and the set at the last of all. A set the cache does not hold is ignored.
    static void Release(CIAnimControl* control, CFAnimSet* set);
    // The entry of a name (any case), or null; neither loads nor counts.
    static AnimSetCacheEntry* Find(const char* name);
    static AnimSetCacheEntry* First();
    // Unbinds and frees every entry (AnimSys_Shutdown runs it first).
    static void ReleaseAll();
};
