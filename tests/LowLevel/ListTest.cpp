/*
 * Exercises an intrusive linked list through sorted insert, push, append, pop, removal, search,
 * walks, sorting and lock sharing. Six items live in the fixture and carry their own link, so the
 * list functions only rewire pointers inside them. A fresh list ordered by key is set up for each
 * test, and the resulting order is mostly checked by reading the tags back along the chain. That
 * chain says nothing about the tail pointer or the count, so tests check those separately where
 * they matter.
 */
#include "LowLevel/List.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Item
{
    // Must stay the first member: Tags casts a node pointer straight back to Item, and the tests
    // compare &items[i] with pointers that the list functions return.
    LISTNODE link;
    std::uint32_t key;
    int tag;
};

std::uint32_t KeyOf(void* e, std::uint32_t)
{
    return static_cast<Item*>(e)->key;
}

// Follows next from the head until null, so a broken chain shows up as missing or misplaced tags.
std::vector<int> Tags(LIST& list)
{
    std::vector<int> out;
    for (LISTNODE* n = list.head; n; n = n->next)
        out.push_back(reinterpret_cast<Item*>(n)->tag);
    return out;
}

struct Lists : ::testing::Test
{
    void SetUp() override { LIST_init(&list, KeyOf, 0); }
    // The items belong to the fixture and not to the heap, so a list may be deleted while items
    // are still linked in it.
    void TearDown() override { LIST_delete(&list); }
    LIST list;
    // Each tag equals the array index. Items 0 and 2 share key 5, which makes the order among
    // equal keys visible.
    Item items[6] = {{{}, 5, 0}, {{}, 3, 1}, {{}, 5, 2}, {{}, 1, 3}, {{}, 9, 4}, {{}, 0, 5}};
};

TEST_F(Lists, InsertKeepsAscendingKeysNewBeforeEqual)
{
    // By tag the list grows as 0, then 1 0, then 1 2 0 because the second key 5 goes in front of
    // the first, then 3 1 2 0.
    for (int i = 0; i < 4; ++i)
        LIST_insert(&list, &items[i]);
    // keys 1, 3, 5 (the second added), 5 (the first)
    EXPECT_EQ(Tags(list), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(LIST_count(&list), 4u);
    EXPECT_EQ(list.tail, &items[0].link);
    // A null item is ignored, and the count stays at 4.
    LIST_insert(&list, nullptr);
    EXPECT_EQ(LIST_count(&list), 4u);
}

TEST_F(Lists, DefaultKeyIsTheAddressLowWord)
{
    LIST byAddress;
    LIST_init(&byAddress, nullptr, 0);
    // Array elements lie at rising addresses, so inserting 2, 0, 1 must still read back as 0, 1, 2
    // when no key function is given.
    LIST_insert(&byAddress, &items[2]);
    LIST_insert(&byAddress, &items[0]);
    LIST_insert(&byAddress, &items[1]);
    EXPECT_EQ(Tags(byAddress), (std::vector<int>{0, 1, 2}));
    LIST_delete(&byAddress);
}

TEST_F(Lists, PushAppendPopPoptailAndChangedFlag)
{
    // Cleared first, so that the check below proves that even a pop from an empty list sets the
    // flag.
    list.flags &= ~LIST_CHANGED;
    EXPECT_EQ(LIST_pop(&list), nullptr);
    EXPECT_TRUE(list.flags & LIST_CHANGED);
    EXPECT_EQ(LIST_poptail(&list), nullptr);
    LIST_append(&list, &items[0]);
    LIST_push(&list, &items[1]);
    LIST_append(&list, &items[2]);
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(LIST_poptail(&list), &items[2]);
    EXPECT_EQ(list.tail, &items[0].link);
    EXPECT_EQ(LIST_pop(&list), &items[1]);
    EXPECT_EQ(LIST_pop(&list), &items[0]);
    // Taking out the last item has to reset both ends; a stale tail would make the next append
    // link to an item that has left.
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(LIST_count(&list), 0u);
}

TEST_F(Lists, UnlinkRemoveFindRemoveAt)
{
    for (int i = 0; i < 5; ++i)
        LIST_append(&list, &items[i]);
    EXPECT_EQ(LIST_remove(&list, &items[5]), 0); // not in the list
    EXPECT_EQ(LIST_remove(&list, &items[4]), 1); // the tail
    EXPECT_EQ(list.tail, &items[3].link);
    EXPECT_EQ(LIST_unlink(&list, &items[0]), 1); // the head
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 2, 3}));

    // The search callback returns non-zero to accept an item. The second argument is passed
    // through from the caller, here a pointer to the wanted key.
    auto keyIs = [](void* e, void* arg)
    { return static_cast<Item*>(e)->key == *static_cast<std::uint32_t*>(arg) ? 1 : 0; };
    std::uint32_t five = 5, seven = 7;
    // Item 0 also has key 5 but was unlinked above, so item 2 is now the first match.
    EXPECT_EQ(LIST_find(&list, keyIs, &five), &items[2]);
    EXPECT_EQ(LIST_find(&list, keyIs, &seven), nullptr);
    // Without a callback the first item is returned.
    EXPECT_EQ(LIST_find(&list, nullptr, nullptr), &items[1]);
    EXPECT_EQ(LIST_findremove(&list, keyIs, &five), &items[2]);
    EXPECT_EQ(Tags(list), (std::vector<int>{1, 3}));

    LIST_append(&list, &items[4]);
    // The position counts from the link slot passed in, not always from the head. With 1, 3, 4 in
    // the list, position 1 from the head is item 3; later, position 0 from the next slot of item 1
    // is item 4.
    EXPECT_EQ(LIST_removeat(&list, &list.head, 1), &items[3]);
    EXPECT_EQ(LIST_removeat(&list, &list.head, 5), nullptr);
    EXPECT_EQ(LIST_removeat(&list, &items[1].link.next, 0), &items[4]);
    EXPECT_EQ(Tags(list), (std::vector<int>{1}));
    EXPECT_EQ(list.tail, &items[1].link);

    LIST empty;
    LIST_init(&empty, nullptr, 0);
    EXPECT_EQ(LIST_unlink(&empty, &items[0]), 0);
    LIST_delete(&empty);
}

