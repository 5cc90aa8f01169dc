/*
 * Loads trigger files and later moves their trigger lists into an animation set. Loading opens the
 * container and reads all entries once as a trial, keeping only the verdict and the stream.
 * Binding rewinds that stream, rebuilds the entries, moves their lists to the animations they
 * name, resolves node names and finally assigns ids. Entries are temporary in both passes;
 * whatever has not been moved into the set is freed with them.
 */
#include "GameUpdate/Animation/AnimSys/Code/TriggerFile.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <new>

namespace
{

constexpr const char* kFileTag = AnimTag::kTrigger;

// The object is built in AnimSys memory, so it must go back through Destroy and not through
// delete.
CFTriggerFile* NewFile()
{
    void* p = AnimSys_Alloc(sizeof(CFTriggerFile), kFileTag, 18);
    return p ? new (p) CFTriggerFile() : nullptr;
}

// Keeps the stream of a file whose header passed, after a trial read of its entries.
CFTriggerFile* Accept(CFTriggerFile* file, const char* label, bool* refused)
{
    FlexArrayImP<CFAnimTriggerData> entries(5);
    std::string reason;
    const bool ok = file->Reconstruct(entries, &reason);
    entries.Clear(false);
    if (ok)
        return file;
    AnimSys_Print("CFTriggerFile::Load WARNING: \"%s\" refused: %s\n", label ? label : "", reason.c_str());
    CFTriggerFile::Destroy(file);
    if (refused)
        *refused = true;
    return nullptr;
}

} // namespace

CFTriggerFile* CFTriggerFile::Load(const char* fileName, bool* refused)
{
    if (refused)
        *refused = false;
    if (!AnimSys_IsUp())
        return nullptr;
    CFTriggerFile* file = NewFile();
    if (!file)
        return nullptr;
    std::string reason;
    if (!file->serialiser.Open(fileName, kFileTypeTriggers, nullptr, nullptr, &reason))
    {
        // An empty reason means the file was not found, which is no refusal: nothing is printed
        // and refused stays false.
        if (!reason.empty())
        {
            AnimSys_Print("CFTriggerFile::Load WARNING: \"%s\" refused: %s\n", fileName ? fileName : "",
                          reason.c_str());
            if (refused)
                *refused = true;
        }
        Destroy(file);
        return nullptr;
    }
    return Accept(file, fileName, refused);
}

CFTriggerFile* CFTriggerFile::LoadFromBytes(std::span<const std::uint8_t> bytes, const char* label,
                                            bool* refused)
{
    if (refused)
        *refused = false;
    if (!AnimSys_IsUp())
        return nullptr;
    CFTriggerFile* file = NewFile();
    if (!file)
        return nullptr;
    std::string reason;
    // Bytes in memory cannot be missing, and OpenBytes gives a reason for each failure, so every
    // failure here counts as refused.
    if (!file->serialiser.OpenBytes(bytes, kFileTypeTriggers, nullptr, &reason))
    {
        AnimSys_Print("CFTriggerFile::Load WARNING: \"%s\" refused: %s\n", label ? label : "",
                      reason.c_str());
        if (refused)
            *refused = true;
        Destroy(file);
        return nullptr;
    }
    return Accept(file, label, refused);
}

void CFTriggerFile::Destroy(CFTriggerFile* file)
{
    if (!file)
        return;
    // The stream goes first, then the destructor runs by hand, because the object was made with
    // placement new.
    file->serialiser.ReleaseStream();
    file->~CFTriggerFile();
    AnimSys_Free(file, kFileTag, 93);
}

