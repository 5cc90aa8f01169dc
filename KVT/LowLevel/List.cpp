/*
 * Keeps elements in a singly linked chain that runs through the elements' own first word, so
 * linking and unlinking are pointer writes and the caller keeps ownership of the memory.
 * Operations take the guard through a scoped lock, except LIST_unlink, which the locked removals
 * call with the guard already held. Count, head, tail and the changed flag move together under
 * that guard. The flag is how a change reaches a walk in progress, so code that relinks nodes must
 * set it.
 */
#include "LowLevel/List.h"

#include <cstdint>

namespace
{

std::uint32_t DefaultKey(void* element, std::uint32_t)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(element));
}

LISTNODE* Node(void* element)
{
    return static_cast<LISTNODE*>(element);
}

struct Locked
{
    explicit Locked(LIST* l) : list(l) { CRITSEC_enter(list->guard); }
    ~Locked() { CRITSEC_leave(list->guard); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    LIST* list;
};

// Leaves lock, guard and flags to the two init functions. Substituting DefaultKey for null here
// lets LIST_insert call keyFn without a test.
void Reset(LIST* list, LIST_KEYFN keyFn, std::uint32_t keyArg)
{
    list->count = 0;
    list->head = nullptr;
    list->tail = nullptr;
    list->keyFn = keyFn ? keyFn : DefaultKey;
    list->keyArg = keyArg;
}

// Unlinks node after prev (null: the head). The caller holds the lock.
void UnlinkAfter(LIST* list, LISTNODE* prev, LISTNODE* node)
{
    if (prev)
        prev->next = node->next;
    else
        list->head = node->next;
    // Removing the tail hands that role to prev. For the only node prev is null, so head and tail
    // both end up null.
    if (list->tail == node)
        list->tail = prev;
    node->next = nullptr;
    --list->count;
    list->flags |= LIST_CHANGED;
}

void AppendLocked(LIST* list, LISTNODE* node)
{
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
    list->flags |= LIST_CHANGED;
}

} // namespace

void LIST_init(LIST* list, LIST_KEYFN keyFn, std::uint32_t keyArg)
{
    Reset(list, keyFn, keyArg);
    CRITSEC_init(&list->lock);
    // The guard points into the list itself, so a bytewise copy of the LIST would still lock the
    // original.
    list->guard = &list->lock;
    list->flags = LIST_OWNSLOCK;
}

void LIST_initshared(LIST* list, LIST_KEYFN keyFn, std::uint32_t keyArg, LIST* other)
{
    Reset(list, keyFn, keyArg);
    // Copies the pointer to the lock, so the other list must be initialised first and outlive this
    // one. With LIST_OWNSLOCK clear, LIST_delete leaves that lock alone.
    list->guard = other->guard;
    list->flags = 0;
}

void LIST_delete(LIST* list)
{
    if (list->flags & LIST_OWNSLOCK)
        CRITSEC_delete(&list->lock);
}

void LIST_push(LIST* list, void* element)
{
    if (!element)
        return;
    Locked lock(list);
    LISTNODE* const node = Node(element);
    node->next = list->head;
    list->head = node;
    if (!list->tail)
        list->tail = node;
    ++list->count;
    list->flags |= LIST_CHANGED;
}

void LIST_append(LIST* list, void* element)
{
    if (!element)
        return;
    Locked lock(list);
    AppendLocked(list, Node(element));
}

void LIST_insert(LIST* list, void* element)
{
    if (!element)
        return;
    Locked lock(list);
    LISTNODE* const node = Node(element);
    const std::uint32_t key = list->keyFn(element, list->keyArg);
    LISTNODE* prev = nullptr;
    LISTNODE* cur = list->head;
    // The strict comparison stops at the first equal key, so a new element goes ahead of its
    // equals: inserting 20 into 10, 20, 30 gives 10, new 20, old 20, 30.
    while (cur && list->keyFn(cur, list->keyArg) < key)
    {
        prev = cur;
        cur = cur->next;
    }
    node->next = cur;
    if (prev)
        prev->next = node;
    else
        list->head = node;
    if (!cur)
        list->tail = node;
    ++list->count;
    list->flags |= LIST_CHANGED;
}

void* LIST_pop(LIST* list)
{
    Locked lock(list);
    list->flags |= LIST_CHANGED;
    LISTNODE* const node = list->head;
    if (node)
        UnlinkAfter(list, nullptr, node);
    return node;
}

void* LIST_poptail(LIST* list)
{
    Locked lock(list);
    LISTNODE* const node = list->tail;
    if (!node)
        return nullptr;
    // Nodes have no back link, so finding the tail's predecessor costs a walk over the whole list.
    // With one element the loop does not run and prev stays null, which UnlinkAfter treats as the
    // head.
    LISTNODE* prev = nullptr;
    for (LISTNODE* cur = list->head; cur != node; cur = cur->next)
        prev = cur;
    UnlinkAfter(list, prev, node);
    return node;
}

int LIST_unlink(LIST* list, void* element)
{
    if (!element || !list->head)
        return 0;
    LISTNODE* prev = nullptr;
    for (LISTNODE* cur = list->head; cur; prev = cur, cur = cur->next)
    {
        if (cur == element)
        {
            UnlinkAfter(list, prev, cur);
            return 1;
        }
    }
    return 0;
}

