/*
 * Builds and reads lists of trigger times. The first time is stored in the list itself and further
 * ones in a chain of nodes from the AnimSys heap, which the list owns and frees. The stream reader
 * creates each list, puts it in the caller's array and then fills it, so a failure midway leaves
 * nothing without an owner.
 */
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/AnimSys/Code/Serialiser.h"

#include <cmath>
#include <cstdio>
#include <new>

// The copy keeps the resolved node index but starts with id -1, so it counts as not yet bound.
TriggerList::TriggerList(const TriggerList& other)
    : time(other.time), nodeIndex(other.nodeIndex), uniqueId(-1)
{
    node.CopyFrom(other.node);
    name.CopyFrom(other.name);
    // Stops at the first failed allocation, so the copy holds the leading times without a gap.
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
    // Walking the links rather than the nodes lets an empty chain and a filled one end in the same
    // write. Times keep the order of the calls; nothing is sorted.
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
        // The link is read before its node is freed. The loop ends with next null, so the
        // destructor can run after an explicit call.
        next = n->next;
        AnimSys_Free(n, AnimTag::kTrigger, 34);
    }
}

std::uint32_t TriggerList::TimeCount() const
{
    // Starts at 1 for the time held in the list itself: two chained nodes give 3.
    std::uint32_t n = 1;
    for (const TriggerNode* t = next; t; t = t->next)
        ++n;
    return n;
}

bool ReadTriggerListRecords(CSerialiser& s, FlexArrayImP<TriggerList>& lists, std::string* reason)
{
    auto refuse = [reason](std::string why)
    {
        if (reason)
            *reason = std::move(why);
        return false;
    };
    auto ended = [&refuse](const char* where) { return refuse(std::string("stream ends inside ") + where); };
    // Bounded before any allocation: with 25 bytes left, 2 lists can pass but 3 would need 30.
    const std::uint32_t count = s.ReadU32();
    if (s.Failed())
        return ended("the trigger lists");
    // A list takes at least 10 bytes: has-node, name flag, one time and its more-flag.
    if (std::uint64_t(count) * 10 > s.BytesLeft())
    {
        char text[120];
        std::snprintf(text, sizeof text, "trigger-list count %u exceeds the %u bytes left", count,
                      s.BytesLeft());
        return refuse(text);
    }
    // Room for all lists is made at once, on top of those already present; a count of 0 skips this
    // and succeeds.
    if (count &&
        !lists.Grow(AnimMemTag_Use("CIModelAnimBase_m_aTriggerLists_Reconstruct"), lists.count + count))
        return refuse("out of memory");
    for (std::uint32_t i = 0; i < count; ++i)
    {
        void* p = AnimSys_Alloc(sizeof(TriggerList), AnimTag::kTrigger, 176);
        if (!p)
            return refuse("out of memory");
        auto* list = new (p) TriggerList();
        // Added while still empty, so on a later error the half-read list belongs to the array.
        if (lists.Add(list, true) < 0)
        {
            list->~TriggerList();
            AnimSys_Free(p, AnimTag::kTrigger, 182);
            return refuse("out of memory");
        }
        // This flag is a full u32, unlike the one-byte flag before the list's name.
        if (s.ReadU32() != 0)
        {
            // The node name is the list's own copy: the stream is released after loading.
            const std::string_view node = s.ReadInlineString();
            if (s.Failed())
                return ended("a trigger list's node name");
            if (!list->node.Set(node))
                return refuse("out of memory");
        }
        bool present = false;
        const std::string_view name = s.ReadOptionalString(&present);
        if (s.Failed())
            return ended("a trigger list's name");
        if (present && !list->name.Set(name))
            return refuse("out of memory");
        bool first = true;
        // Starting at 1 forces at least one time. The times 0.5 and 1.25 are stored as 0.5, 1,
        // 1.25, 0: the first goes into the list, the second into the chain.
        std::uint8_t more = 1;
        while (more)
        {
            const float t = s.ReadF32();
            more = s.ReadU8();
            // One test covers both reads, because a failure is sticky.
            if (s.Failed())
                return ended("a trigger list's times");
            // Refuses NaN as well as both infinities.
            if (!std::isfinite(t))
                return refuse("a trigger time is not a finite number");
            if (first)
                list->time = t;
            else if (!list->AppendTime(t))
                return refuse("out of memory");
            first = false;
        }
    }
    return true;
}
