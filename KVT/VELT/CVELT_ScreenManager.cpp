/*
 * Passes queued events to subscribed handlers and keeps the list of live screens. Handler records
 * sit in one block and move between the free list and a channel list, linked through the same next
 * field. Dispatch takes the whole posted list, walks it, sweeps out the records unsubscribed
 * meanwhile and returns the events to the pool. Create must succeed before anything can subscribe;
 * the screen list is independent of it.
 */
#include "VELT/CVELT_ScreenManager.h"

#include "VELT/CVELT_Heap.h"
#include "VELT/CVELT_Screen.h"

#include <new>

bool CVELT_ScreenManager::Create(CVELT_Heap& heap, std::uint32_t handlerCount, std::uint32_t eventCount)
{
    Destroy();
    // Multiplied in 64 bits so that a huge handler count is refused instead of wrapping to a small
    // block.
    const std::uint64_t bytes = static_cast<std::uint64_t>(handlerCount) * sizeof(CVELT_HandlerRecord);
    if (handlerCount == 0 || bytes > 0xFFFFFFFFu)
        return false;
    void* block = heap.AllocOwned(static_cast<std::uint32_t>(bytes));
    if (!block)
        return false;
    m_records = static_cast<CVELT_HandlerRecord*>(block);
    // Threads the records into the free list in array order; the last one ends it with null.
    for (std::uint32_t i = 0; i < handlerCount; ++i)
        new (&m_records[i]) CVELT_HandlerRecord{i + 1 < handlerCount ? &m_records[i + 1] : nullptr};
    m_free = m_records;
    if (!m_events.Create(heap, eventCount))
    {
        Destroy();
        return false;
    }
    return true;
}

// Every record pointer given out by Subscribe is dead after this. The screen list is left alone;
// DestroyScreens handles that.
void CVELT_ScreenManager::Destroy()
{
    m_events.Destroy();
    if (m_records)
        CVELT_Heap::FreeOwned(m_records);
    m_records = m_free = nullptr;
    for (CVELT_HandlerRecord*& c : m_channels)
        c = nullptr;
    m_dispatching = false;
    m_swept = true;
}

CVELT_HandlerRecord* CVELT_ScreenManager::Subscribe(std::uint32_t channel, CVELT_EventHandler handler,
                                                    void* context)
{
    if (channel >= kChannels || !m_free)
        return nullptr;
    CVELT_HandlerRecord* r = m_free;
    m_free = r->next;
    *r = CVELT_HandlerRecord{nullptr, handler, context};
    // Appending makes subscription order the call order. A handler added to the channel being
    // dispatched lands ahead of the walk, so it still sees the current event unless an earlier
    // handler consumes it.
    CVELT_HandlerRecord** at = &m_channels[channel];
    while (*at)
        at = &(*at)->next;
    *at = r;
    return r;
}

// The record does not know its channel, so all of them are searched. One that is already back on
// the free list is not found, and nothing happens.
void CVELT_ScreenManager::Unsubscribe(CVELT_HandlerRecord* record)
{
    if (!record)
        return;
    for (CVELT_HandlerRecord*& head : m_channels)
        for (CVELT_HandlerRecord** at = &head; *at; at = &(*at)->next)
        {
            if (*at != record)
                continue;
            if (m_dispatching)
            {
                // The walk may stand on this record: keep it linked until the dispatch ends.
                record->unsubscribed = true;
                m_swept = false;
                return;
            }
            *at = record->next;
            record->next = m_free;
            m_free = record;
            return;
        }
}

void CVELT_ScreenManager::Sweep()
{
    for (CVELT_HandlerRecord*& head : m_channels)
    {
        CVELT_HandlerRecord** at = &head;
        while (CVELT_HandlerRecord* r = *at)
        {
            if (!r->unsubscribed)
            {
                // Step on only past a record that stays; after an unlink, at already points to the
                // next candidate.
                at = &r->next;
                continue;
            }
            *at = r->next;
            r->unsubscribed = false;
            r->next = m_free;
            m_free = r;
        }
    }
    m_swept = true;
}

std::uint32_t CVELT_ScreenManager::Dispatch()
{
    CVELT_Event* list = m_events.DetachPosted();
    std::uint32_t status = 0;
    m_dispatching = true;
    CVELT_Event* e = list;
    for (; e; e = e->next)
    {
        if (e->channel >= kChannels)
        {
            status = 1;
            break;
        }
        // The first handler to return true ends the walk, hiding the event from later subscribers
        // of the channel.
        for (CVELT_HandlerRecord* r = m_channels[e->channel]; r; r = r->next)
            if (!r->unsubscribed && r->handler && r->handler(r->context, *e))
                break;
    }
    m_dispatching = false;
    if (!m_swept)
        Sweep();
    if (status != 0)
    {
        // The events before the bad one are done; it and the rest stay posted.
        CVELT_Event** at = &list;
        // With A, B, X, C posted and X bad, the list is cut after B: A and B are released, X and C
        // go back in front. When the first event is bad, the released part is empty.
        while (*at != e)
            at = &(*at)->next;
        *at = nullptr;
        m_events.ReleaseList(list);
        m_events.RestorePosted(e);
        return status;
    }
    m_events.ReleaseList(list);
    return 0;
}

void CVELT_ScreenManager::AddScreen(CVELT_Screen* screen)
{
    screen->nextScreen = nullptr;
    if (m_last)
        m_last->nextScreen = screen;
    else
        m_first = screen;
    m_last = screen;
    ++m_screenCount;
}

void CVELT_ScreenManager::RemoveScreen(CVELT_Screen* screen)
{
    CVELT_Screen* previous = nullptr;
    for (CVELT_Screen* s = m_first; s; previous = s, s = s->nextScreen)
    {
        if (s != screen)
            continue;
        (previous ? previous->nextScreen : m_first) = s->nextScreen;
        // When the last screen goes, m_last steps back, to null if the list is now empty, so the
        // next AddScreen links correctly.
        if (m_last == s)
            m_last = previous;
        s->nextScreen = nullptr;
        --m_screenCount;
        return;
    }
}

CVELT_Screen* CVELT_ScreenManager::FindScreen(std::uint32_t id) const
{
    for (CVELT_Screen* s = m_first; s; s = s->nextScreen)
        if (s->screenId == id)
            return s;
    return nullptr;
}

void CVELT_ScreenManager::DestroyScreens()
{
    while (CVELT_Screen* s = m_first)
    {
        // Layer resources and modules go first, then the screen is unlinked while its nextScreen
        // is still readable, and only then destroyed.
        s->ReleaseLayers();
        RemoveScreen(s);
        CVELT_ScreenPool::Delete(s);
    }
}
