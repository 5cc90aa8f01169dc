/*
 * Hands out events from one heap block carved up at Create, so posting allocates nothing. Events
 * sit on a free list or on a posted list kept in posting order; a caller may detach the posted
 * list, then must give it back through ReleaseList or RestorePosted, or those events stay out of
 * use.
 */
#include "VELT/CVELT_Pool.h"

#include "VELT/CVELT_Heap.h"

#include <new>

bool CVELT_Pool::Create(CVELT_Heap& heap, std::uint32_t count)
{
    Destroy();
    // Computed in 64 bits so that a large count is refused instead of wrapping to a small block.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(CVELT_Event);
    if (count == 0 || bytes > 0xFFFFFFFFu)
        return false;
    void* block = heap.AllocOwned(static_cast<std::uint32_t>(bytes));
    if (!block)
        return false;
    m_block = static_cast<CVELT_Event*>(block);
    m_count = count;
    for (std::uint32_t i = 0; i < count; ++i)
        new (&m_block[i]) CVELT_Event{i + 1 < count ? &m_block[i + 1] : nullptr};
    m_free = m_block;
    return true;
}

// Detached lists point into this block too and must not be used afterwards.
void CVELT_Pool::Destroy()
{
    if (m_block)
        CVELT_Heap::FreeOwned(m_block);
    m_block = nullptr;
    m_count = 0;
    m_free = m_posted = m_postedTail = nullptr;
}

CVELT_Event* CVELT_Pool::TakeFree()
{
    CVELT_Event* e = m_free;
    if (!e)
        return nullptr;
    // The link is read before the event is wiped, which clears it.
    m_free = e->next;
    *e = CVELT_Event{};
    if (m_postedTail)
        m_postedTail->next = e;
    else
        m_posted = e;
    m_postedTail = e;
    return e;
}

bool CVELT_Pool::Post(std::uint8_t channel, std::uint8_t type, std::uint8_t pad, std::uint32_t value,
                      std::uint32_t extra)
{
    CVELT_Event* e = TakeFree();
    if (!e)
        return false;
    e->channel = channel;
    e->type = type;
    e->pad = pad;
    e->value = value;
    e->extra = extra;
    return true;
}

// The tail is rebuilt as the last event kept, or null when none remains, so the next Post links
// correctly.
void CVELT_Pool::ReleaseChannel(std::uint8_t channel)
{
    CVELT_Event** at = &m_posted;
    m_postedTail = nullptr;
    while (CVELT_Event* e = *at)
    {
        if (e->channel == channel)
        {
            *at = e->next;
            e->next = m_free;
            m_free = e;
            continue;
        }
        m_postedTail = e;
        at = &e->next;
    }
}

void CVELT_Pool::ReleaseAll()
{
    ReleaseList(DetachPosted());
}

CVELT_Event* CVELT_Pool::DetachPosted()
{
    CVELT_Event* list = m_posted;
    m_posted = m_postedTail = nullptr;
    return list;
}

void CVELT_Pool::ReleaseList(CVELT_Event* list)
{
    while (list)
    {
        CVELT_Event* next = list->next;
        list->next = m_free;
        m_free = list;
        list = next;
    }
}

// Puts the list ahead of events posted since it was detached: A, B restored over C gives A, B, C.
void CVELT_Pool::RestorePosted(CVELT_Event* list)
{
    if (!list)
        return;
    CVELT_Event* tail = list;
    while (tail->next)
        tail = tail->next;
    tail->next = m_posted;
    if (!m_posted)
        m_postedTail = tail;
    m_posted = list;
}

std::uint32_t CVELT_Pool::FreeCount() const
{
    std::uint32_t n = 0;
    // The count limit ends the walk even if the links form a loop.
    for (const CVELT_Event* e = m_free; e && n < m_count; e = e->next)
        ++n;
    return n;
}