struct Walk
{
    int calls = 0;
    // Indexes start at 0, so -1 means the callback never asks to stop.
    int zeroAt = -1;
    LIST* list = nullptr;
    void* removeAt1 = nullptr;
};

// Counts its calls and returns 0 at the chosen index to end the walk. On the second call it can
// also remove a later item, which changes the list under the walk.
int WalkFn(void* e, void* arg)
{
    Walk* w = static_cast<Walk*>(arg);
    const int index = w->calls++;
    if (index == 1 && w->removeAt1)
        LIST_remove(w->list, w->removeAt1);
    (void)e;
    return index == w->zeroAt ? 0 : 1;
}

TEST_F(Lists, ForeachResultsAndChangedFlag)
{
    for (int i = 0; i < 3; ++i)
        LIST_append(&list, &items[i]);
    struct Case
    {
        const char* what;
        bool locked;
        int zeroAt;
        bool removeInWalk;
        // The result is -1 for a walk that reached the end, otherwise the number of the item it
        // stopped at, counted from 1.
        int want;
        int calls;
    };
    const Case cases[] = {
        {"untouched list walks whole", false, -1, false, -1, 3},
        {"0 from the first stops after it", false, 0, false, 1, 1},
        {"0 from the last", false, 2, false, 3, 3},
        {"a change during the walk stops it", false, -1, true, 2, 2},
        {"locked: untouched", true, -1, false, -1, 3},
        {"locked: 0 from the first", true, 0, false, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Walk w;
        w.zeroAt = c.zeroAt;
        w.list = &list;
        if (c.removeInWalk)
        {
            w.removeAt1 = &items[2];
            // With a fourth item there is still one left after item 2 is removed, so a walk that
            // failed to stop would make 3 calls instead of 2.
            LIST_append(&list, &items[3]);
        }
        // Cleared after the setup, so a flag seen afterwards can only come from the walk itself.
        list.flags &= ~LIST_CHANGED;
        const int got = c.locked ? LIST_foreachlocked(&list, WalkFn, &w) : LIST_foreach(&list, WalkFn, &w);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(w.calls, c.calls);
        // The flag after the walk: set if the walk saw a change.
        EXPECT_EQ((list.flags & LIST_CHANGED) != 0, c.want != -1);
        if (c.removeInWalk)
        {
            // Restores the list to items 0, 1, 2 for the next case.
            LIST_remove(&list, &items[3]);
            LIST_append(&list, &items[2]);
        }
    }
    // A flag set before the walk stays set.
    list.flags |= LIST_CHANGED;
    Walk w;
    EXPECT_EQ(LIST_foreach(&list, WalkFn, &w), -1);
    EXPECT_TRUE(list.flags & LIST_CHANGED);
}

// Compares instead of subtracting, because the keys are unsigned and 0 - 1 would wrap to a large
// value.
int ByKey(void* a, void* b)
{
    const auto ka = static_cast<Item*>(a)->key, kb = static_cast<Item*>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

TEST_F(Lists, SortIsAscendingAndStable)
{
    for (int i = 0; i < 6; ++i)
        LIST_append(&list, &items[i]);
    // Equal keys keep their append order here, the reverse of LIST_insert, which puts the newer
    // one first.
    LIST_sort(&list, ByKey);
    // keys 0, 1, 3, 5 (tag 0), 5 (tag 2), 9
    EXPECT_EQ(Tags(list), (std::vector<int>{5, 3, 1, 0, 2, 4}));
    EXPECT_EQ(list.tail, &items[4].link);
    EXPECT_EQ(LIST_count(&list), 6u);

    LIST one;
    LIST_init(&one, nullptr, 0);
    // An empty list and a single item are the smallest inputs; both ends must still be right
    // afterwards.
    LIST_sort(&one, ByKey);
    LIST_append(&one, &items[0]);
    LIST_sort(&one, ByKey);
    EXPECT_EQ(one.head, &items[0].link);
    EXPECT_EQ(one.tail, &items[0].link);
    LIST_delete(&one);
}

TEST_F(Lists, SharedListUsesTheOthersLock)
{
    LIST done;
    // The new list has no lock of its own and points at the lock of the fixture's list, so it is
    // deleted before TearDown deletes that one.
    LIST_initshared(&done, nullptr, 0, &list);
    EXPECT_EQ(done.flags & LIST_OWNSLOCK, 0u);
    EXPECT_EQ(done.guard, &list.lock);
    // The returned state has to be handed back to LIST_unlock.
    const int state = LIST_lock(&list);
    EXPECT_EQ(state, 0);
    LIST_append(&done, &items[0]); // recursive lock: same thread may enter again
    LIST_unlock(&list, state);
    EXPECT_EQ(LIST_count(&done), 1u);
    LIST_delete(&done);
}

} // namespace