bool CFTriggerFile::Reconstruct(FlexArrayImP<CFAnimTriggerData>& entries, std::string* reason)
{
    // The trial read at load leaves the reader at the end of the entries. Rewinding builds a new
    // reader, which also drops an earlier failure, so this can run repeatedly.
    serialiser.Rewind();
    CSerialiser& s = serialiser;
    // The count is checked against the bytes left before anything is allocated: with 20 bytes
    // left, 4 entries pass and 5 are refused. The product is 64-bit, so a huge count cannot wrap
    // to a small one.
    const std::uint32_t count = s.ReadU32();
    if (s.Failed())
    {
        *reason = "stream ends inside the entry count";
        return false;
    }
    // An entry takes at least 5 bytes: its name flag and its list count.
    if (std::uint64_t(count) * 5 > s.BytesLeft())
    {
        *reason = "entry count " + std::to_string(count) + " exceeds the " + std::to_string(s.BytesLeft()) +
                  " bytes left";
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i)
    {
        void* p = AnimSys_Alloc(sizeof(CFAnimTriggerData), kFileTag, 117);
        if (!p)
        {
            *reason = "out of memory";
            return false;
        }
        auto* entry = new (p) CFAnimTriggerData();
        // The entry joins the array before it is filled, so after any later failure the caller's
        // Clear deals with it. Only a failed Add leaves it to be destroyed here.
        if (entries.Add(entry, true) < 0)
        {
            entry->~CFAnimTriggerData();
            AnimSys_Free(p, kFileTag, 125);
            *reason = "out of memory";
            return false;
        }
        bool present = false;
        const std::string_view name = s.ReadOptionalString(&present);
        if (s.Failed())
        {
            *reason = "stream ends inside an entry's animation name";
            return false;
        }
        // An entry without a name is still read in full, since its lists must be consumed to reach
        // the next entry; BindTriggers then passes over it.
        if (present && !entry->name.Set(name))
        {
            *reason = "out of memory";
            return false;
        }
        if (!ReadTriggerListRecords(s, entry->m_aTriggerLists, reason))
            return false;
    }
    return true;
}

void CFTriggerFile::BindTriggers(FlexArrayImP<CFAnimTriggerData>& entries, CIAnimControl* control,
                                 CIAnimSetBase* set)
{
    if (!set)
        return;
    for (std::uint32_t e = 0; e < entries.count; ++e)
    {
        CFAnimTriggerData* entry = entries[e];
        std::uint32_t index;
        // Lists of an entry that names no animation of this set stay in the entry and are freed
        // with it.
        if (!entry->name.Get() || !set->FindModelAnimByName(entry->name.Get(), &index))
            continue;
        FlexArrayImP<TriggerList>& to = set->GetModelAnim(index)->m_aTriggerLists;
        FlexArrayImP<TriggerList>& from = entry->m_aTriggerLists;
        // Each pass moves one list and shrinks the source. Room is requested for all that remain:
        // with 3 lists present and 4 to move, the first growth asks for 7.
        while (from.count != 0)
        {
            if (to.count >= to.capacity && !to.Grow("CIModelAnimBase_m_aTriggerLists", to.count + from.count))
                break; // out of memory: what did not move goes with the entry
            to.Add(from[0], true);
            from.RemoveAt(0);
        }
    }
    // Node names resolve against the binding control's skeleton.
    const std::uint32_t nodes = control ? control->GetNodeCount() : 0;
    // Covers all animations of the set, so lists that were there before this file are resolved
    // too.
    for (std::uint32_t a = 0; a < set->GetModelAnimCount(); ++a)
    {
        const CFModelAnim* anim = set->GetModelAnim(a);
        for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
        {
            TriggerList* list = anim->m_aTriggerLists[i];
            // An id other than -1 marks a list that was bound earlier; its node index is left
            // alone.
            if (list->node.IsNull() || list->uniqueId != -1)
                continue;
            // Reset first, so a name with no match does not keep an old index. The first node that
            // matches wins.
            list->nodeIndex = -1;
            for (std::uint32_t j = 0; j < nodes; ++j)
            {
                const AnimationNode* node = control->GetNode(j);
                if (node && node->GetName() && AnimSys_NamesEqual(node->GetName(), list->node.Get()))
                {
                    list->nodeIndex = static_cast<std::int32_t>(j);
                    break;
                }
            }
        }
    }
    // Must come last: the loop above skips lists that have an id, so assigning ids earlier would
    // leave their nodes unresolved.
    SetTriggerListUniqueIDs(set);
}

bool CFTriggerFile::BindTo(CIAnimControl* control, CIAnimSetBase* set)
{
    FlexArrayImP<CFAnimTriggerData> entries(5);
    std::string reason;
    // Nothing reaches the set unless the whole stream reads well. Each call builds new lists, so
    // binding twice to one set adds them twice.
    const bool ok = Reconstruct(entries, &reason);
    if (ok)
        BindTriggers(entries, control, set);
    entries.Clear(false);
    return ok;
}
