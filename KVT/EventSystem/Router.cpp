/*
 * Keeps a linked registry of event channels and delivers each raised record to the subscriber
 * nodes linked on its channel. Subscribing takes a node from SubscriberPool, fills it with a
 * target, an invoke thunk and packed handler bytes, and links it at the channel's head; dispatch
 * walks that list and calls the thunks. The depth counter is shared by all channels, so a removal
 * during a dispatch on one channel is deferred on the others too. SetAllocator has to run before
 * registration, because channels and registry entries come from that heap.
 */
#include "EventSystem/Router.h"

#include "Memory/IMemory.h"

namespace
{
constexpr const char* kSource = "EventSystem\\Router";
constexpr int kChannelLine = 138;
constexpr int kEntryLine = 128;

IMemory* g_allocator = nullptr;
RouterEntry* g_registry = nullptr;
int g_count = 0;
int g_depth = 0;                 // dispatches under way
EventChannel* g_dirty = nullptr; // channels holding dead nodes

// Wraps a plain function pointer so it can travel in the same handler bytes that otherwise hold a
// packed member function pointer.
struct PlainHandler
{
    void (*fn)(void* target, const void* record);
};

void InvokePlain(const SubscriberNode* node, const void* record)
{
    PlainHandler h;
    std::memcpy(&h, node->handler, sizeof(h));
    h.fn(node->target, record);
}

void PackPlain(void (*fn)(void*, const void*), unsigned char* out)
{
    // SubscribeNode copies all kHandlerBytes, so the bytes beyond the pointer need a fixed value
    // for equal functions to give equal keys.
    std::memset(out, 0, kHandlerBytes);
    const PlainHandler h = {fn};
    std::memcpy(out, &h, sizeof(h));
}

// Unlinks a node now, or marks it dead while a dispatch may be walking the list.
void Remove(EventChannel* channel, SubscriberNode* prev, SubscriberNode* node)
{
    // Freeing here would let the pool rewrite node->next, and a walk standing on this node would
    // continue into the free list.
    if (g_depth > 0)
    {
        node->dead = true;
        Router::MarkDirty(channel);
        return;
    }
    if (prev)
        prev->next = node->next;
    else
        channel->head = node->next;
    SubscriberPool::Get().Free(node);
}

void Sweep(EventChannel* channel)
{
    SubscriberNode* prev = nullptr;
    SubscriberNode* node = channel->head;
    while (node)
    {
        // Read before Free, which reuses the next field for the free list.
        SubscriberNode* next = node->next;
        if (node->dead)
        {
            if (prev)
                prev->next = next;
            else
                channel->head = next;
            SubscriberPool::Get().Free(node);
        }
        else
            prev = node;
        node = next;
    }
}
} // namespace

void EventChannel::Dispatch(const void* record)
{
    DispatchToSubscribers(record);
}

void EventChannel::DispatchToSubscribers(const void* record)
{
    Router::BeginDispatch();
    for (SubscriberNode* node = head; node; node = node->next)
    {
        if (!node->dead)
            node->invoke(node, record);
    }
    Router::EndDispatch();
}

void Router::BeginDispatch()
{
    ++g_depth;
}

void Router::EndDispatch()
{
    // With a raise nested in a handler, depth goes 1, 2, then back to 1 here, which returns; the
    // outer call brings it to 0 and sweeps.
    if (--g_depth > 0)
        return;
    while (g_dirty)
    {
        EventChannel* channel = g_dirty;
        // The channel leaves the dirty list and its flag is cleared before the sweep, so a later
        // MarkDirty can queue it again.
        g_dirty = channel->nextDirty;
        channel->nextDirty = nullptr;
        channel->dirty = false;
        Sweep(channel);
    }
}

void Router::MarkDirty(EventChannel* channel)
{
    // Queuing a channel twice would overwrite nextDirty and could cut off the channels queued
    // behind it.
    if (channel->dirty)
        return;
    channel->dirty = true;
    channel->nextDirty = g_dirty;
    g_dirty = channel;
}

void Router::SetAllocator(IMemory* allocator)
{
    g_allocator = allocator;
}

IMemory* Router::GetAllocator()
{
    return g_allocator;
}