int LIST_remove(LIST* list, void* element)
{
    Locked lock(list);
    return LIST_unlink(list, element);
}

std::uint32_t LIST_count(LIST* list)
{
    Locked lock(list);
    return list->count;
}

void* LIST_find(LIST* list, LIST_PREDICATE predicate, void* arg)
{
    Locked lock(list);
    if (!predicate)
        return list->head;
    for (LISTNODE* cur = list->head; cur; cur = cur->next)
    {
        if (predicate(cur, arg))
            return cur;
    }
    return nullptr;
}

void* LIST_findremove(LIST* list, LIST_PREDICATE predicate, void* arg)
{
    Locked lock(list);
    LISTNODE* prev = nullptr;
    for (LISTNODE* cur = list->head; cur; prev = cur, cur = cur->next)
    {
        if (!predicate || predicate(cur, arg))
        {
            UnlinkAfter(list, prev, cur);
            return cur;
        }
    }
    return nullptr;
}

void* LIST_removeat(LIST* list, LISTNODE** link, std::uint32_t n)
{
    if (!link)
        return nullptr;
    Locked lock(list);
    // The link is read under the lock. With elements A, B, C, D, a link to B and n = 2 reaches D;
    // n = 0 takes B itself.
    LISTNODE* cur = *link;
    for (std::uint32_t i = 0; cur && i < n; ++i)
        cur = cur->next;
    if (!cur)
        return nullptr;
    // The second search, from the head, finds the predecessor and confirms that the node belongs
    // to this list; otherwise the result is null.
    return LIST_unlink(list, cur) ? cur : nullptr;
}

int LIST_foreach(LIST* list, LIST_FOREACHFN fn, void* arg)
{
    LISTNODE* node;
    bool wasChanged;
    {
        Locked lock(list);
        // The flag is cleared so that only changes made during this walk stop it; the earlier
        // state is kept to be put back at the end.
        wasChanged = (list->flags & LIST_CHANGED) != 0;
        list->flags &= ~LIST_CHANGED;
        node = list->head;
    }
    int visited = 0;
    bool changed = false;
    while (node)
    {
        const int result = fn(node, arg);
        ++visited;
        // Taken after the call and released at the end of each pass, so fn itself runs unlocked.
        // The flag is tested before node->next is read, because an unlinked node's link has been
        // nulled.
        Locked lock(list);
        if (result == 0)
            list->flags |= LIST_CHANGED;
        if (list->flags & LIST_CHANGED)
        {
            changed = true;
            break;
        }
        node = node->next;
    }
    {
        Locked lock(list);
        // Restoring the flag lets an outer walk, whose function changed the list and then started
        // this one, still see the change.
        if (wasChanged)
            list->flags |= LIST_CHANGED;
    }
    // The count includes the element that stopped the walk: a 0 from the third of five gives 3. An
    // empty list gives -1.
    return changed ? visited : -1;
}

int LIST_foreachlocked(LIST* list, LIST_FOREACHFN fn, void* arg)
{
    // The guard stays held across every call to fn, so other threads cannot alter the list until
    // the walk ends.
    Locked lock(list);
    const bool wasChanged = (list->flags & LIST_CHANGED) != 0;
    list->flags &= ~LIST_CHANGED;
    int visited = 0;
    bool changed = false;
    for (LISTNODE* node = list->head; node;)
    {
        LISTNODE* const next = node->next;
        const int result = fn(node, arg);
        ++visited;
        if (result == 0)
            list->flags |= LIST_CHANGED;
        if (list->flags & LIST_CHANGED)
        {
            changed = true;
            break;
        }
        node = next;
    }
    if (wasChanged)
        list->flags |= LIST_CHANGED;
    return changed ? visited : -1;
}

void LIST_sort(LIST* list, LIST_COMPAREFN compare)
{
    Locked lock(list);
    // Selection into the tail: each pass moves the first smallest of the unsorted front part to
    // the end, which keeps equal elements in their order.
    for (std::uint32_t unsorted = list->count; unsorted > 0; --unsorted)
    {
        // A null bestPrev means the best node is the head. For 3, 1, 2 the passes give 3, 2, 1,
        // then 3, 1, 2, then 1, 2, 3.
        LISTNODE* bestPrev = nullptr;
        LISTNODE* best = list->head;
        LISTNODE* prev = list->head;
        for (std::uint32_t i = 1; i < unsorted; ++i)
        {
            LISTNODE* const cur = prev->next;
            // Only a strictly smaller element replaces the best, so the earliest of equals moves
            // first.
            if (compare(cur, best) < 0)
            {
                best = cur;
                bestPrev = prev;
            }
            prev = cur;
        }
        UnlinkAfter(list, bestPrev, best);
        AppendLocked(list, best);
    }
}

int LIST_lock(LIST* list)
{
    CRITSEC_enter(list->guard);
    return 0;
}

void LIST_unlock(LIST* list, int)
{
    CRITSEC_leave(list->guard);
}
