/*
 * Supplies subscriber nodes from a free list, allocating a whole block of them when the list runs
 * dry. Freed nodes return to the list, while blocks go back to the heap only in Release, which
 * invalidates every node handed out.
 */
#include "EventSystem/SubscriberPool.h"

#include "EventSystem/Router.h"
#include "Memory/IMemory.h"

namespace
{
constexpr const char* kSource = "EventSystem\\Router";
constexpr int kBlockLine = 63;
} // namespace

SubscriberPool& SubscriberPool::Get()
{
    static SubscriberPool pool;
    if (!pool.m_started)
    {
        pool.m_started = true;
        pool.m_allocator = Router::GetAllocator();
    }
    return pool;
}

SubscriberNode* SubscriberPool::Alloc()
{
    if (!m_free)
    {
        // Get may have cached a null allocator before Router had one, so it is asked again.
        if (!m_allocator)
            m_allocator = Router::GetAllocator();
        void* at = m_allocator ? m_allocator->Alloc(sizeof(Block), kSource, kBlockLine) : nullptr;
        if (!at)
            return nullptr;
        Block* block = new (at) Block{};
        block->next = m_blocks;
        m_blocks = block;
        ++m_blockCount;
        // Each node is pushed in turn, so the block's last node is handed out first.
        for (SubscriberNode& node : block->nodes)
            Free(&node);
    }
    SubscriberNode* node = m_free;
    m_free = node->next;
    node->next = nullptr;
    --m_freeCount;
    return node;
}

void SubscriberPool::Free(SubscriberNode* node)
{
    if (!node)
        return;
    node->invoke = nullptr;
    node->target = nullptr;
    node->dead = false;
    node->next = m_free;
    m_free = node;
    ++m_freeCount;
}

void SubscriberPool::Release()
{
    while (m_blocks)
    {
        Block* block = m_blocks;
        m_blocks = block->next;
        if (m_allocator)
            m_allocator->Free(block, kSource, kBlockLine);
    }
    m_free = nullptr;
    m_allocator = nullptr;
    // Makes the next Get fetch Router's allocator afresh.
    m_started = false;
    m_blockCount = 0;
    m_freeCount = 0;
}
