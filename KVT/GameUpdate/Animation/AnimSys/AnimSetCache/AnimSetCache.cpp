/*
 * Keeps the loaded animation sets in one doubly linked list, oldest load first, with a list of
 * per-control bindings under each entry. Acquire finds or loads the entry, binds the set to the
 * control on its first request and raises two counts. Release lowers them and drops the entry when
 * its total reaches 0. An unload that starts in the set itself arrives through OnSetUnload and
 * takes the same way out. That way is Unlink followed by Destroy, since Destroy frees an entry
 * without touching the list.
 */
#include "GameUpdate/Animation/AnimSys/AnimSetCache/AnimSetCache.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerFile.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr const char* kCacheTag = "GameUpdate\\Animation\\AnimSys\\AnimSetCache\\AnimSetCache";
// The kinds of AnimSys file; the cache uses entries 7 (sets) and 12 (trigger files).
const char* const kFileKinds[16] = {".KR3", ".ISc", ".TAs", ".TMa", ".IAs", ".IMa", ".ZXM", ".FAs",
                                    ".TMF", ".MCF", ".FMt", ".Trg", ".BTF", ".VCT", ".AFI", ".HFD"};

AnimSetCacheEntry* g_head = nullptr;
AnimSetCacheEntry* g_tail = nullptr;

void OnSetUnload(CFAnimSet* set, void* user);

// The entry's own links are cleared, so a loop over the list must not step on from an entry after
// unlinking it.
void Unlink(AnimSetCacheEntry* e)
{
    (e->prev ? e->prev->next : g_head) = e->next;
    (e->next ? e->next->prev : g_tail) = e->prev;
    e->next = e->prev = nullptr;
}

AnimSetCacheBinding* FindBinding(AnimSetCacheEntry* e, const CIAnimControl* control)
{
    for (AnimSetCacheBinding* b = e->first; b; b = b->next)
        if (b->control == control)
            return b;
    return nullptr;
}

// Frees the binding but leaves bindCount alone; Unbind adjusts it, and Destroy has no more use for
// it.
void UnlinkBinding(AnimSetCacheEntry* e, AnimSetCacheBinding* b)
{
    (b->prev ? b->prev->next : e->first) = b->next;
    (b->next ? b->next->prev : e->last) = b->prev;
    AnimSys_Free(b, kCacheTag, 55);
}

// The set leaves the binding's control: its queued animations first, then its slot.
void UnbindFromControl(AnimSetCacheEntry* e, CIAnimControl* control)
{
    const std::int32_t i = control->FindSetIndex(e->set);
    if (i >= 0)
        control->UnbindAnimSet(static_cast<std::uint32_t>(i), false);
}

void Unbind(AnimSetCacheEntry* e, CIAnimControl* control)
{
    AnimSetCacheBinding* b = FindBinding(e, control);
    if (!b)
        return;
    if (--b->refCount == 0)
    {
        // The binding leaves the list before the control is called, so a lookup made during the
        // unbind no longer finds it.
        UnlinkBinding(e, b);
        UnbindFromControl(e, control);
    }
    --e->bindCount;
}

// Drops every binding, then the set and a trigger file still held, then the entry.
void Destroy(AnimSetCacheEntry* e)
{
    while (AnimSetCacheBinding* b = e->first)
    {
        // Read first, because UnlinkBinding frees b.
        CIAnimControl* control = b->control;
        UnlinkBinding(e, b);
        UnbindFromControl(e, control);
    }
    if (e->set)
    {
        // Cleared before the set is destroyed, so that the destruction cannot come back through
        // OnSetUnload to an entry already being torn down.
        e->set->unloadHandler = nullptr;
        CFAnimSet::Destroy(e->set);
    }
    CFTriggerFile::Destroy(e->triggerFile);
    // The entry was built with placement new in AnimSys memory, so its destructor is called by
    // hand before the free.
    e->~AnimSetCacheEntry();
    AnimSys_Free(e, kCacheTag, 86);
}

