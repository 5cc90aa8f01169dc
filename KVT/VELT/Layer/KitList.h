// KitList: the kit's intrusive list header {first, last, count} over nodes that carry their link
// as a member. Unlinking a node that is not in the list changes nothing.
#pragma once

#include <cstdint>

template <class T, T* T::*Link> struct KitList
{
    T* first = nullptr;
    T* last = nullptr;
    std::uint32_t count = 0;

    void Append(T* node)
    {
        node->*Link = nullptr;
        if (last)
            last->*Link = node;
        else
            first = node;
        last = node;
        ++count;
    }

    bool Unlink(T* node)
    {
        T* previous = nullptr;
        for (T* n = first; n; previous = n, n = n->*Link)
        {
            if (n != node)
                continue;
            if (previous)
                previous->*Link = node->*Link;
            else
                first = node->*Link;
            if (last == node)
                last = previous;
            --count;
            node->*Link = nullptr;
            return true;
        }
        return false;
    }

    // Puts node before the first node for which compare(node, n) is negative, else at the end.
    template <class C> void InsertOrdered(T* node, C&& compare)
    {
        T* previous = nullptr;
        for (T* n = first; n; previous = n, n = n->*Link)
            if (compare(node, n) < 0)
            {
                node->*Link = n;
                if (previous)
                    previous->*Link = node;
                else
                    first = node;
                ++count;
                return;
            }
        Append(node);
    }

    void Clear()
    {
        first = last = nullptr;
        count = 0;
    }
};
