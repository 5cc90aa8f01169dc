// LIST: an intrusive singly linked list guarded by a critical section. Every element begins with
// one pointer, its link to the next element (null at the tail); the list never allocates.
//
// Every operation except LIST_unlink takes the list's lock. LIST_foreach calls its function
// without the lock; between calls it takes the lock to test the changed flag and read the next
// link, and a change stops the walk. An element that a walk can reach must therefore not be freed
// while a walk can run. A list made by LIST_initshared has no lock of its own: callers hold the
// other list's lock around every use.
#pragma once

#include <cstdint>

#include "LowLevel/Sync.h"

// The link word every element starts with.
struct LISTNODE
{
    LISTNODE* next;
};

// Key of an element for LIST_insert (compared as unsigned). The default key is the low 32 bits of
// the element's address.
using LIST_KEYFN = std::uint32_t (*)(void* element, std::uint32_t keyArg);
// Non-zero when the element is the one sought.
using LIST_PREDICATE = int (*)(void* element, void* arg);
// Walk function; a result of 0 marks the list as changed and stops the walk.
using LIST_FOREACHFN = int (*)(void* element, void* arg);
// Below 0 when a goes before b.
using LIST_COMPAREFN = int (*)(void* a, void* b);

constexpr std::uint32_t LIST_CHANGED = 1u << 0;
constexpr std::uint32_t LIST_OWNSLOCK = 1u << 1;

struct LIST
{
    std::uint32_t count = 0;
    std::uint32_t flags = 0; // LIST_CHANGED, LIST_OWNSLOCK
    LISTNODE* head = nullptr;
    LISTNODE* tail = nullptr;
    LIST_KEYFN keyFn = nullptr;
    std::uint32_t keyArg = 0;
    CRITSEC lock;             // used only when the list owns its lock
    CRITSEC* guard = nullptr; // the lock in use: its own, or the other list's
};

void LIST_init(LIST* list, LIST_KEYFN keyFn, std::uint32_t keyArg);
void LIST_initshared(LIST* list, LIST_KEYFN keyFn, std::uint32_t keyArg, LIST* other);
void LIST_delete(LIST* list);
void LIST_push(LIST* list, void* element);
void LIST_append(LIST* list, void* element);
// Sorted insertion: before the first element whose key is not below the new one's.
void LIST_insert(LIST* list, void* element);
// Removes the head (null when empty); marks the list changed either way.
void* LIST_pop(LIST* list);
void* LIST_poptail(LIST* list);
// Without locking: 1 when the element was found and removed, else 0.
int LIST_unlink(LIST* list, void* element);
int LIST_remove(LIST* list, void* element);
std::uint32_t LIST_count(LIST* list);
// First element the predicate accepts (the head with a null predicate), or null.
void* LIST_find(LIST* list, LIST_PREDICATE predicate, void* arg);
void* LIST_findremove(LIST* list, LIST_PREDICATE predicate, void* arg);
// From the element *link points to, skips n elements and unlinks the one reached (or null).
void* LIST_removeat(LIST* list, LISTNODE** link, std::uint32_t n);
// -1 when the whole list was walked unchanged, else the number of elements visited.
int LIST_foreach(LIST* list, LIST_FOREACHFN fn, void* arg);
int LIST_foreachlocked(LIST* list, LIST_FOREACHFN fn, void* arg);
// Stable ascending sort by compare.
void LIST_sort(LIST* list, LIST_COMPAREFN compare);
int LIST_lock(LIST* list);
void LIST_unlock(LIST* list, int state);
