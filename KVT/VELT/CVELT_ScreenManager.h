// CVELT_ScreenManager: the live screens and the event channels through which pad input and screen
// events reach the layer objects.
//
// Handlers are records {function, context} on one of 16 channels, taken from a free list carved at
// creation; a handler returns true when it consumed the event. Dispatch hands every event posted
// before it began to its channel's handlers in list order, then returns those events to the pool.
// A handler may subscribe or unsubscribe during a dispatch: an unsubscribed record is only marked
// then, is not called again, and goes back to the free list when the dispatch ends. Events posted
// during a dispatch wait for the next one.
#pragma once

#include "VELT/CVELT_Pool.h"

#include <cstdint>

class CVELT_Heap;
class CVELT_Screen;

using CVELT_EventHandler = bool (*)(void* context, const CVELT_Event& event);

struct CVELT_HandlerRecord
{
    CVELT_HandlerRecord* next = nullptr;
    CVELT_EventHandler handler = nullptr;
    void* context = nullptr;
    bool unsubscribed = false; // marked during a dispatch, freed when it ends
};

class CVELT_ScreenManager
{
public:
    static constexpr std::uint32_t kChannels = 16;

    CVELT_ScreenManager() = default;
    ~CVELT_ScreenManager() { Destroy(); }
    CVELT_ScreenManager(const CVELT_ScreenManager&) = delete;
    CVELT_ScreenManager& operator=(const CVELT_ScreenManager&) = delete;

    // Carves the handler records and the event pool from the kit heap; false when they do not fit.
    bool Create(CVELT_Heap& heap, std::uint32_t handlerCount, std::uint32_t eventCount);
    void Destroy();

    // A handler record appended to the channel; null for a channel above 15 or when none is free.
    CVELT_HandlerRecord* Subscribe(std::uint32_t channel, CVELT_EventHandler handler, void* context);
    void Unsubscribe(CVELT_HandlerRecord* record);
    // 0, or 1 when an event names a channel above 15 (the dispatch ends there; what was not
    // dispatched stays posted).
    std::uint32_t Dispatch();

    CVELT_Pool& Events() { return m_events; }

    void AddScreen(CVELT_Screen* screen);
    void RemoveScreen(CVELT_Screen* screen);
    CVELT_Screen* FirstScreen() const { return m_first; }
    CVELT_Screen* FindScreen(std::uint32_t id) const;
    std::uint32_t ScreenCount() const { return m_screenCount; }
    // Releases the layers of every screen and deletes it, first to last.
    void DestroyScreens();

private:
    void Sweep();

    CVELT_HandlerRecord* m_channels[kChannels] = {};
    CVELT_HandlerRecord* m_records = nullptr;
    CVELT_HandlerRecord* m_free = nullptr;
    bool m_dispatching = false;
    bool m_swept = true; // no record waits to be freed
    CVELT_Pool m_events;
    CVELT_Screen* m_first = nullptr;
    CVELT_Screen* m_last = nullptr;
    std::uint32_t m_screenCount = 0;
};
