#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"

TriggerList::TriggerList(const TriggerList& other) : time(other.time), uniqueId(-1)
{
    node.CopyFrom(other.node);
    name.CopyFrom(other.name);
    for (const TriggerNode* n = other.next; n; n = n->next)
        if (!AppendTime(n->time))
            break;
}

bool TriggerList::AppendTime(float t)
{
    auto* n = static_cast<TriggerNode*>(AnimSys_Alloc(sizeof(TriggerNode), AnimTag::kTrigger, 15));
    if (!n)
        return false;
    n->time = t;
    n->next = nullptr;
    TriggerNode** tail = &next;
    while (*tail)
        tail = &(*tail)->next;
    *tail = n;
    return true;
}

void TriggerList::FreeChain()
{
    while (next)
    {
        TriggerNode* n = next;
        next = n->next;
        AnimSys_Free(n, AnimTag::kTrigger, 34);
    }
}

std::uint32_t TriggerList::TimeCount() const
{
    std::uint32_t n = 1;
    for (const TriggerNode* t = next; t; t = t->next)
        ++n;
    return n;
}

void ClearTriggerListUniqueIDs(CFAnimSet* set)
{
    if (!set)
        return;
    // No trigger manager holds mappings yet; every list goes back to "no id".
    for (std::uint32_t a = 0; a < set->GetModelAnimCount(); ++a)
    {
        CFModelAnim* anim = set->GetModelAnim(a);
        for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
            anim->m_aTriggerLists[i]->uniqueId = -1;
    }
}