void Router::RegisterChannel(std::size_t size, std::size_t align, EventChannel* (*construct)(void*),
                             int* typeId, EventChannel** typeChannel)
{
    *typeId = ++g_count;
    if (!g_allocator)
        return;
    void* at = g_allocator->Alloc(std::uint32_t(size), kSource, kChannelLine);
    if (!at)
        return;
    // For example, an address ending in 0x8 with align 16 leaves remainder 8, so the block is
    // handed back and the channel stays null.
    if (reinterpret_cast<std::uintptr_t>(at) % align != 0)
    {
        g_allocator->Free(at, kSource, kChannelLine);
        return;
    }
    // Both blocks are obtained before anything is constructed, so a failure here has raw memory to
    // return and no destructor to run.
    void* entryAt = g_allocator->Alloc(sizeof(RouterEntry), kSource, kEntryLine);
    if (!entryAt)
    {
        g_allocator->Free(at, kSource, kChannelLine);
        return;
    }
    EventChannel* channel = construct(at);
    RouterEntry* entry = new (entryAt) RouterEntry{channel, *typeId, g_registry, typeId, typeChannel};
    g_registry = entry;
    *typeChannel = channel;
}

bool Router::SubscribeNode(EventChannel* channel, void* target, SubscriberInvoke invoke,
                           const unsigned char* handler)
{
    if (!channel)
        return false;
    SubscriberNode* node = SubscriberPool::Get().Alloc();
    if (!node)
        return false;
    node->invoke = invoke;
    node->target = target;
    std::memcpy(node->handler, handler, kHandlerBytes);
    node->dead = false;
    // Linking at the head puts the node behind any walk already under way.
    node->next = channel->head;
    channel->head = node;
    return true;
}

bool Router::Subscribe(EventChannel* channel, void* target, void (*fn)(void*, const void*))
{
    unsigned char key[kHandlerBytes];
    PackPlain(fn, key);
    return SubscribeNode(channel, target, &InvokePlain, key);
}

bool Router::UnsubscribeNode(EventChannel* channel, void* target, SubscriberInvoke invoke,
                             const unsigned char* handler)
{
    if (!channel)
        return false;
    SubscriberNode* prev = nullptr;
    for (SubscriberNode* node = channel->head; node; prev = node, node = node->next)
    {
        // Skipping dead nodes lets a repeated call during one dispatch reach an older duplicate
        // subscription instead of matching the same node again.
        if (!node->dead && node->Matches(target, invoke, handler))
        {
            Remove(channel, prev, node);
            return true;
        }
    }
    return false;
}

bool Router::Unsubscribe(EventChannel* channel, void* target, void (*fn)(void*, const void*))
{
    unsigned char key[kHandlerBytes];
    PackPlain(fn, key);
    return UnsubscribeNode(channel, target, &InvokePlain, key);
}

void Router::UnsubscribeObject(EventChannel* channel, const void* object)
{
    if (!channel)
        return;
    SubscriberNode* prev = nullptr;
    SubscriberNode* node = channel->head;
    while (node)
    {
        SubscriberNode* next = node->next;
        if (!node->dead && node->target == object)
        {
            Remove(channel, prev, node);
            // Outside a dispatch the node is already back in the pool, so prev must stay on the
            // last node still linked.
            if (g_depth > 0)
                prev = node; // still linked, only marked
        }
        else
            prev = node;
        node = next;
    }
}

void Router::UnsubscribeObjectFromAll(const void* object)
{
    for (RouterEntry* entry = g_registry; entry; entry = entry->next)
        UnsubscribeObject(entry->channel, object);
}

const RouterEntry* Router::Registry()
{
    return g_registry;
}

int Router::Count()
{
    return g_count;
}

int Router::SubscriberCount(const EventChannel* channel)
{
    int n = 0;
    for (const SubscriberNode* node = channel ? channel->head : nullptr; node; node = node->next)
        n += node->dead ? 0 : 1;
    return n;
}

void Router::Shutdown()
{
    while (g_registry)
    {
        RouterEntry* entry = g_registry;
        g_registry = entry->next;
        *entry->typeId = -1;
        *entry->typeChannel = nullptr;
        if (entry->channel)
        {
            // The channel was built with placement new in heap memory, so its destructor is called
            // by hand before the block is freed.
            entry->channel->~EventChannel();
            if (g_allocator)
                g_allocator->Free(entry->channel, kSource, kChannelLine);
        }
        entry->~RouterEntry();
        if (g_allocator)
            g_allocator->Free(entry, kSource, kEntryLine);
    }
    // Runs after the channels are gone, since their lists point into the pool's blocks.
    SubscriberPool::Get().Release();
    g_count = 0;
    g_depth = 0;
    g_dirty = nullptr;
}
