/*
 * Keeps sound objects in a tree of sibling lists threaded through the objects themselves, so
 * attaching allocates nothing, and lends out list nodes from one static array. The free nodes form
 * a chain that is built on first use; Take pops its front and Give pushes there, so the node
 * returned last is lent first.
 */
#include "Audio/SoundObject.h"

void SoundObject::Attach(SoundObject* child)
{
    if (child == nullptr || child == this)
        return;
    for (SoundObject* c = firstChild; c; c = c->nextSibling)
        if (c == child)
            return;
    child->parent = this;
    child->nextSibling = firstChild;
    firstChild = child;
}

SoundObject* SoundObject::DetachFirst()
{
    SoundObject* child = firstChild;
    if (child == nullptr)
        return nullptr;
    firstChild = child->nextSibling;
    child->parent = nullptr;
    child->nextSibling = nullptr;
    return child;
}

void SoundObject::UpdateTree()
{
    if (!enabled)
        return;
    Update();
    for (SoundObject* c = firstChild; c; c = c->nextSibling)
        c->UpdateTree();
}

namespace
{

struct Pool
{
    AudioListNode nodes[AudioListPool::kNodes];
    AudioListNode* free = nullptr;
    bool chained = false;
};

Pool g_pool;

// Take and FreeCount both call this, so the pool needs no start call. The flag matters: a second
// run would put nodes that are still lent out back on the free chain.
void Chain()
{
    if (g_pool.chained)
        return;
    g_pool.chained = true;
    for (int i = 0; i < AudioListPool::kNodes; ++i)
    {
        g_pool.nodes[i].next = i + 1 < AudioListPool::kNodes ? &g_pool.nodes[i + 1] : nullptr;
        g_pool.nodes[i].value = nullptr;
    }
    g_pool.free = &g_pool.nodes[0];
}

} // namespace

AudioListNode* AudioListPool::Take(void* value)
{
    Chain();
    AudioListNode* node = g_pool.free;
    if (node == nullptr)
        return nullptr;
    g_pool.free = node->next;
    node->next = nullptr;
    node->value = value;
    return node;
}

void AudioListPool::Give(AudioListNode* node)
{
    if (node == nullptr)
        return;
    node->value = nullptr;
    node->next = g_pool.free;
    g_pool.free = node;
}

void AudioListPool::GiveList(AudioListNode*& head)
{
    while (head)
    {
        // Give overwrites next with the free chain, so the successor has to be read first.
        AudioListNode* next = head->next;
        Give(head);
        head = next;
    }
}

int AudioListPool::FreeCount()
{
    Chain();
    int n = 0;
    for (const AudioListNode* p = g_pool.free; p; p = p->next)
        ++n;
    return n;
}