AnimSetCacheEntry* Load(const char* baseName)
{
    // Acquire limits the base name to 63 characters, so name, four-character suffix and terminator
    // need at most 68 bytes and neither snprintf cuts anything off.
    char file[260];
    std::snprintf(file, sizeof file, "%s%s", baseName, kFileKinds[7]);
    CFAnimSet* set = CFAnimSet::Load(file);
    if (!set)
        return nullptr;
    // The trigger file: the last "." and what follows replaced by ".BTF".
    if (char* dot = std::strrchr(file, '.'))
        std::snprintf(dot, sizeof file - static_cast<std::size_t>(dot - file), "%s", kFileKinds[12]);
    CFTriggerFile* triggers = CFTriggerFile::Load(file);
    void* p = AnimSys_Alloc(sizeof(AnimSetCacheEntry), kCacheTag, 101);
    if (!p)
    {
        CFAnimSet::Destroy(set);
        CFTriggerFile::Destroy(triggers);
        return nullptr;
    }
    auto* e = new (p) AnimSetCacheEntry();
    std::snprintf(e->name, sizeof e->name, "%s", baseName);
    e->set = set;
    e->triggerFile = triggers;
    // Installed only after the last failure path, so the handler never receives an entry that was
    // not built.
    set->unloadHandler = &OnSetUnload;
    set->unloadUser = e;
    e->prev = g_tail;
    (g_tail ? g_tail->next : g_head) = e;
    g_tail = e;
    return e;
}

void OnSetUnload(CFAnimSet*, void* user)
{
    auto* e = static_cast<AnimSetCacheEntry*>(user);
    Unlink(e);
    Destroy(e);
}

} // namespace

AnimSetCacheEntry* AnimSetCache::First()
{
    return g_head;
}

AnimSetCacheEntry* AnimSetCache::Find(const char* name)
{
    if (!name)
        return nullptr;
    for (AnimSetCacheEntry* e = g_head; e; e = e->next)
        if (AnimSys_NamesEqual(e->name, name))
            return e;
    return nullptr;
}

CFAnimSet* AnimSetCache::Acquire(const char* baseName, CIAnimControl* control, bool useMapping)
{
    if (!baseName || !control)
        return nullptr;
    // A longer name is refused rather than cut to fit the entry's 64 bytes: the cut name would
    // never match the full one in Find, and each request would load the set again.
    if (std::strlen(baseName) > kMaxNameChars)
    {
        AnimSys_Print("AnimSetCache::Acquire WARNING: base name longer than 63 characters: \"%s\"\n",
                      baseName);
        return nullptr;
    }
    AnimSetCacheEntry* e = Find(baseName);
    // Remembers whether this call created the entry, so that a later failure removes only what
    // this call added.
    const bool loaded = !e;
    if (!e && !(e = Load(baseName)))
        return nullptr;
    AnimSetCacheBinding* b = FindBinding(e, control);
    if (!b)
    {
        // Memory comes before the bind, so a control is never bound without a record of it.
        void* p = AnimSys_Alloc(sizeof(AnimSetCacheBinding), kCacheTag, 160);
        if (!p || control->BindAnimSet(e->set, useMapping) < 0)
        {
            AnimSys_Free(p, kCacheTag, 163);
            if (loaded)
            {
                Unlink(e);
                Destroy(e);
            }
            return nullptr;
        }
        b = new (p) AnimSetCacheBinding();
        b->control = control;
        b->prev = e->last;
        (e->last ? e->last->next : e->first) = b;
        e->last = b;
        // The set's triggers are bound once, for the first control that binds it.
        if (e->triggerFile)
        {
            e->triggerFile->BindTo(control, e->set);
            CFTriggerFile::Destroy(e->triggerFile);
            e->triggerFile = nullptr;
        }
    }
    // bindCount is the sum of the refCounts. If one control acquires twice and another once, the
    // counts are 2 and 1 and the total is 3; releasing the second control drops its binding and
    // leaves 2.
    ++b->refCount;
    ++e->bindCount;
    return e->set;
}

void AnimSetCache::Release(CIAnimControl* control, CFAnimSet* set)
{
    if (!control || !set)
        return;
    // The queued animations go on each release, also when the control keeps further references to
    // the set.
    const std::int32_t i = control->FindSetIndex(set);
    if (i >= 0)
        control->state.RemoveAnimSetAnims(control->triggerManager, control, static_cast<std::uint32_t>(i));
    for (AnimSetCacheEntry* e = g_head; e; e = e->next)
    {
        if (e->set != set)
            continue;
        Unbind(e, control);
        if (e->bindCount == 0)
        {
            Unlink(e);
            Destroy(e);
        }
        // The entry may have been freed above, so the loop must not go on to e->next.
        return;
    }
}

void AnimSetCache::ReleaseAll()
{
    while (AnimSetCacheEntry* e = g_head)
    {
        Unlink(e);
        Destroy(e);
    }
}
