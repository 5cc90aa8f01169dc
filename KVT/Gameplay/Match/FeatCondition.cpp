/*
 * Announces a feat condition once, when a check first finds it met, and tears down the linked list
 * through the heap that CreateAll stored.
 */
#include "Gameplay/Match/FeatCondition.h"

#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Memory/IMemory.h"

void CFeatCondition::Check(CFeatCondition* condition)
{
    if (!condition || condition->met || !condition->IsMet())
        return;
    // Set before the event goes out, so a handler that checks the same condition again raises no
    // second event.
    condition->met = 1;
    FeatMetEvent e;
    e.feat = condition->feat;
    Router::Raise(e);
}

FeatList& CFeatCondition::GetList()
{
    static FeatList list;
    return list;
}

void CFeatCondition::CreateAll(FeatList& list, IMemory* heap)
{
    list.heap = heap;
    ++list.createAllRuns;
}

void CFeatCondition::ClearAll(FeatList& list)
{
    while (CFeatCondition* c = list.head)
    {
        list.head = c->next;
        c->next = nullptr;
        Router::UnsubscribeObjectFromAll(c);
        // Read before the destructor runs, since the object's fields may not be read afterwards.
        const bool owned = c->ownedByList != 0;
        c->~CFeatCondition();
        if (owned && list.heap)
            list.heap->Free(c, __FILE__, __LINE__);
    }
}
