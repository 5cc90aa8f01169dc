// Subscriber nodes and the pool they come from.
//
// A node binds one subscriber (a target object and a handler) to one channel. Nodes come
// from a pool that only grows, five at a time, from the router's allocator; removal returns
// them to the pool's free list. Router::Shutdown releases the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct SubscriberNode;

// Calls a node's handler with the node's target and the event record.
using SubscriberInvoke = void (*)(const SubscriberNode* node, const void* record);

constexpr std::size_t kHandlerBytes = 16; // room for a member-function pointer

struct SubscriberNode
{
    SubscriberInvoke invoke; // while pooled, the free-list link lives in next
    void* target;
    alignas(8) unsigned char handler[kHandlerBytes];
    SubscriberNode* next;
    bool dead; // removed during a dispatch; unlinked when the outermost dispatch returns

    // True when the node was made for this target and handler.
    bool Matches(void* t, SubscriberInvoke inv, const unsigned char* h) const
    {
        return target == t && invoke == inv && std::memcmp(handler, h, kHandlerBytes) == 0;
    }
};

class IMemory;

class SubscriberPool
{
public:
    static constexpr std::uint32_t kNodesPerBlock = 5;

    // The pool, set up at first use with the router's allocator.
    static SubscriberPool& Get();
    // A node, or null when a block cannot be allocated.
    SubscriberNode* Alloc();
    // Returns a node to the free list.
    void Free(SubscriberNode* node);

    // Figures, in nodes and blocks.
    std::uint32_t BlockCount() const { return m_blockCount; }
    std::uint32_t FreeCount() const { return m_freeCount; }
    // Releases every block and forgets the allocator (the router's Shutdown).
    void Release();

private:
    struct Block
    {
        Block* next;
        SubscriberNode nodes[kNodesPerBlock];
    };

    SubscriberNode* m_free = nullptr;
    Block* m_blocks = nullptr;
    IMemory* m_allocator = nullptr;
    bool m_started = false;
    std::uint32_t m_blockCount = 0;
    std::uint32_t m_freeCount = 0;
};
