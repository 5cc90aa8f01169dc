// Unlinking from intrusive singly linked lists whose nodes carry their own `next` pointer.
#pragma once

// Unlinks `node` from the list that starts at *head and clears its link; nothing happens when the
// node is not in the list (or is null).
template <class Node> void IntrusiveList_Remove(Node** head, Node* node)
{
    if (node == nullptr)
        return;
    for (Node** link = head; *link != nullptr; link = &(*link)->next)
    {
        if (*link == node)
        {
            *link = node->next;
            node->next = nullptr;
            return;
        }
    }
}
