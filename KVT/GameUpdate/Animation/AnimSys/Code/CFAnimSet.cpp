/*
 * Builds, searches and tears down animation sets that live on the library's own heap. Both loaders
 * open a container, make an empty set and let Reconstruct fill it from the stream, and a set that
 * fails is destroyed before the loader returns null. A load by file name also makes a file
 * request, which ends up owned by the set or is dropped at once. Once an open has been tried, each
 * way out releases the serialiser's stream.
 */
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include <cfloat>
#include <new>

CIAnimSetBase::~CIAnimSetBase()
{
    if (m_paNodeNames)
    {
        // The array was built by placement new on an AnimSys_Alloc block, so its destructor runs
        // by hand before the block goes back to the same heap.
        m_paNodeNames->~FlexArrayImD<AnimString>();
        AnimSys_Free(m_paNodeNames, AnimTag::kFinalAnim, 15);
        m_paNodeNames = nullptr;
    }
}

// FLT_MAX marks a vector that was never read: a stream of data version below 8 carries none and
// leaves these values standing.
CFAnimSet::CFAnimSet() : setVector{FLT_MAX, FLT_MAX, FLT_MAX} {}

CFAnimSet::~CFAnimSet()
{
    // The order matters: the identity mappings hold pointers to this set's trigger lists, so the
    // lists leave them while they still exist. The animations and their views into the mapped
    // block go next, the file request last.
    ClearTriggerListUniqueIDs(this);
    m_aModelAnims.Destroy();
    if (request)
    {
        // Cut first, so the request no longer points at a set in destruction while it is itself
        // torn down.
        request->owner = nullptr;
        request->~AnimFileRequest();
        AnimSys_Free(request, AnimTag::kFinalAnim, 32);
        request = nullptr;
    }
}

namespace
{

CFAnimSet* NewSet()
{
    void* p = AnimSys_Alloc(sizeof(CFAnimSet), AnimTag::kFinalAnim, 41);
    return p ? new (p) CFAnimSet() : nullptr;
}

void Refuse(const char* file, const std::string& reason)
{
    AnimSys_Print("CFAnimSet::Load WARNING: \"%s\" refused: %s\n", file ? file : "", reason.c_str());
}

void SetStatus(CFAnimSet::LoadStatus* status, CFAnimSet::LoadStatus value)
{
    if (status)
        *status = value;
}

} // namespace

void CFAnimSet::Destroy(CFAnimSet* set)
{
    if (!set)
        return;
    set->~CFAnimSet();
    AnimSys_Free(set, AnimTag::kFinalAnim, 62);
}

CFAnimSet* CFAnimSet::Load(const char* fileName, LoadStatus* status, std::string* why)
{
    if (!AnimSys_IsUp())
    {
        SetStatus(status, LoadStatus::kDown);
        return nullptr;
    }
    void* p = AnimSys_Alloc(sizeof(AnimFileRequest), AnimTag::kFinalAnim, 73);
    if (!p)
    {
        SetStatus(status, LoadStatus::kMissing);
        return nullptr;
    }
    auto* fileRequest = new (p) AnimFileRequest();
    auto dropRequest = [fileRequest]
    {
        fileRequest->~AnimFileRequest();
        AnimSys_Free(fileRequest, AnimTag::kFinalAnim, 81);
    };
    CSerialiser serialiser;
    std::span<const std::uint8_t> mapped;
    std::string reason;
    if (!serialiser.Open(fileName, kFileTypeAnimSet, &mapped, fileRequest, &reason))
    {
        serialiser.ReleaseStream();
        dropRequest();
        // An empty reason means the file could not be delivered: that ends as kMissing, with
        // nothing printed and *why untouched. A reason means the content was rejected.
        if (reason.empty())
            SetStatus(status, LoadStatus::kMissing);
        else
        {
            Refuse(fileName, reason);
            SetStatus(status, LoadStatus::kRefused);
            if (why)
                *why = reason;
        }
        return nullptr;
    }
    CFAnimSet* set = NewSet();
    if (!set)
    {
        serialiser.ReleaseStream();
        dropRequest();
        SetStatus(status, LoadStatus::kMissing);
        return nullptr;
    }
    // A submitted request passes to the set before Reconstruct runs. From here on, Destroy(set)
    // frees it too, so the failure path below must not call dropRequest.
    if (fileRequest->submitted)
    {
        set->request = fileRequest;
        fileRequest->owner = set;
    }
    else
        dropRequest();
    const bool ok = set->Reconstruct(serialiser, mapped, &reason);
    serialiser.ReleaseStream();
    if (!ok)
    {
        Refuse(fileName, reason);
        Destroy(set);
        SetStatus(status, LoadStatus::kRefused);
        if (why)
            *why = reason;
        return nullptr;
    }
    SetStatus(status, LoadStatus::kLoaded);
    return set;
}

CFAnimSet* CFAnimSet::LoadFromBytes(std::span<const std::uint8_t> file, const char* label, LoadStatus* status)
{
    if (!AnimSys_IsUp())
    {
        SetStatus(status, LoadStatus::kDown);
        return nullptr;
    }
    CSerialiser serialiser;
    std::span<const std::uint8_t> mapped;
    std::string reason;
    CFAnimSet* set = nullptr;
    if (serialiser.OpenBytes(file, kFileTypeAnimSet, &mapped, &reason))
    {
        set = NewSet();
        // The second branch is reached with a null set only when NewSet failed; a failed
        // Reconstruct keeps the reason it wrote itself.
        if (set && !set->Reconstruct(serialiser, mapped, &reason))
        {
            Destroy(set);
            set = nullptr;
        }
        else if (!set)
            reason = "out of memory";
    }
    serialiser.ReleaseStream();
    if (!set)
    {
        Refuse(label, reason);
        SetStatus(status, LoadStatus::kRefused);
        return nullptr;
    }
    SetStatus(status, LoadStatus::kLoaded);
    return set;
}

bool CFAnimSet::FindModelAnim(const CFModelAnim* anim, std::uint32_t* index) const
{
    // Compares addresses, not content, so a copy of an animation is not found. On a miss *index
    // keeps its old value.
    for (std::uint32_t i = 0; i < m_aModelAnims.count; ++i)
        if (&m_aModelAnims[i] == anim)
        {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

bool CFAnimSet::FindModelAnimByName(const char* animName, std::uint32_t* index) const
{
    // The first match wins when several animations share a name.
    for (std::uint32_t i = 0; i < m_aModelAnims.count; ++i)
        if (AnimSys_NamesEqual(m_aModelAnims[i].name.Get(), animName))
        {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

void CFAnimSet::GetSetVector(Vec3& out) const
{
    out = Vec3{};
    out.x = setVector[0];
    out.y = setVector[1];
    out.z = setVector[2];
}

void CFAnimSet::OnAnimFileUnload()
{
    // The request stays in place for the destructor to free. The handler is called last, and no
    // member is touched after it returns.
    for (CFModelAnim& anim : m_aModelAnims)
        anim.ForgetMappedData();
    mappedBase = {};
    if (unloadHandler)
        unloadHandler(this, unloadUser);
}
